// The part of a pass one can see, from the server's pass document: when it
// starts and ends, where the satellite appears and where it fades, its highest
// point in that part, and the piece of the track it follows. Positions between the
// track's points (every 10 s) are interpolated along the great circle, close
// enough at that spacing for a direction given to the compass point and degree.

import { compassPoint } from './projection.js';

const RAD = Math.PI / 180;

// Where the track has the satellite at ms ({ altitude_deg, azimuth_deg }).
export function trackAt(pass, ms) {
  const track = pass.track;
  const offsetS = (ms - pass.riseMs) / 1000;
  let i = 1;
  while (i < track.length - 1 && track[i].offset_s < offsetS) i += 1;
  const a = track[i - 1];
  const b = track[i];
  const span = b.offset_s - a.offset_s;
  const f = span > 0 ? Math.min(1, Math.max(0, (offsetS - a.offset_s) / span)) : 0;
  const [ua, ub] = [a, b].map((p) => {
    const alt = p.altitude_deg * RAD;
    const az = p.azimuth_deg * RAD;
    return [Math.cos(alt) * Math.cos(az), Math.cos(alt) * Math.sin(az), Math.sin(alt)];
  });
  const [x, y, z] = ua.map((v, k) => v + (ub[k] - v) * f);
  return {
    altitude_deg: Math.atan2(z, Math.hypot(x, y)) / RAD,
    azimuth_deg: ((Math.atan2(y, x) / RAD) + 360) % 360,
  };
}

const point = (pass, ms) => {
  const at = trackAt(pass, ms);
  return { ms, ...at, dir: compassPoint(at.azimuth_deg) };
};

// The visible part of a pass (null when none): { fromMs, untilMs, start, end,
// highest, track }, with start, end and highest as { ms, altitude_deg,
// azimuth_deg, dir } and track the points from start to end.
export function visiblePart(pass) {
  if (!pass.visible || !pass.track?.length) return null;
  const fromMs = pass.visible_from_utc ? Date.parse(pass.visible_from_utc) : pass.riseMs;
  const untilMs = pass.visible_until_utc ? Date.parse(pass.visible_until_utc) : pass.setMs;
  const start = point(pass, fromMs);
  const end = point(pass, untilMs);
  const inside = pass.track.filter((p) => {
    const ms = pass.riseMs + p.offset_s * 1000;
    return ms > fromMs && ms < untilMs;
  }).map((p) => ({ ms: pass.riseMs + p.offset_s * 1000, altitude_deg: p.altitude_deg, azimuth_deg: p.azimuth_deg }));
  let highest = start.altitude_deg >= end.altitude_deg ? start : end;
  if (pass.peakMs > fromMs && pass.peakMs < untilMs) {
    highest = { ms: pass.peakMs, altitude_deg: pass.peak.altitude_deg, azimuth_deg: pass.peak.azimuth_deg, dir: pass.peak.dir };
  }
  return { fromMs, untilMs, start, end, highest, track: [start, ...inside, end] };
}

// "appears 04:24:28 in the NE at 10°, fades 04:24:36 at 11°, highest 24° NW at
// 04:21:47" (the highest point only when it is neither end). time(ms) writes a time
// of day to the second.
export function lookText(part, time) {
  const deg = (p) => `${Math.round(p.altitude_deg)}°`;
  const text = [
    `appears ${time(part.start.ms)} in the ${part.start.dir} at ${deg(part.start)}`,
    `fades ${time(part.end.ms)} in the ${part.end.dir} at ${deg(part.end)}`,
  ];
  if (part.highest !== part.start && part.highest !== part.end) {
    text.push(`highest ${deg(part.highest)} in the ${part.highest.dir} at ${time(part.highest.ms)}`);
  }
  return text.join(', ');
}
