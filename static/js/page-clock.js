// The page's own clock, kept in step with the server's.
//
// Every snapshot carries the server's time of the sky it shows. The page clock runs
// on the browser's monotonic clock from the latest such time, so it keeps ticking
// when snapshots stop coming (an outage) and never jumps with the browser's own
// wall clock. When a snapshot shows the page clock behind, the clock runs up to 10 %
// faster until it has caught up, so a displayed second never repeats and never gets
// skipped; only a large difference (the server's clock was set) is taken at once.
// Snapshots arrive a moment after their time, and the one fetched at start may be a
// whole period old, so a page clock slightly ahead of a snapshot is left alone.

const STEP_MS = 5_000; // a larger difference is taken at once
const AHEAD_TOLERATED_MS = 3_500; // one snapshot period and a margin
const SLEW = 0.1; // the most the clock runs fast or slow while catching up
const SETTLE_MS = 4_000; // after the first snapshot, differences are taken at once

export class PageClock {
  constructor() {
    this.base = null; // { perfMs, timeMs }: the clock read timeMs at perfMs
    this.rate = 1;
    this.slewUntilPerfMs = 0;
    this.firstSyncPerfMs = 0;
  }

  hasTime() {
    return this.base !== null;
  }

  // Milliseconds since the epoch at the monotonic instant perfMs, or null before
  // the first snapshot.
  at(perfMs) {
    if (!this.base) return null;
    const slewing = Math.max(0, Math.min(perfMs, this.slewUntilPerfMs) - this.base.perfMs);
    const after = Math.max(0, perfMs - Math.max(this.slewUntilPerfMs, this.base.perfMs));
    return this.base.timeMs + slewing * this.rate + after;
  }

  // How fast the clock runs at perfMs, relative to real time (for timing the ticks).
  rateAt(perfMs) {
    return perfMs < this.slewUntilPerfMs ? this.rate : 1;
  }

  // Takes the time of a snapshot (serverMs, ms since the epoch) that arrived at perfMs.
  sync(serverMs, perfMs) {
    if (!this.base) {
      this.firstSyncPerfMs = perfMs;
      this.set(serverMs, perfMs);
      return;
    }
    const shown = this.at(perfMs);
    const behindMs = serverMs - shown;
    const settling = perfMs - this.firstSyncPerfMs < SETTLE_MS;
    if (Math.abs(behindMs) > STEP_MS || (settling && behindMs > 0)) {
      this.set(serverMs, perfMs);
    } else if (behindMs < -AHEAD_TOLERATED_MS) {
      this.slew(shown, perfMs, behindMs);
    } else if (behindMs > 0) {
      this.slew(shown, perfMs, behindMs);
    }
  }

  set(timeMs, perfMs) {
    this.base = { perfMs, timeMs };
    this.rate = 1;
    this.slewUntilPerfMs = perfMs;
  }

  // Runs faster (behindMs > 0) or slower until the difference is made up.
  slew(shownMs, perfMs, behindMs) {
    this.base = { perfMs, timeMs: shownMs };
    this.rate = behindMs > 0 ? 1 + SLEW : 1 - SLEW;
    this.slewUntilPerfMs = perfMs + Math.abs(behindMs) / SLEW;
  }
}
