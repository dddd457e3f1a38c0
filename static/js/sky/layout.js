// Where things go on the sky chart: pure functions of the drawing size (CSS pixels)
// and the device pixel ratio, so that a size can be worked out and checked without
// a canvas.

import { DARK_SKY_SUN_ALT_DEG } from '../dark-sky.js';
import { altazToDisc } from '../projection.js';

// No text on the sky is smaller than this, in CSS pixels.
export const MIN_LABEL_PX = 16;

export const FONT_FAMILY = '"DejaVu Sans", "Noto Sans", system-ui, sans-serif';

// The layout of a chart of cssWidth × cssHeight CSS pixels at pixel ratio dpr: the
// label size (it follows the screen, with no upper limit, so labels keep their
// proportion on a 4K screen), the disc's centre and radius, and one size unit (1 CSS
// pixel on a sky of 480 pixels across). A new object for each size: layers compare
// it by identity to know whether they were drawn for it.
export function skyLayout(cssWidth, cssHeight, dpr) {
  const w = Math.max(1, Math.round(cssWidth));
  const h = Math.max(1, Math.round(cssHeight));
  const fontPx = Math.round(Math.max(MIN_LABEL_PX, Math.min(w, h) / 26));
  const radius = Math.max(10, Math.min(w, h) / 2 - fontPx * 1.7);
  return Object.freeze({
    cssWidth: w, cssHeight: h, dpr, fontPx, radius, cx: w / 2, cy: h / 2, unit: radius / 240,
    deviceWidth: Math.round(w * dpr), deviceHeight: Math.round(h * dpr),
  });
}

export function sameSize(layout, cssWidth, cssHeight, dpr) {
  return layout !== null && layout.cssWidth === Math.max(1, Math.round(cssWidth))
    && layout.cssHeight === Math.max(1, Math.round(cssHeight)) && layout.dpr === dpr;
}

// Canvas position (CSS pixels) of a unit-disc point.
export function toCanvas(layout, p) {
  return { x: layout.cx + p.x * layout.radius, y: layout.cy + p.y * layout.radius };
}

// Canvas position of a direction in the sky.
export function skyPoint(layout, altitudeDeg, azimuthDeg) {
  return toCanvas(layout, altazToDisc(altitudeDeg, azimuthDeg));
}

export function font(px, bold) {
  const size = Math.round(px);
  return { px: size, css: `${bold ? 'bold ' : ''}${size}px ${FONT_FAMILY}` };
}

// The font of a label: scale times the label size, never under MIN_LABEL_PX.
export function labelFont(layout, scale, bold) {
  return font(Math.max(MIN_LABEL_PX, layout.fontPx * scale), bold);
}

// Where the altitude rings are numbered: boxes of the "30°" and "60°" texts.
export function ringLabelBoxes(layout) {
  const px = labelFont(layout, 0.7, false).px;
  return [30, 60].map((alt) => {
    const p = skyPoint(layout, alt, 202.5);
    return { text: `${alt}°`, x: p.x + 3, y: p.y - 2 - px, w: px * 2, h: px };
  });
}

// The compass points with their fonts and text boxes, centred just outside the rim.
// textWidth(text, font): the width of a text in CSS pixels.
export function compassBoxes(layout, textWidth) {
  const out = layout.radius + layout.fontPx * 0.85;
  return ['N', 'NE', 'E', 'SE', 'S', 'SW', 'W', 'NW'].map((text, i) => {
    const major = i % 2 === 0;
    const f = labelFont(layout, major ? 1.05 : 0.8, major);
    const w = textWidth(text, f);
    const h = f.px;
    const d = altazToDisc(0, i * 45);
    return { text, major, font: f, x: layout.cx + d.x * out - w / 2, y: layout.cy + d.y * out - h / 2, w, h };
  });
}

// How far a satellite's marker reaches from its centre, in CSS pixels.
export const satelliteMarkerSize = (layout) => 3.2 * layout.unit + 2;

// The highlighted satellite's rings: their radii and line width (CSS pixels); a
// second, wider ring while it can be seen overhead.
export function highlightRings(layout, overhead) {
  const size = satelliteMarkerSize(layout);
  return { radii: overhead ? [size * 2.6, size * 4.4] : [size * 2.6], width: Math.max(1.5, layout.unit * 1.2) };
}

// How far the highlighted satellite's marker reaches from its centre.
export function highlightReach(layout, overhead) {
  const rings = highlightRings(layout, overhead);
  return rings.radii.at(-1) + rings.width / 2;
}

// How many star names the sky shows: none until the sky is dark enough to show the
// stars (the Sun below DARK_SKY_SUN_ALT_DEG, the end of civil twilight); more on a larger chart.
export function starLabelCount(layout, sunAltitudeDeg) {
  if ((sunAltitudeDeg ?? -90) >= DARK_SKY_SUN_ALT_DEG) return 0;
  return layout.radius > 400 ? 24 : layout.radius > 250 ? 16 : 10;
}

// The named stars whose names the sky shows: the brightest ones, up to count.
// The snapshot lists stars brightest first.
export function namedStarsToLabel(stars, count) {
  const named = [];
  for (const star of stars) {
    if (named.length >= count) break;
    if (star.name) named.push(star);
  }
  return named;
}
