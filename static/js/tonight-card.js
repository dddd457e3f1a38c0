// The "Tonight" card beside the passes: the almanac of the night under way or to
// come, fetched from /api/v1/almanac every few minutes (and when local noon brings
// the next night), with the tracked satellite's next visible pass from the passes
// panel. A failed request leaves the last almanac shown and says so, with when it
// is tried again; before any almanac the card says that it is unavailable.

import { PacedTask } from './paced-task.js';
import { formatLocalShortTime } from './time-format.js';
import { almanacQuery, passText, tonightLines } from './tonight.js';

const REFRESH_MS = 5 * 60_000;
const PACING = { minIntervalMs: 60_000, backoffMinMs: 60_000, backoffMaxMs: 15 * 60_000 };

export class TonightCard {
  // elements: { root, list, note }; now(): the page clock in ms since the epoch,
  // null while it has no time.
  constructor({ elements, now }) {
    this.el = elements;
    this.now = now;
    this.doc = null;
    this.query = null; // the query of the last request
    this.failure = '';
    this.pass = { name: null, part: null };
    this.shown = '';
    this.task = new PacedTask(() => this.load(), PACING);
  }

  // Starts once the page has a clock: which night to ask for depends on the time.
  tick() {
    const now = this.now();
    if (now === null) return;
    if (this.query === null || almanacQuery(now) !== this.query) {
      this.query = almanacQuery(now);
      this.task.schedule(0);
    }
    this.render();
  }

  // The times shown change (another time zone): written again.
  timesChanged() {
    this.shown = '';
    this.tick();
  }

  // From the passes panel, before each tick: the satellite's name once its passes
  // are known (null before, or when none are listed) and the visible part of its
  // next pass one can see (null when none).
  setNextPass(name, part) {
    this.pass = { name, part };
  }

  async load() {
    const query = this.query;
    try {
      const response = await fetch(`/api/v1/almanac${query}`, { cache: 'no-store' });
      if (!response.ok) {
        this.failure = `server error ${response.status}`;
        return { ok: false };
      }
      this.doc = await response.json();
      this.failure = '';
      return { ok: true, nextMs: REFRESH_MS };
    } catch {
      this.failure = 'server not reachable';
      return { ok: false };
    } finally {
      this.el.root.dataset.status = this.failure ? 'error' : 'ok';
      // The task plans the retry after this returns; show its time a moment later.
      setTimeout(() => this.render(), 0);
    }
  }

  retryText() {
    const retryAtMs = this.task.retryAtMs;
    const now = this.now();
    if (retryAtMs === null || now === null) return 'retrying';
    const waitMs = Math.max(0, retryAtMs - performance.now());
    return `retrying at ${formatLocalShortTime(new Date(Math.ceil((now + waitMs) / 60_000) * 60_000))}`;
  }

  render() {
    const now = this.now();
    if (now === null) return;
    const pass = passText(this.pass.name, this.pass.part, now);
    const { lines, note } = tonightLines({ doc: this.doc, failure: this.failure, retry: this.retryText() }, pass);
    const key = JSON.stringify([lines, note]);
    if (key === this.shown) return;
    this.shown = key;
    this.el.list.replaceChildren(...lines.map(({ key: kind, text, detail }) => {
      const li = document.createElement('li');
      li.dataset.line = kind;
      li.textContent = text;
      if (detail) {
        const more = document.createElement('span');
        more.className = 'detail';
        more.textContent = detail;
        li.append(more);
      }
      return li;
    }));
    this.el.note.textContent = note;
  }
}
