// The passes panel: the next passes of one satellite over the observer, with a
// countdown to the next rise. The list comes from the passes endpoint and is
// fetched again every few minutes; passes that have ended drop off in between.

import {
  formatCountdown, formatDuration, formatLocalDate, formatLocalShortTime,
} from './time-format.js';

const REFRESH_MS = 5 * 60_000;
const RETRY_MS = 60_000;
const MAX_SHOWN = 6;

export class PassesPanel {
  // elements: { root, title, countdown, list, note }; now(): the current time in
  // milliseconds since the epoch, as the server's clock has it.
  constructor({ elements, satellite, minAltitudeDeg, days, now }) {
    this.el = elements;
    this.satellite = satellite;
    this.minAltitudeDeg = minAltitudeDeg;
    this.days = days;
    this.now = now;
    this.passes = [];
    this.status = 'loading';
    this.timer = null;
  }

  start() {
    this.el.title.textContent = this.satellite;
    this.load();
    setInterval(() => this.tick(), 1000);
    // A new size of the list may give room for more passes, or less.
    new ResizeObserver(() => {
      this.shownKey = null;
      this.renderList(this.upcoming());
    }).observe(this.el.list);
  }

  url() {
    const query = new URLSearchParams({ days: String(this.days), min_alt: String(this.minAltitudeDeg) });
    return `/api/v1/passes/${encodeURIComponent(this.satellite)}?${query}`;
  }

  async load() {
    clearTimeout(this.timer);
    let next = REFRESH_MS;
    try {
      const response = await fetch(this.url(), { cache: 'no-store' });
      if (response.status === 404) {
        // Not in the catalogue, or the catalogue is still being downloaded: ask
        // again sooner than usual.
        this.status = 'not-tracked';
        this.passes = [];
        next = RETRY_MS;
      } else if (!response.ok) {
        throw new Error(`status ${response.status}`);
      } else {
        const body = await response.json();
        this.status = 'ok';
        this.el.title.textContent = body.satellite;
        this.passes = body.passes.map((p) => ({
          ...p,
          rise: Date.parse(p.rise_utc),
          peak: Date.parse(p.peak_utc),
          set: Date.parse(p.set_utc),
        }));
      }
    } catch {
      // Keep what is on screen; say that it could not be updated.
      this.status = this.status === 'ok' || this.status === 'ok-old' ? 'ok-old' : 'error';
      next = RETRY_MS;
    }
    this.el.root.dataset.status = this.status;
    this.timer = setTimeout(() => this.load(), next);
    this.tick();
  }

  upcoming() {
    const now = this.now();
    return this.passes.filter((p) => p.set > now);
  }

  // Shows the upcoming passes; does nothing when the shown list is already right.
  renderList(upcoming) {
    const shown = upcoming.slice(0, MAX_SHOWN);
    const key = shown.map((p) => p.rise_utc).join(',');
    if (key === this.shownKey) return;
    this.shownKey = key;
    const items = shown.map((pass) => {
      const li = document.createElement('li');
      li.className = 'pass';
      li.dataset.riseUtc = pass.rise_utc;
      const rise = new Date(pass.rise);
      const head = document.createElement('div');
      head.className = 'pass-head';
      head.append(
        span('pass-day', formatLocalDate(rise)),
        span('pass-span', `${formatLocalShortTime(rise)} – ${formatLocalShortTime(new Date(pass.set))}`),
      );
      const path = document.createElement('div');
      path.className = 'pass-path';
      path.textContent =
        `rises ${pass.rise_dir} · peak ${pass.peak_alt_deg.toFixed(1)}° ${pass.peak_dir} at ` +
        `${formatLocalShortTime(new Date(pass.peak))} · sets ${pass.set_dir} · ${formatDuration(pass.duration_s)}`;
      li.append(head, path);
      return li;
    });
    const list = this.el.list;
    list.replaceChildren(...items);
    // Only whole passes: drop those that the panel has no room for.
    while (list.children.length > 1 && list.scrollHeight > list.clientHeight + 1) list.lastElementChild.remove();
  }

  // Once a second: the countdown, and the list without the passes that have ended.
  tick() {
    const upcoming = this.upcoming();
    if (this.status === 'ok' && this.passes.length > 0 && upcoming.length === 0) {
      this.passes = [];
      this.load(); // the window has run out: ask for the next passes
      return;
    }
    this.el.countdown.textContent = this.countdownText(upcoming);
    this.el.note.textContent = this.noteText();
    this.renderList(upcoming);
  }

  countdownText(upcoming) {
    switch (this.status) {
      case 'loading':
        return 'Looking up passes…';
      case 'not-tracked':
        return `“${this.satellite}” is not tracked`;
      case 'error':
        return 'Passes are not available right now';
      default:
        break;
    }
    const now = this.now();
    const next = upcoming[0];
    if (!next) return `No pass above ${this.minAltitudeDeg}° in the next ${this.days} d`;
    if (next.rise <= now) return `Up now · sets in ${formatCountdown(next.set - now)}`;
    return `Next rise in ${formatCountdown(next.rise - now)}`;
  }

  noteText() {
    const rule = `Passes peaking ≥ ${this.minAltitudeDeg}° in the next ${this.days} d · local time`;
    return this.status === 'ok-old' ? `${rule} · not updated, retrying` : rule;
  }
}

function span(className, text) {
  const el = document.createElement('span');
  el.className = className;
  el.textContent = text;
  return el;
}
