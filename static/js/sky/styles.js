// The colours and sizes of the sky chart, by day and in the red night mode.

// Each text colour sits on a known backdrop (see TEXT_BACKDROPS), where it reaches
// WCAG AA contrast (4.5:1) over every sky colour of its mode.
const DAY = {
  page: '#04060b',
  ring: 'rgba(140, 170, 220, 0.28)',
  ringLabel: '#c8d6ee',
  rim: 'rgba(170, 200, 240, 0.75)',
  compass: '#c8d6ee',
  compassMinor: 'rgba(200, 214, 238, 0.6)',
  star: '#f4f7ff',
  starLabel: 'rgba(214, 224, 244, 0.82)',
  bodyLabel: '#f2ecd8',
  satellite: '#5ff0c4',
  satelliteLabel: '#9ff7dc',
  highlight: '#ffb347',
  passArc: 'rgba(255, 179, 71, 0.75)',
  constellation: 'rgba(120, 150, 210, 0.38)',
  labelHalo: 'rgba(4, 6, 11, 0.85)',
  moonShadow: 'rgba(30, 33, 44, 0.88)',
  moonRim: 'rgba(233, 230, 220, 0.55)',
};

// Where each text colour is drawn: on the sky behind a label's dark halo, on the
// bare sky (the altitude rings' numbers), or on the page outside the disc.
export const TEXT_BACKDROPS = {
  ringLabel: 'sky',
  compass: 'page',
  compassMinor: 'page',
  starLabel: 'halo',
  bodyLabel: 'halo',
  satelliteLabel: 'halo',
  highlight: 'halo',
};

const rgb = (c) => `rgb(${c[0]}, ${c[1]}, ${c[2]})`;

// Night mode: each colour turned into a dim red of the same lightness.
export function nightRgb([r, g, b], scale = 0.75) {
  const light = (0.3 * r + 0.59 * g + 0.11 * b) * scale;
  return [Math.round(light), Math.round(light * 0.1), Math.round(light * 0.06)];
}

// A CSS colour (#rrggbb, rgb() or rgba()) as the night mode draws it.
export function nightTone(color) {
  const hex = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(color);
  if (hex) return rgb(nightRgb(hex.slice(1).map((h) => parseInt(h, 16))));
  const parts = /^rgba?\(([^)]*)\)$/.exec(color)?.[1].split(',').map(Number);
  if (!parts) return color;
  const [r, g, b] = nightRgb(parts);
  return parts.length > 3 ? `rgba(${r}, ${g}, ${b}, ${parts[3]})` : `rgb(${r}, ${g}, ${b})`;
}

// Night mode: everything in dim reds on black, which keeps the eyes dark-adapted;
// the texts in reds bright enough to read (the page's own night colours).
const NIGHT = Object.freeze({
  ...Object.fromEntries(Object.entries(DAY).map(([k, v]) => [k, nightTone(v)])),
  ringLabel: '#ff4030',
  compass: '#ff4838',
  compassMinor: '#f03a1e',
  starLabel: '#f03a1e',
  bodyLabel: '#ff4838',
  satelliteLabel: '#ff4838',
  highlight: '#ff4514',
  passArc: 'rgba(255, 69, 20, 0.6)',
});

export const PALETTES = Object.freeze({ day: Object.freeze({ ...DAY, night: false }), night: Object.freeze({ ...NIGHT, night: true }) });

export const palette = (night) => (night ? PALETTES.night : PALETTES.day);

// A colour as drawn in the palette's mode.
export const tone = (pal, color) => (pal.night ? nightTone(color) : color);

// How strongly satellites from old element sets are drawn.
export const DIM_SATELLITE_ALPHA = 0.45;

export const BODY_STYLE = {
  Sun: { color: '#ffd54a', size: 7.5 },
  Moon: { color: '#e9e6dc', size: 7 },
  Mercury: { color: '#b9b3a9', size: 3.4 },
  Venus: { color: '#fff3c4', size: 4.2 },
  Mars: { color: '#ff7a4d', size: 3.8 },
  Jupiter: { color: '#f0d3a8', size: 4.4 },
  Saturn: { color: '#e8c872', size: 4.0 },
};
export const bodyStyle = (name) => BODY_STYLE[name] ?? { color: '#ffffff', size: 4 };

// Sky colour (centre, rim) by the Sun's altitude: day, civil, nautical and
// astronomical twilight, night. A Sun that is not listed is below -2 degrees and
// drawn as night.
export const SKY_KEYS = [
  { alt: 10, centre: [28, 62, 110], rim: [46, 92, 146] },
  { alt: 0, centre: [24, 48, 88], rim: [54, 76, 118] },
  { alt: -6, centre: [16, 30, 60], rim: [30, 44, 80] },
  { alt: -12, centre: [9, 17, 36], rim: [16, 26, 50] },
  { alt: -18, centre: [6, 10, 22], rim: [10, 17, 34] },
];

// The sky's [centre, rim] colours ([r, g, b]) for the Sun's altitude, in the mode.
export function skyColours(sunAltitude, night) {
  const day = daySkyColours(sunAltitude);
  return night ? day.map((c) => nightRgb(c, 0.6)) : day;
}

function daySkyColours(sunAltitude) {
  const alt = sunAltitude ?? -90;
  if (alt >= SKY_KEYS[0].alt) return [SKY_KEYS[0].centre, SKY_KEYS[0].rim];
  for (let i = 1; i < SKY_KEYS.length; i++) {
    const hi = SKY_KEYS[i - 1];
    const lo = SKY_KEYS[i];
    if (alt >= lo.alt) {
      const f = (alt - lo.alt) / (hi.alt - lo.alt);
      const mix = (a, b) => a.map((v, k) => Math.round(v + (b[k] - v) * f));
      return [mix(lo.centre, hi.centre), mix(lo.rim, hi.rim)];
    }
  }
  const last = SKY_KEYS[SKY_KEYS.length - 1];
  return [last.centre, last.rim];
}

export const rgbText = rgb;

// Star disc radius (in size units) and opacity by magnitude: brighter is larger.
export function starRadius(mag) {
  return Math.min(4.2, Math.max(0.6, 0.6 + (4.8 - mag) * 0.55));
}
export function starAlpha(mag) {
  return Math.min(1, Math.max(0.35, 1.15 - mag * 0.13));
}

// How much of a star's strength daylight leaves: all of it once the Sun is 12°
// below the horizon, fading to a trace when it is up.
export function starDaylightFactor(sunAltitudeDeg) {
  const alt = sunAltitudeDeg ?? -90;
  if (alt <= -12) return 1;
  if (alt >= 0) return 0.12;
  return 0.12 + (0.88 * -alt) / 12;
}
