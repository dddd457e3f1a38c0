// Low-precision positions the page works out itself: the Sun (for the night mode,
// the sky colour and the Moon's phase while the Sun is below the horizon and so not
// in the snapshot) and the horizontal place of catalogue directions (constellation
// lines). Good to a few hundredths of a degree for the Sun over this century, far
// finer than a pixel of the chart.

const RAD = Math.PI / 180;
const J2000_MS = Date.UTC(2000, 0, 1, 12, 0, 0);
const DAY_MS = 86_400_000;

const wrap360 = (deg) => ((deg % 360) + 360) % 360;

// Local sidereal time in degrees at ms since the epoch, at east longitude lonDeg.
export function localSiderealDeg(ms, lonDeg) {
  const d = (ms - J2000_MS) / DAY_MS;
  return wrap360(280.46061837 + 360.98564736629 * d + lonDeg);
}

// Altitude and azimuth (degrees, azimuth from north through east) of a direction of
// right ascension raDeg and declination decDeg, for latitude latDeg at local
// sidereal time lstDeg.
export function equatorialToHorizontal(raDeg, decDeg, latDeg, lstDeg) {
  const h = (lstDeg - raDeg) * RAD;
  const dec = decDeg * RAD;
  const lat = latDeg * RAD;
  const sinAlt = Math.sin(lat) * Math.sin(dec) + Math.cos(lat) * Math.cos(dec) * Math.cos(h);
  const az = Math.atan2(-Math.sin(h) * Math.cos(dec), Math.cos(lat) * Math.sin(dec) - Math.sin(lat) * Math.cos(dec) * Math.cos(h));
  return { altitude_deg: Math.asin(Math.max(-1, Math.min(1, sinAlt))) / RAD, azimuth_deg: wrap360(az / RAD) };
}

// Where the Sun stands at ms since the epoch for an observer at latDeg, lonDeg.
export function sunAltAz(ms, latDeg, lonDeg) {
  const d = (ms - J2000_MS) / DAY_MS;
  const g = (357.529 + 0.98560028 * d) * RAD; // mean anomaly
  const q = 280.459 + 0.98564736 * d; // mean longitude, degrees
  const lambda = (q + 1.915 * Math.sin(g) + 0.02 * Math.sin(2 * g)) * RAD; // ecliptic longitude
  const epsilon = (23.439 - 0.00000036 * d) * RAD;
  const ra = Math.atan2(Math.cos(epsilon) * Math.sin(lambda), Math.cos(lambda)) / RAD;
  const dec = Math.asin(Math.sin(epsilon) * Math.sin(lambda)) / RAD;
  return equatorialToHorizontal(ra, dec, latDeg, localSiderealDeg(ms, lonDeg));
}
