// Smooth satellite motion between server updates.
//
// The server sends a position every few seconds. Rather than guessing where a
// satellite will be next, the display runs one update behind: when a new position
// arrives, the marker glides from the previous server position to the new one over
// the measured update interval and then rests there. Every drawn point therefore
// lies between two positions the server actually sent.

import { altazToDisc } from './projection.js';

const DEFAULT_INTERVAL_MS = 3000;
const MIN_INTERVAL_MS = 500;
// After a gap much longer than one interval (a reconnect, a paused tab) the old
// position is too far back to glide from: the marker jumps instead.
const MAX_GLIDE_GAP_FACTOR = 2.5;

// Satellites are matched by name; a name that occurs twice in one snapshot is told
// apart by its occurrence number.
function keyedByName(satellites) {
  const seen = new Map();
  const keyed = new Map();
  for (const sat of satellites) {
    const n = seen.get(sat.name) ?? 0;
    seen.set(sat.name, n + 1);
    keyed.set(`${sat.name}\u0000${n}`, sat);
  }
  return keyed;
}

function pointBetween(a, b, f) {
  return { x: a.x + (b.x - a.x) * f, y: a.y + (b.y - a.y) * f };
}

export class SatelliteMotion {
  constructor() {
    this.tracks = [];
    this.arrivalMs = null;
    this.intervalMs = DEFAULT_INTERVAL_MS;
  }

  // Takes the satellites of a new snapshot, received at nowMs (a monotonic clock).
  update(satellites, nowMs) {
    const gap = this.arrivalMs === null ? Infinity : nowMs - this.arrivalMs;
    const glide = gap <= MAX_GLIDE_GAP_FACTOR * DEFAULT_INTERVAL_MS;
    // Where the markers are drawn right now: the previous server position, unless
    // the last glide has not finished yet.
    const drawnFraction = this.fraction(nowMs);
    const previous = new Map(this.tracks.map((t) => [t.key, t]));
    this.tracks = [];
    for (const [key, sat] of keyedByName(satellites)) {
      const to = altazToDisc(sat.altitude_deg, sat.azimuth_deg);
      const before = glide ? previous.get(key) : undefined;
      const from = before ? pointBetween(before.from, before.to, drawnFraction) : to;
      this.tracks.push({ key, sat, from, to });
    }
    if (glide) this.intervalMs = Math.max(MIN_INTERVAL_MS, gap);
    this.arrivalMs = nowMs;
  }

  fraction(nowMs) {
    if (this.arrivalMs === null) return 1;
    const f = (nowMs - this.arrivalMs) / this.intervalMs;
    return f <= 0 ? 0 : f >= 1 ? 1 : f;
  }

  // The monotonic time at which the current glide is that fraction of the way.
  timeAtFraction(fraction) {
    return (this.arrivalMs ?? 0) + fraction * this.intervalMs;
  }

  // Satellites with their drawn position (unit disc) at nowMs.
  positionsAt(nowMs) {
    const f = this.fraction(nowMs);
    return this.tracks.map((t) => ({ sat: t.sat, ...pointBetween(t.from, t.to, f) }));
  }

  isMoving(nowMs) {
    return this.fraction(nowMs) < 1 && this.tracks.some((t) => t.from.x !== t.to.x || t.from.y !== t.to.y);
  }
}
