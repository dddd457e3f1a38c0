// A request the page repeats (the passes, the server's status), paced so that it
// can never run away: two runs never start closer than minIntervalMs, only one runs
// at a time, and after a failure the next run waits backoffMinMs, doubling with
// each failure in a row up to backoffMaxMs.
//
// run() does the request and returns { ok, nextMs }: whether it succeeded, and
// when it wants to run again (ms from now; none: only when asked). A failure (ok
// false, or a thrown error) runs again after the back-off instead.

export class PacedTask {
  constructor(run, { minIntervalMs, backoffMinMs, backoffMaxMs }, clock = defaultClock) {
    Object.assign(this, { run, minIntervalMs, backoffMinMs, backoffMaxMs, clock });
    this.lastStartMs = -Infinity;
    this.failures = 0;
    this.retryAtMs = null; // when the back-off ends, while failing
    this.timer = null;
    this.timerAtMs = Infinity;
    this.running = false;
    this.wantedAtMs = null; // asked for while running
  }

  // The earliest monotonic time the next run may start.
  earliestMs() {
    return Math.max(this.lastStartMs + this.minIntervalMs, this.retryAtMs ?? -Infinity);
  }

  // Asks for a run in delayMs (or later, as the pacing allows). An earlier run
  // already planned stays.
  schedule(delayMs = 0) {
    const now = this.clock.now();
    const atMs = Math.max(now + delayMs, this.earliestMs());
    if (this.running) {
      this.wantedAtMs = Math.min(this.wantedAtMs ?? Infinity, atMs);
      return;
    }
    if (this.timer !== null && this.timerAtMs <= atMs) return;
    this.clock.clearTimeout(this.timer);
    this.timerAtMs = atMs;
    this.timer = this.clock.setTimeout(() => this.fire(), atMs - now);
  }

  async fire() {
    this.timer = null;
    this.timerAtMs = Infinity;
    this.running = true;
    this.lastStartMs = this.clock.now();
    let result;
    try {
      result = await this.run();
    } catch {
      result = { ok: false };
    }
    this.running = false;
    const wanted = this.wantedAtMs;
    this.wantedAtMs = null;
    if (result?.ok) {
      this.failures = 0;
      this.retryAtMs = null;
      if (result.nextMs !== undefined) this.schedule(result.nextMs);
    } else {
      this.failures += 1;
      const backoff = Math.min(this.backoffMaxMs, this.backoffMinMs * 2 ** (this.failures - 1));
      this.retryAtMs = this.clock.now() + backoff;
      this.schedule(0);
    }
    if (wanted !== null) this.schedule(wanted - this.clock.now());
  }
}

const defaultClock = {
  now: () => performance.now(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (timer) => clearTimeout(timer),
};
