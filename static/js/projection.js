// Polar all-sky projection: zenith at the centre, horizon on the rim, north up and
// east to the LEFT, as the sky looks to someone lying on their back with their
// head to the north. Distance from the centre grows linearly with zenith angle.

const DEG = Math.PI / 180;

// Unit-disc coordinates of a direction: x to the right, y downwards (canvas
// orientation), the horizon at radius 1. Altitudes below the horizon are placed on
// the rim, so a body that has just set is still drawn at the edge.
export function altazToDisc(altitudeDeg, azimuthDeg) {
  const alt = altitudeDeg < 0 ? 0 : altitudeDeg > 90 ? 90 : altitudeDeg;
  const r = (90 - alt) / 90;
  const az = azimuthDeg * DEG;
  return { x: -r * Math.sin(az), y: -r * Math.cos(az) };
}

// The eight compass points by the server's rule for `dir` (pi-kiosk's
// compass_point), so that the page and the passes documents never name two points
// for one direction: the azimuth is cut to whole degrees first, and each point's
// sector of 45 whole degrees starts at 23, 68, ... 338. Not a number reads as N.
const POINTS = ['N', 'NE', 'E', 'SE', 'S', 'SW', 'W', 'NW'];

export function compassPoint(azimuthDeg) {
  let reduced = azimuthDeg % 360;
  if (reduced < 0) reduced += 360;
  const wholeDeg = Number.isNaN(reduced) ? 0 : Math.floor(reduced);
  return POINTS[Math.floor((wholeDeg + 22) / 45) % POINTS.length];
}
