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

// The nearest of the eight compass points, named as the passes endpoint names them.
const POINTS = ['N', 'NE', 'E', 'SE', 'S', 'SW', 'W', 'NW'];

export function compassPoint(azimuthDeg) {
  const a = ((azimuthDeg % 360) + 360) % 360;
  return POINTS[Math.floor((a + 22.5) / 45) % 8];
}
