// The passes panel: the next passes of one satellite over the observer, which of
// them can be seen, and a countdown to the next one that can: a pass in daylight or
// in the Earth's shadow is listed, but leads nothing. The list comes from the
// satellite passes endpoint; it is fetched again every few minutes and when the
// listed passes are over, never more often than once a minute, and after a failure
// only after a back-off. With each new list the satellite's position now is asked:
// when its element set can no longer be propagated (a satellite re-entered, a
// damaged set), no pass is listed or drawn and the panel says why. Nothing is
// counted down before the page has the server's clock: the browser's own clock may
// be far off.

import { DARK_SKY_SUN_ALT_DEG } from './dark-sky.js';
import { PacedTask } from './paced-task.js';
import { lookText, trackAt, visiblePart } from './pass-view.js';
import { compassPoint } from './projection.js';
import {
  formatCountdown, formatDuration, formatLocalDate, formatLocalShortTime, formatLocalTime, formatLocalWhen,
} from './time-format.js';

const REFRESH_MS = 5 * 60_000;
const NOT_TRACKED_RETRY_MS = 60_000;
const PACING = { minIntervalMs: 60_000, backoffMinMs: 60_000, backoffMaxMs: 15 * 60_000 };
const MAX_SHOWN = 12; // as many whole passes as the panel has room for, up to this

export class PassesPanel {
  // elements: { root, title, where, countdown, look, data, list, note, overhead }; now(): the
  // page clock in milliseconds since the epoch, null while it has no time;
  // onNextPass(pass, part): the next (or current) pass with a visible part and that
  // part whenever it changes, null when there is none; onOverhead(on): whether the
  // satellite can be seen in the sky right now, whenever that changes.
  constructor({ elements, satellite, minAltitudeDeg, days, visibleOnly, now, onNextPass, onOverhead }) {
    Object.assign(this, { satellite, minAltitudeDeg, days, visibleOnly, now, onNextPass, onOverhead });
    this.overhead = false;
    this.el = elements;
    this.name = `“${satellite}”`; // the catalogue's name once known
    this.passes = [];
    this.status = 'loading';
    this.failure = '';
    this.noSatelliteData = false;
    this.dataHealth = { age: 'fresh', ageDays: 0, source: '' }; // see satelliteDataHealth
    this.nextKey = undefined;
    this.position = null; // where the sky has the satellite now, null: below the horizon
    this.positionFails = false; // the server cannot compute where the satellite is now
    this.task = new PacedTask(() => this.load(), PACING);
  }

  start() {
    this.el.title.textContent = this.satellite;
    this.task.schedule(0);
    // A new size of the list may give room for more passes, or less.
    new ResizeObserver(() => {
      this.shownKey = null;
      this.renderList(this.upcoming());
    }).observe(this.el.list);
  }

  // The times shown change (another time zone): the list is written again.
  timesChanged() {
    this.shownKey = null;
    this.nextKey = undefined;
    this.tick();
  }

  // From the server's status: whether it holds no element sets at all.
  setNoSatelliteData(noData) {
    if (noData === this.noSatelliteData) return;
    this.noSatelliteData = noData;
    this.tick();
  }

  // From each snapshot: the satellites above the horizon ({ name, altitude_deg,
  // azimuth_deg }). The panel's satellite is the one of the catalogue's name once
  // the passes have named it, else the first whose name holds the page's choice.
  setSatellitesUp(satellites) {
    const wanted = this.satellite.toLowerCase();
    if (this.positionFails) this.position = null;
    else if (this.status === 'ok' || this.status === 'ok-old') this.position = satellites.find((s) => s.name === this.name) ?? null;
    else this.position = satellites.find((s) => s.name.toLowerCase().includes(wanted)) ?? null;
    if (this.el.where) this.el.where.textContent = this.whereText(this.upcoming());
  }

  // "up: 45° in the SE", "below the horizon — rises at 14:05".
  whereText(upcoming) {
    if (this.position) return `up: ${Math.round(this.position.altitude_deg)}° in the ${compassPoint(this.position.azimuth_deg)}`;
    if ((this.status !== 'ok' && this.status !== 'ok-old') || this.positionFails) return '';
    const now = this.now();
    const rise = upcoming.find((p) => p.riseMs > now);
    return rise ? `below the horizon — rises at ${formatLocalWhen(new Date(rise.riseMs), new Date(now))}` : 'below the horizon';
  }

  // From the server's status, as satelliteDataHealth reads it: how old the element
  // sets are and whether their source fails.
  setDataHealth(health) {
    this.dataHealth = health;
    this.shownKey = null;
    this.tick();
  }

  // The caution beside the passes: old sets, a failing source.
  dataText() {
    const { age, ageDays, source } = this.dataHealth;
    const words = [];
    if (age === 'dim') words.push(`from sets ${ageDays} days old: times may be off by minutes`);
    if (source) words.push(source);
    return words.join(' · ');
  }

  // The satellite's own address: the same name matches the same satellite as for its passes.
  satelliteUrl() {
    return `/api/v1/satellites/${encodeURIComponent(this.satellite)}`;
  }

  url() {
    const query = new URLSearchParams({ days: String(this.days), min_alt: String(this.minAltitudeDeg) });
    if (this.visibleOnly) query.set('visible', 'true');
    return `${this.satelliteUrl()}/passes?${query}`;
  }

  async load() {
    let result;
    try {
      const response = await fetch(this.url(), { cache: 'no-store' });
      if (response.status === 404) {
        // Not in the catalogue, or the catalogue is still being downloaded.
        this.status = 'not-tracked';
        this.passes = [];
        this.positionFails = false;
        result = { ok: true, nextMs: NOT_TRACKED_RETRY_MS };
      } else if (!response.ok) {
        this.failure = `server error ${response.status}`;
        result = { ok: false };
      } else {
        const body = await response.json();
        this.status = 'ok';
        this.name = body.satellite;
        this.el.title.textContent = body.satellite;
        this.passes = body.passes.map((p) => ({
          ...p,
          riseMs: Date.parse(p.rise.utc),
          peakMs: Date.parse(p.peak.utc),
          setMs: Date.parse(p.set.utc),
          visibleUntilMs: p.visible && p.visible_until_utc ? Date.parse(p.visible_until_utc) : Date.parse(p.set.utc),
        }));
        this.loadedSetMs = this.passes.length ? this.passes.at(-1).setMs : null;
        // Asked with each new list: whether the element set still gives a position now.
        this.positionFails = (await this.loadPositionFails()) ?? this.positionFails;
        result = { ok: true, nextMs: REFRESH_MS };
      }
    } catch {
      this.failure = 'server not reachable';
      result = { ok: false };
    }
    if (!result.ok) this.status = this.status === 'ok' || this.status === 'ok-old' ? 'ok-old' : 'error';
    if (this.positionFails) this.position = null;
    this.el.root.dataset.status = this.status;
    this.shownKey = null;
    // The task plans the retry after this returns; show its time a moment later.
    setTimeout(() => this.tick(), 0);
    return result;
  }

  // Whether the satellite's position now is null in its document (the propagation
  // fails at this instant); undefined when the document could not be had, which
  // leaves the last answer standing.
  async loadPositionFails() {
    try {
      const response = await fetch(this.satelliteUrl(), { cache: 'no-store' });
      if (!response.ok) return undefined;
      const body = await response.json();
      return body.altitude_deg === null;
    } catch {
      return undefined;
    }
  }

  // Why no pass may be listed whatever the server predicts: 'old-sets', sets too old
  // to predict from; 'no-position', an element set that cannot be propagated now;
  // '' when passes may be listed.
  withheld() {
    if (this.dataHealth.age === 'unusable') return 'old-sets';
    if (this.positionFails) return 'no-position';
    return '';
  }

  // The passes not over yet; none while they are withheld.
  upcoming() {
    const now = this.now();
    if (now === null || this.withheld()) return [];
    return this.passes.filter((p) => p.setMs > now);
  }

  // Once a second, on the tick of the page clock: the countdown, the list without
  // the passes that have ended, and a new list when all listed ones are over.
  tick() {
    const upcoming = this.upcoming();
    const haveClock = this.now() !== null;
    const withheld = this.withheld();
    if (haveClock && this.status === 'ok' && this.passes.length > 0 && upcoming.length === 0 && !withheld) {
      this.task.schedule(0); // the window has run out: ask for the next passes (paced)
    }
    this.el.root.dataset.status = this.status;
    this.el.root.dataset.withheld = withheld;
    this.el.countdown.textContent = this.countdownText(upcoming, haveClock);
    this.el.note.textContent = this.noteText();
    this.el.data.textContent = this.dataText();
    this.el.where.textContent = this.whereText(upcoming);
    this.renderList(upcoming);
    const next = nextVisible(upcoming, this.now());
    const key = next ? `${next.rise.utc}|${next.set.utc}` : null;
    if (key !== this.nextKey) {
      this.nextKey = key;
      this.nextPart = next && visiblePart(next);
      const part = this.nextPart;
      this.el.look.textContent = part ? `Look up: ${lookText(part, (ms) => formatLocalTime(new Date(ms)))}` : '';
      this.onNextPass?.(next, part);
    }
    this.showOverhead(next, this.nextPart);
  }

  // While the visible part of a pass is under way, the largest text of the page
  // says where to look: "ISS (ZARYA) overhead now: look NW, 35° high, moving
  // towards NE, 1 min 40 s left".
  showOverhead(next, part) {
    const now = this.now();
    const on = Boolean(next && part && now !== null && part.fromMs <= now && now < part.untilMs);
    const text = on ? overheadText(this.name, next, part, now) : '';
    if (this.el.overhead && this.el.overhead.textContent !== text) this.el.overhead.textContent = text;
    if (on !== this.overhead) {
      this.overhead = on;
      this.onOverhead?.(on);
    }
  }

  // When the next attempt will be made, as text.
  retryText() {
    const retryAtMs = this.task.retryAtMs;
    const now = this.now();
    if (retryAtMs === null) return 'retrying';
    const waitMs = Math.max(0, retryAtMs - performance.now());
    if (now === null) return `retrying in ${Math.ceil(waitMs / 60_000)} min`;
    // The minute is rounded up, so that the retry never comes before the time shown.
    return `retrying at ${formatLocalShortTime(new Date(Math.ceil((now + waitMs) / 60_000) * 60_000))}`;
  }

  countdownText(upcoming, haveClock) {
    const withheld = this.withheld();
    if (withheld === 'old-sets') {
      return `No passes listed: the element sets are ${this.dataHealth.ageDays} days old, too old to predict from`;
    }
    if (withheld === 'no-position') {
      return `${this.name}: its position cannot be computed from its element set `
        + '(it may have re-entered, or the set is damaged), so no passes are listed';
    }
    if (this.status === 'error') return `Passes of ${this.name} unavailable (${this.failure}), ${this.retryText()}`;
    if (this.status === 'loading' || !haveClock) return 'Looking up passes…';
    if (this.status === 'not-tracked') {
      return this.noSatelliteData ? 'No satellite data yet' : `“${this.satellite}” is not tracked`;
    }
    const now = this.now();
    if (upcoming.length === 0) {
      // The list ran out by the page clock; a new one is on its way.
      if (this.passes.length > 0) return 'Looking up passes…';
      const which = this.visibleOnly ? 'No visible pass' : 'No pass';
      return `${which} above ${this.minAltitudeDeg}° in the next ${this.days} d`;
    }
    const next = nextVisible(upcoming, now);
    if (!next) {
      return `No visible pass of ${this.name} in the next ${this.days} ${this.days === 1 ? 'day' : 'days'}; `
        + 'it passes unseen in daylight or in the Earth’s shadow';
    }
    const fromMs = next.visible_from_utc ? Date.parse(next.visible_from_utc) : next.riseMs;
    if (fromMs <= now) return `Visible now · fades in ${formatCountdown(next.visibleUntilMs - now)}`;
    return `Visible in ${formatCountdown(fromMs - now)}`;
  }

  noteText() {
    const which = this.visibleOnly ? 'Visible passes' : 'Passes';
    const rule = `${which} peaking ≥ ${this.minAltitudeDeg}° in the next ${this.days} d`;
    if (this.status === 'ok-old') return `${rule} · not updated (${this.failure}), ${this.retryText()}`;
    return rule;
  }

  // Shows the upcoming passes; does nothing when the shown list is already right.
  renderList(upcoming) {
    const shown = upcoming.slice(0, MAX_SHOWN);
    const key = shown.map((p) => p.rise.utc).join(',');
    if (key === this.shownKey) return;
    this.shownKey = key;
    const now = this.now();
    const items = shown.map((pass) => passItem(pass, now));
    const list = this.el.list;
    list.replaceChildren(...items);
    // Only whole passes: drop those that the panel has no room for, down to none on
    // a small screen, where the headline and where to look fill the panel.
    while (list.children.length > 0 && list.scrollHeight > list.clientHeight + 1) list.lastElementChild.remove();
  }
}

// The first of the upcoming passes whose visible part is not over yet, or null.
export function nextVisible(upcoming, nowMs) {
  return upcoming.find((p) => p.visible && p.visibleUntilMs > nowMs) ?? null;
}

// What to do while a pass can be seen: where the satellite stands now (by the
// pass's track), where it is heading (where it sets) and how long it stays in view.
export function overheadText(name, pass, part, nowMs) {
  const at = trackAt(pass, nowMs);
  const left = formatDuration((part.untilMs - nowMs) / 1000).replaceAll('\u00a0', ' ');
  return `${name} overhead now: look ${compassPoint(at.azimuth_deg)}, ${Math.round(at.altitude_deg)}° high, `
    + `moving towards ${pass.set.dir}, ${left} left`;
}

function passItem(pass, nowMs) {
  const li = document.createElement('li');
  li.className = pass.visible ? 'pass visible' : 'pass unseen';
  li.dataset.riseUtc = pass.rise.utc;
  li.dataset.visible = String(pass.visible);
  const rise = new Date(pass.riseMs);
  const time = (ms) => formatLocalShortTime(new Date(ms));
  const head = document.createElement('div');
  head.className = 'pass-head';
  head.append(
    span('pass-day', formatLocalDate(rise)),
    span('pass-span', `${time(pass.riseMs)} – ${time(pass.setMs)}`),
  );
  if (pass.visible) head.append(span('pass-tag', 'visible'));
  const path = document.createElement('div');
  path.className = 'pass-path';
  const rose = pass.under_way || pass.riseMs <= nowMs ? 'rose' : 'rises';
  // Phrase by phrase, each kept on one line.
  const phrases = [
    `${rose} ${pass.rise.dir}`,
    `peak ${pass.peak.altitude_deg.toFixed(1)}° ${pass.peak.dir} at ${time(pass.peakMs)}`,
    `sets ${pass.set.dir}`,
    formatDuration(pass.duration_s),
  ];
  path.textContent = phrases.map(keepTogether).join(' · ');
  const seen = document.createElement('div');
  seen.className = 'pass-seen';
  seen.textContent = visibilityText(pass);
  li.append(head, path, seen);
  return li;
}

// "visible 03:28 – 03:36", "in daylight", "in Earth's shadow".
export function visibilityText(pass) {
  if (pass.visible) {
    const from = pass.visible_from_utc ? Date.parse(pass.visible_from_utc) : pass.riseMs;
    const until = pass.visible_until_utc ? Date.parse(pass.visible_until_utc) : pass.setMs;
    return `visible ${formatLocalShortTime(new Date(from))} – ${formatLocalShortTime(new Date(until))}`;
  }
  return pass.sun_altitude_at_peak_deg > DARK_SKY_SUN_ALT_DEG ? 'in daylight' : 'in Earth’s shadow';
}

// A phrase with no-break spaces, so that a line never breaks inside it.
const keepTogether = (text) => text.replaceAll(' ', '\u00a0');

function span(className, text) {
  const el = document.createElement('span');
  el.className = className;
  el.textContent = text;
  return el;
}
