// Draws one sky snapshot on three stacked canvases.
//
// The background (sky disc, altitude rings, compass points, constellation lines and
// stars) changes only with the size of the screen, the colour of the sky, the stars
// listed, or when the sky has visibly turned; the static layer (the arc of the next
// pass, the symbols of the Sun, Moon and planets, their labels) is drawn once per
// snapshot; the satellites and their labels sit on the top canvas, redrawn only when
// a marker has visibly moved. So a frame between snapshots redraws only the parts of
// the top canvas where a marker or label has changed, and nothing is drawn until
// draw() is called.

import { altazToDisc } from './projection.js';
import { LabelPlacer } from './label-placer.js';
import { equatorialToHorizontal, localSiderealDeg } from './sky-math.js';
import { parseUtc } from './time-format.js';

const COLORS = {
  page: '#04060b',
  ring: 'rgba(140, 170, 220, 0.28)',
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
};

const rgb = (c) => `rgb(${c[0]}, ${c[1]}, ${c[2]})`;

// Night mode: each colour turned into a dim red of the same lightness.
function nightRgb([r, g, b], scale = 0.75) {
  const light = (0.3 * r + 0.59 * g + 0.11 * b) * scale;
  return [Math.round(light), Math.round(light * 0.1), Math.round(light * 0.06)];
}

function nightTone(color) {
  const hex = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(color);
  if (hex) return rgb(nightRgb(hex.slice(1).map((h) => parseInt(h, 16))));
  const parts = /^rgba?\(([^)]*)\)$/.exec(color)?.[1].split(',').map(Number);
  if (!parts) return color;
  const [r, g, b] = nightRgb(parts);
  return parts.length > 3 ? `rgba(${r}, ${g}, ${b}, ${parts[3]})` : `rgb(${r}, ${g}, ${b})`;
}

const NIGHT_COLORS = Object.fromEntries(Object.entries(COLORS).map(([k, v]) => [k, nightTone(v)]));

// Direction vectors of the horizontal frame: x north, y east, z up.
const RAD = Math.PI / 180;
function unitVector(altitudeDeg, azimuthDeg) {
  const alt = altitudeDeg * RAD;
  const az = azimuthDeg * RAD;
  return [Math.cos(alt) * Math.cos(az), Math.cos(alt) * Math.sin(az), Math.sin(alt)];
}
function altAzOf([x, y, z]) {
  const n = Math.hypot(x, y, z);
  return { altitude_deg: Math.asin(z / n) / RAD, azimuth_deg: ((Math.atan2(y, x) / RAD) + 360) % 360 };
}
const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];

// No text on the sky is smaller than this, in CSS pixels.
const MIN_LABEL_PX = 16;

// How strongly satellites from old element sets are drawn.
const DIM_SATELLITE_ALPHA = 0.45;

// Star names wait for the end of civil twilight.
const STAR_NAMES_SUN_BELOW_DEG = -6;

// Satellite labels tried per frame, besides the highlighted one: more would not fit.
const MAX_SATELLITE_LABELS = 40;

// Label pictures kept (see labelImage): a screenful of labels with room to spare.
const MAX_LABEL_IMAGES = 160;

// A frame between snapshots redraws only what changed, unless that is more than
// this many boxes or this share of the canvas.
const MAX_CHANGED_AREAS = 120;
const MAX_CHANGED_SHARE = 0.25;

const BODY_STYLE = {
  Sun: { color: '#ffd54a', size: 7.5 },
  Moon: { color: '#e9e6dc', size: 7 },
  Mercury: { color: '#b9b3a9', size: 3.4 },
  Venus: { color: '#fff3c4', size: 4.2 },
  Mars: { color: '#ff7a4d', size: 3.8 },
  Jupiter: { color: '#f0d3a8', size: 4.4 },
  Saturn: { color: '#e8c872', size: 4.0 },
};

// Sky colour (centre, rim) by the Sun's altitude: day, civil, nautical and
// astronomical twilight, night. A Sun that is not listed is below -2 degrees and
// drawn as night.
const SKY_KEYS = [
  { alt: 10, centre: [28, 62, 110], rim: [46, 92, 146] },
  { alt: 0, centre: [24, 48, 88], rim: [54, 76, 118] },
  { alt: -6, centre: [16, 30, 60], rim: [30, 44, 80] },
  { alt: -12, centre: [9, 17, 36], rim: [16, 26, 50] },
  { alt: -18, centre: [6, 10, 22], rim: [10, 17, 34] },
];

function skyColours(sunAltitude) {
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


// Star disc radius (in size units) and opacity by magnitude: brighter is larger.
function starRadius(mag) {
  return Math.min(4.2, Math.max(0.6, 0.6 + (4.8 - mag) * 0.55));
}
function starAlpha(mag) {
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

export class SkyRenderer {
  // canvases: { background, stars, overlay }, stacked in this order, same size.
  constructor(canvases) {
    this.canvases = canvases;
    this.backgroundCtx = canvases.background.getContext('2d');
    this.starsCtx = canvases.stars.getContext('2d');
    this.ctx = canvases.overlay.getContext('2d');
    this.snapshot = null;
    this.highlight = '';
    this.cssWidth = 0;
    this.cssHeight = 0;
    this.dpr = 1;
    this.skyColourKey = '';
    this.passArc = null;
    this.constellationLines = [];
    this.constellationSegments = 0;
    this.linesLstDeg = null; // sidereal time the drawn lines and stars are for
    this.drawnStarsKey = '';
    this.staticDirty = true;
    this.overlayDirty = true;
    this.backgroundPending = false; // the background waits for a frame of its own
    this.drawnPositions = null; // satellite positions of the last frame, CSS pixels
    this.drawnLabels = [];
    this.overlayItems = null; // what the top canvas shows (see frameItems)
    this.frameCount = 0;
    this.partialFrameCount = 0;
    this.colors = COLORS;
    this.night = false;
    this.satelliteDataAge = 'fresh'; // 'dim': satellites drawn faint; 'unusable': not drawn
    this.textWidths = new Map();
    this.labelImages = new Map();
    this.labelImageCount = 0;
    this.sprites = new Map();
    this.disc = null; // the pre-drawn sky disc: { key, canvas }
    this.measureCtx = document.createElement('canvas').getContext('2d');
  }

  // Sets the drawing size in CSS pixels and the device pixel ratio; returns true
  // when anything changed (the caller then draws a frame).
  resize(cssWidth, cssHeight, dpr) {
    const w = Math.max(1, Math.round(cssWidth));
    const h = Math.max(1, Math.round(cssHeight));
    if (w === this.cssWidth && h === this.cssHeight && dpr === this.dpr) return false;
    this.cssWidth = w;
    this.cssHeight = h;
    this.dpr = dpr;
    for (const c of Object.values(this.canvases)) {
      c.width = Math.round(w * dpr);
      c.height = Math.round(h * dpr);
      c.style.width = `${w}px`;
      c.style.height = `${h}px`;
    }
    this.computeGeometry();
    this.textWidths.clear();
    this.labelImages.clear();
    this.sprites.clear();
    this.skyColourKey = '';
    this.linesLstDeg = null;
    this.staticDirty = true;
    this.overlayDirty = true;
    return true;
  }

  computeGeometry() {
    const w = this.cssWidth;
    const h = this.cssHeight;
    // Label size follows the screen, with no upper limit, so labels keep their
    // proportion on a 4K screen.
    this.fontPx = Math.round(Math.max(MIN_LABEL_PX, Math.min(w, h) / 26));
    const margin = this.fontPx * 1.7;
    this.radius = Math.max(10, Math.min(w, h) / 2 - margin);
    this.cx = w / 2;
    this.cy = h / 2;
    // One size unit: 1 CSS pixel on a sky of 480 pixels across.
    this.unit = this.radius / 240;
  }

  // Where the altitude rings are numbered: boxes of the "30°" and "60°" texts.
  ringLabelBoxes() {
    const px = this.labelFont(0.7, false).px;
    return [30, 60].map((alt) => {
      const p = this.toCanvas(altazToDisc(alt, 202.5));
      return { text: `${alt}°`, x: p.x + 3, y: p.y - 2 - px, w: px * 2, h: px };
    });
  }

  // Canvas position (CSS pixels) of a unit-disc point.
  toCanvas(p) {
    return { x: this.cx + p.x * this.radius, y: this.cy + p.y * this.radius };
  }

  // Sets the name (lower case) of the satellite to pick out, the one whose passes
  // the page shows.
  setHighlight(text) {
    this.highlight = (text || '').toLowerCase();
  }

  // Night mode: everything in dim reds on black, which keeps the eyes dark-adapted.
  setNight(on) {
    if (on === this.night) return;
    this.night = on;
    this.colors = on ? NIGHT_COLORS : COLORS;
    this.skyColourKey = '';
    this.staticDirty = true;
    this.overlayDirty = true;
  }

  // How old the element sets are (see satelliteDataHealth): old ones make the
  // satellites faint, ones too old to trust leave them off the sky.
  setSatelliteDataAge(age) {
    if (age === this.satelliteDataAge) return;
    this.satelliteDataAge = age;
    this.overlayDirty = true;
  }

  // A colour as drawn in the current mode.
  tone(color) {
    return this.night ? nightTone(color) : color;
  }

  // Draws all three canvases from scratch (for measurements).
  redrawAll(satellitePositions) {
    this.skyColourKey = '';
    if (this.disc) this.disc.key = null;
    this.staticDirty = true;
    this.draw(satellitePositions);
  }

  // sun: where the Sun stands ({ altitude_deg, azimuth_deg }), listed in the
  // snapshot or not.
  setSnapshot(snapshot, sun) {
    this.snapshot = snapshot;
    this.sun = sun ?? snapshot.celestials.find((c) => c.body === 'Sun') ?? null;
    this.staticDirty = true;
    this.overlayDirty = true;
  }

  // Constellation stick figures: lines of [ra, dec, ra, dec, ...] in degrees (J2000).
  setConstellationLines(lines) {
    this.constellationLines = lines;
    this.linesLstDeg = null;
    this.staticDirty = true;
  }

  // The next pass of the highlighted satellite that one can see ({ track,
  // visibleTrack, label }): drawn as its arc, the visible part bright, with the
  // label where that part starts; null for none.
  setPassArc(arc) {
    this.passArc = arc;
    this.staticDirty = true;
    this.overlayDirty = true;
  }

  // Whether a frame with these satellite positions ({sat, x, y}, unit disc) would
  // show anything new: a new snapshot or size, or a marker moved by at least
  // minMoveDevicePx device pixels since the last frame.
  needsFrame(positions, minMoveDevicePx) {
    if (this.staticDirty || this.overlayDirty) return true;
    const drawn = this.drawnPositions;
    if (!drawn || drawn.length !== positions.length) return true;
    const limit = (minMoveDevicePx / this.dpr / this.radius) ** 2;
    for (let i = 0; i < positions.length; i++) {
      const dx = positions[i].x - drawn[i].x;
      const dy = positions[i].y - drawn[i].y;
      if (dx * dx + dy * dy >= limit) return true;
    }
    return false;
  }

  // Draws what has changed: the static layer when due, then the top canvas with the
  // satellites at the given positions. The background follows in a frame of its own
  // (drawPendingBackground) when it has already been drawn for this size and mode:
  // its lines and stars are the costliest part of the sky, and drawn one frame
  // later, half a device pixel away from where they were, nobody sees the difference.
  draw(positions) {
    const onlyMoved = !this.staticDirty && !this.overlayDirty;
    if (this.staticDirty) {
      this.staticDirty = false;
      if (this.skyColourKey === '') this.drawBackground();
      else this.backgroundPending = true;
      this.drawStarsAndBodies();
    }
    this.overlayDirty = false;
    this.drawnPositions = positions.map((p) => ({ x: p.x, y: p.y }));
    this.drawFrame(positions, onlyMoved);
  }

  // Draws the background when a snapshot has left it for later; returns whether
  // anything had changed on it.
  drawPendingBackground() {
    if (!this.backgroundPending) return false;
    this.backgroundPending = false;
    return this.drawBackground();
  }

  // The background (sky disc, grid, constellation lines, stars, compass points) is
  // redrawn only when the sky colour changes by a visible step, when other stars are
  // listed (one rose or set, another observer, another strength by daylight), or
  // when the sky has turned by half a device pixel at the rim since the lines and
  // stars were drawn (every few snapshots: they are the costliest part of the sky).
  // The disc with its grid and compass points is a picture drawn once for its
  // colours: redrawing the background copies it, then adds the lines and stars.
  // Returns whether it drew.
  drawBackground() {
    const day = skyColours(this.snapshot ? this.sun?.altitude_deg : undefined);
    const colours = this.night ? day.map((c) => nightRgb(c, 0.6)) : day;
    const key = colours.flat().join(',');
    const starsKey = this.snapshot ? this.starsKey() : '';
    const lst = this.snapshot ? this.localSiderealDeg() : null;
    const turnedDeg = lst === null || this.linesLstDeg === null ? 0 : Math.abs(lst - this.linesLstDeg);
    const halfPixelDeg = (0.5 / (this.radius * this.dpr)) * (180 / Math.PI);
    const turned = lst !== null && (this.linesLstDeg === null || Math.min(turnedDeg, 360 - turnedDeg) >= halfPixelDeg);
    if (key === this.skyColourKey && starsKey === this.drawnStarsKey && !turned) return false;
    this.skyColourKey = key;
    this.drawnStarsKey = starsKey;
    const ctx = this.backgroundCtx;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalCompositeOperation = 'copy';
    ctx.drawImage(this.discPicture(key, colours), 0, 0);
    ctx.globalCompositeOperation = 'source-over';
    ctx.setTransform(this.dpr, 0, 0, this.dpr, 0, 0);
    if (this.snapshot) {
      if (this.constellationLines.length > 0) this.drawConstellations(ctx, lst);
      this.drawStars(ctx);
      this.linesLstDeg = lst;
    }
    return true;
  }

  // The page colour with the sky disc, its grid and the compass points, in the given
  // colours, as a picture the size of the canvases; kept while the colours, the mode
  // and the size stay the same.
  discPicture(coloursKey, colours) {
    const { width, height } = this.canvases.background;
    const key = `${coloursKey} ${this.night} ${width}x${height} ${this.dpr}`;
    if (this.disc?.key === key) return this.disc.canvas;
    const canvas = this.disc?.canvas ?? document.createElement('canvas');
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    const ctx = canvas.getContext('2d');
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, width, height);
    ctx.setTransform(this.dpr, 0, 0, this.dpr, 0, 0);
    ctx.fillStyle = this.colors.page;
    ctx.fillRect(0, 0, this.cssWidth, this.cssHeight);
    this.drawDisc(ctx, colours);
    this.disc = { key, canvas };
    return canvas;
  }

  // What the drawn stars depend on besides the turning of the sky: the stars listed,
  // the observer and the daylight.
  starsKey() {
    const { stars, observer } = this.snapshot;
    return [observer.latitude_deg, observer.longitude_deg, starDaylightFactor(this.sun?.altitude_deg).toFixed(3),
      stars.map((star) => star.hip ?? star.name).join(' ')].join(',');
  }

  localSiderealDeg() {
    return localSiderealDeg(parseUtc(this.snapshot.timestamp_utc), this.snapshot.observer.longitude_deg);
  }

  drawStarsAndBodies() {
    const ctx = this.starsCtx;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, this.canvases.stars.width, this.canvases.stars.height);
    if (!this.snapshot) return; // the empty sky while waiting for the first one
    ctx.setTransform(this.dpr, 0, 0, this.dpr, 0, 0);
    this.drawPassArc(ctx);
    this.drawBodies(ctx);
    this.drawStaticLabels(ctx);
  }

  // Constellation lines, faint, placed for the snapshot's time and observer (the
  // J2000 directions are used as they are: precession since then moves them by
  // about a third of a degree). A segment with an end below the horizon is left out.
  drawConstellations(ctx, lst) {
    const { observer } = this.snapshot;
    ctx.strokeStyle = this.colors.constellation;
    ctx.lineWidth = Math.max(1, this.unit * 0.9);
    ctx.globalAlpha = Math.max(0.25, starDaylightFactor(this.sun?.altitude_deg));
    ctx.beginPath();
    let segments = 0;
    for (const line of this.constellationLines) {
      let previous = null;
      for (let i = 0; i < line.length; i += 2) {
        const h = equatorialToHorizontal(line[i], line[i + 1], observer.latitude_deg, lst);
        const point = h.altitude_deg >= 0 ? this.toCanvas(altazToDisc(h.altitude_deg, h.azimuth_deg)) : null;
        if (point && previous) {
          ctx.moveTo(previous.x, previous.y);
          ctx.lineTo(point.x, point.y);
          segments += 1;
        }
        previous = point;
      }
    }
    ctx.stroke();
    ctx.globalAlpha = 1;
    this.constellationSegments = segments;
  }

  // The track of the next pass as a dashed line, its visible part over it as a
  // bright solid one, with a ring where that part starts.
  drawPassArc(ctx) {
    const track = this.passArc?.track;
    if (!track || track.length < 2) return;
    const line = (points) => {
      ctx.beginPath();
      points.forEach((point, i) => {
        const p = this.toCanvas(altazToDisc(point.altitude_deg, point.azimuth_deg));
        if (i === 0) ctx.moveTo(p.x, p.y);
        else ctx.lineTo(p.x, p.y);
      });
      ctx.stroke();
    };
    ctx.strokeStyle = this.colors.passArc;
    ctx.lineWidth = Math.max(1.5, this.unit * 1.4);
    ctx.setLineDash([this.unit * 6, this.unit * 4]);
    line(track);
    ctx.setLineDash([]);
    const seen = this.passArc.visibleTrack;
    if (seen?.length >= 2) {
      ctx.strokeStyle = this.colors.highlight;
      ctx.lineWidth = Math.max(3, this.unit * 3);
      ctx.lineCap = 'round';
      line(seen);
      ctx.lineCap = 'butt';
    }
    const start = this.passArcStart();
    ctx.lineWidth = Math.max(2, this.unit * 2);
    ctx.beginPath();
    ctx.arc(start.x, start.y, 4 * this.unit + 2, 0, 2 * Math.PI);
    ctx.stroke();
  }

  // Canvas position of where the next pass can first be seen (its rise when the
  // visible part is not known).
  passArcStart() {
    const first = this.passArc.visibleTrack?.[0] ?? this.passArc.track[0];
    return this.toCanvas(altazToDisc(first.altitude_deg, first.azimuth_deg));
  }

  drawDisc(ctx, [centre, rim]) {
    const { cx, cy, radius } = this;
    const gradient = ctx.createRadialGradient(cx, cy, 0, cx, cy, radius);
    gradient.addColorStop(0, rgb(centre));
    gradient.addColorStop(1, rgb(rim));
    ctx.fillStyle = gradient;
    ctx.beginPath();
    ctx.arc(cx, cy, radius, 0, 2 * Math.PI);
    ctx.fill();

    // Azimuth spokes every 45 degrees and the 30 and 60 degree altitude rings.
    ctx.strokeStyle = this.colors.ring;
    ctx.lineWidth = Math.max(1, this.unit * 0.8);
    ctx.setLineDash([this.unit * 4, this.unit * 5]);
    ctx.beginPath();
    for (let az = 0; az < 360; az += 45) {
      const p = this.toCanvas(altazToDisc(0, az));
      ctx.moveTo(cx, cy);
      ctx.lineTo(p.x, p.y);
    }
    for (const alt of [30, 60]) {
      const r = (radius * (90 - alt)) / 90;
      ctx.moveTo(cx + r, cy);
      ctx.arc(cx, cy, r, 0, 2 * Math.PI);
    }
    ctx.stroke();
    ctx.setLineDash([]);

    ctx.font = this.labelFont(0.7, false).css;
    ctx.fillStyle = this.colors.compassMinor;
    ctx.textAlign = 'left';
    ctx.textBaseline = 'bottom';
    for (const box of this.ringLabelBoxes()) ctx.fillText(box.text, box.x, box.y + box.h);

    ctx.strokeStyle = this.colors.rim;
    ctx.lineWidth = Math.max(1.5, this.unit * 1.6);
    ctx.beginPath();
    ctx.arc(cx, cy, radius, 0, 2 * Math.PI);
    ctx.stroke();

    // Compass points just outside the rim: N up, E left.
    ctx.textAlign = 'left';
    ctx.textBaseline = 'top';
    for (const box of this.compassBoxes()) {
      ctx.font = box.font.css;
      ctx.fillStyle = box.major ? this.colors.compass : this.colors.compassMinor;
      ctx.fillText(box.text, box.x, box.y);
    }
  }

  // The compass points with their fonts and text boxes, centred just outside the rim.
  compassBoxes() {
    const out = this.radius + this.fontPx * 0.85;
    return ['N', 'NE', 'E', 'SE', 'S', 'SW', 'W', 'NW'].map((text, i) => {
      const major = i % 2 === 0;
      const font = this.labelFont(major ? 1.05 : 0.8, major);
      const w = this.textWidth(text, font);
      const h = font.px;
      const d = altazToDisc(0, i * 45);
      return { text, major, font, x: this.cx + d.x * out - w / 2, y: this.cy + d.y * out - h / 2, w, h };
    });
  }

  drawStars(ctx) {
    // Stars are grouped by half magnitudes so that each group is one path and one
    // fill. Stars of a few device pixels are drawn as a small square, or as two
    // crossed bars (a rounded dot with a brighter core), which at that size look
    // like discs and cost far less to draw.
    const groups = new Map();
    for (const star of this.snapshot.stars) {
      const key = Math.round(star.mag * 2) / 2;
      let group = groups.get(key);
      if (!group) groups.set(key, (group = []));
      group.push(star);
    }
    ctx.fillStyle = this.colors.star;
    const daylight = starDaylightFactor(this.sun?.altitude_deg);
    for (const [mag, stars] of groups) {
      const r = starRadius(mag) * this.unit;
      ctx.globalAlpha = starAlpha(mag) * daylight;
      const rDevice = r * this.dpr;
      if (rDevice < 1.6) {
        const side = Math.max(1.2 / this.dpr, 2 * r);
        for (const star of stars) {
          const p = this.toCanvas(altazToDisc(star.altitude_deg, star.azimuth_deg));
          ctx.fillRect(p.x - side / 2, p.y - side / 2, side, side);
        }
        continue;
      }
      if (rDevice < 3.2) {
        const long = 2 * r;
        const short = 1.2 * r;
        for (const star of stars) {
          const p = this.toCanvas(altazToDisc(star.altitude_deg, star.azimuth_deg));
          ctx.fillRect(p.x - r, p.y - short / 2, long, short);
          ctx.fillRect(p.x - short / 2, p.y - r, short, long);
        }
        continue;
      }
      // Larger stars: copies of one disc drawn beforehand, placed at whole device
      // pixels (filling many round paths costs several times more).
      const sprite = this.starSprite(rDevice);
      const dpr = this.dpr;
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      for (const star of stars) {
        const p = this.toCanvas(altazToDisc(star.altitude_deg, star.azimuth_deg));
        ctx.drawImage(sprite.canvas, Math.round(p.x * dpr) - sprite.centre, Math.round(p.y * dpr) - sprite.centre);
      }
      ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    }
    ctx.globalAlpha = 1;
  }

  // A star's disc of radius rDevice device pixels in the star colour.
  starSprite(rDevice) {
    return this.sprite(`star ${this.colors.star} ${rDevice}`, rDevice, (ctx, c) => {
      ctx.fillStyle = this.colors.star;
      ctx.beginPath();
      ctx.arc(c, c, rDevice, 0, 2 * Math.PI);
      ctx.fill();
    });
  }

  // A small picture drawn once by draw(ctx, centre) around the corner of pixels
  // (centre, centre) of its own canvas, reaching at most reachDevice device pixels
  // from there; kept by key until the size or the colours change.
  sprite(key, reachDevice, draw) {
    let sprite = this.sprites.get(key);
    if (sprite) return sprite;
    const centre = Math.ceil(reachDevice) + 1;
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = 2 * centre;
    draw(canvas.getContext('2d'), centre);
    sprite = { canvas, centre };
    if (this.sprites.size > 64) this.sprites.clear();
    this.sprites.set(key, sprite);
    return sprite;
  }

  drawBodies(ctx) {
    for (const body of this.snapshot.celestials) {
      const style = BODY_STYLE[body.body] ?? { color: '#ffffff', size: 4 };
      const p = this.toCanvas(altazToDisc(body.altitude_deg, body.azimuth_deg));
      const r = style.size * this.unit * 1.4;
      ctx.globalAlpha = body.altitude_deg < 0 ? 0.6 : 1;
      if (body.body === 'Sun') {
        const glow = ctx.createRadialGradient(p.x, p.y, r * 0.8, p.x, p.y, r * 2.6);
        glow.addColorStop(0, this.tone('rgba(255, 213, 74, 0.45)'));
        glow.addColorStop(1, this.tone('rgba(255, 213, 74, 0)'));
        ctx.fillStyle = glow;
        ctx.beginPath();
        ctx.arc(p.x, p.y, r * 2.6, 0, 2 * Math.PI);
        ctx.fill();
      }
      ctx.fillStyle = this.tone(style.color);
      ctx.beginPath();
      ctx.arc(p.x, p.y, r, 0, 2 * Math.PI);
      ctx.fill();
      if (body.body === 'Moon') {
        if (this.sun) this.drawMoonShadow(ctx, body, this.sun, p, r);
      } else if (body.body === 'Saturn') {
        ctx.strokeStyle = this.tone(style.color);
        ctx.lineWidth = Math.max(1, this.unit);
        ctx.beginPath();
        ctx.ellipse(p.x, p.y, r * 2, r * 0.7, -0.35, 0, 2 * Math.PI);
        ctx.stroke();
      } else if (body.body !== 'Sun') {
        // Planets carry a thin ring that sets them apart from stars.
        ctx.strokeStyle = this.tone(style.color);
        ctx.lineWidth = Math.max(1, this.unit * 0.8);
        ctx.beginPath();
        ctx.arc(p.x, p.y, r + 3 * this.unit, 0, 2 * Math.PI);
        ctx.stroke();
      }
    }
    ctx.globalAlpha = 1;
  }

  // The Moon's unlit part: the phase from the Sun-Moon angle, the lit limb turned
  // towards the Sun as it stands on the chart.
  drawMoonShadow(ctx, moon, sun, p, r) {
    const m = unitVector(moon.altitude_deg, moon.azimuth_deg);
    const s = unitVector(sun.altitude_deg, sun.azimuth_deg);
    const cosElongation = Math.max(-1, Math.min(1, dot(m, s)));
    const litFraction = (1 - cosElongation) / 2;
    // A point a little way from the Moon towards the Sun gives the lit side's direction.
    const towards = s.map((v, i) => v - cosElongation * m[i]);
    const norm = Math.hypot(...towards) || 1;
    const step = 0.02;
    const q = m.map((v, i) => v + (step * towards[i]) / norm);
    const qAltAz = altAzOf(q);
    const qp = this.toCanvas(altazToDisc(Math.max(qAltAz.altitude_deg, moon.altitude_deg < 0 ? -90 : -1), qAltAz.azimuth_deg));
    const angle = Math.atan2(qp.y - p.y, qp.x - p.x);
    ctx.save();
    ctx.translate(p.x, p.y);
    ctx.rotate(angle);
    // Dark part: the disc less the lit half and the lit lune.
    ctx.fillStyle = this.tone('rgba(30, 33, 44, 0.88)');
    ctx.beginPath();
    ctx.arc(0, 0, r, Math.PI / 2, (3 * Math.PI) / 2); // the half away from the Sun
    const rx = r * Math.abs(1 - 2 * litFraction);
    // Gibbous: the terminator bulges away from the Sun; crescent: towards it.
    if (litFraction > 0.5) ctx.ellipse(0, 0, rx, r, 0, -Math.PI / 2, -(3 * Math.PI) / 2, true);
    else ctx.ellipse(0, 0, rx, r, 0, -Math.PI / 2, Math.PI / 2, false);
    ctx.fill();
    ctx.restore();
    this.moonLitFraction = litFraction;
  }

  fontFamily() {
    return '"DejaVu Sans", "Noto Sans", system-ui, sans-serif';
  }

  // Draws a frame on the top canvas: the satellites at the given unit-disc
  // positions ({sat, x, y}), then their labels. With `partial`, only the areas of
  // the markers and labels that differ from the last frame are cleared and redrawn
  // (between snapshots a few small markers glide): the browser then repaints only
  // those areas of the screen, not the whole canvas. Too many changes at once (a
  // crowded sky) make it a full frame.
  drawFrame(satellitePositions, partial) {
    this.frameCount += 1;
    const shown = this.snapshot && this.satelliteDataAge !== 'unusable';
    const items = shown ? this.frameItems(satellitePositions) : [];
    const previous = this.overlayItems;
    this.overlayItems = items;
    const ctx = this.ctx;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    const areas = partial && previous ? this.changedAreas(previous, items) : null;
    if (areas === null) {
      ctx.clearRect(0, 0, this.canvases.overlay.width, this.canvases.overlay.height);
      this.drawItems(ctx, items);
      return;
    }
    this.partialFrameCount += 1;
    // One plain rectangle clip at a time (areas that touch are merged first, so
    // that nothing is drawn twice): within it, drawing comes out exactly as on the
    // whole canvas.
    for (const a of areas) {
      ctx.save();
      ctx.beginPath();
      ctx.rect(a.x, a.y, a.w, a.h);
      ctx.clip();
      ctx.clearRect(a.x, a.y, a.w, a.h);
      this.drawItems(ctx, items.filter((item) => overlaps(a, item.box)));
      ctx.restore();
    }
  }

  // What the top canvas shows, in drawing order: satellite markers, the highlighted
  // ones, then the labels. Each item is a picture placed at whole device pixels, with
  // its box and a key that is equal for two items exactly when they draw the same
  // pixels.
  frameItems(satellitePositions) {
    const highlighted = (name) => this.highlight !== '' && name.toLowerCase().includes(this.highlight);
    const placed = satellitePositions.map((s) => ({ sat: s.sat, hi: highlighted(s.sat.name), ...this.toCanvas(s) }));
    const size = 3.2 * this.unit + 2;
    // Markers are copies of one picture each, placed at whole device pixels.
    const marker = (kind, sprite, s) => {
      const x = Math.round(s.x * this.dpr) - sprite.centre;
      const y = Math.round(s.y * this.dpr) - sprite.centre;
      const { width: w, height: h } = sprite.canvas;
      return { kind, image: sprite.canvas, key: `${kind} ${x} ${y}`, box: { x, y, w, h } };
    };
    const items = [];
    const plain = this.markerSprite(size);
    for (const s of placed) if (!s.hi) items.push(marker('satellite', plain, s));
    const ringed = this.highlightSprite(size);
    for (const s of placed) if (s.hi) items.push(marker('highlight', ringed, s));
    return items.concat(this.satelliteLabels(placed, size));
  }

  // A satellite's marker: a filled diamond reaching size CSS pixels from its centre.
  markerSprite(size) {
    const color = this.colors.satellite;
    return this.sprite(`satellite ${color} ${size}`, size * this.dpr, (ctx, c) => {
      ctx.setTransform(this.dpr, 0, 0, this.dpr, c, c);
      ctx.fillStyle = color;
      ctx.beginPath();
      diamond(ctx, 0, 0, size);
      ctx.fill();
    });
  }

  // The highlighted satellite's marker: a larger diamond in a ring.
  highlightSprite(size) {
    const color = this.colors.highlight;
    const ringWidth = Math.max(1.5, this.unit * 1.2);
    const reach = size * 2.6 + ringWidth / 2;
    return this.sprite(`highlight ${color} ${size} ${ringWidth}`, reach * this.dpr, (ctx, c) => {
      ctx.setTransform(this.dpr, 0, 0, this.dpr, c, c);
      ctx.fillStyle = color;
      ctx.strokeStyle = color;
      ctx.lineWidth = ringWidth;
      ctx.beginPath();
      diamond(ctx, 0, 0, size * 1.4);
      ctx.fill();
      ctx.beginPath();
      ctx.arc(0, 0, size * 2.6, 0, 2 * Math.PI);
      ctx.stroke();
    });
  }

  // The boxes of what has changed between two frames (items of one and not the
  // other), or null when redrawing all is the cheaper way (too many, or too large).
  changedAreas(before, after) {
    const counts = new Map();
    for (const item of before) counts.set(item.key, (counts.get(item.key) ?? 0) + 1);
    const areas = [];
    for (const item of after) {
      const n = counts.get(item.key) ?? 0;
      if (n > 0) counts.set(item.key, n - 1);
      else areas.push(item.box);
    }
    for (const item of before) {
      const n = counts.get(item.key) ?? 0;
      if (n > 0) {
        counts.set(item.key, n - 1);
        areas.push(item.box);
      }
    }
    if (areas.length > MAX_CHANGED_AREAS) return null;
    const merged = mergedBoxes(areas);
    const { width, height } = this.canvases.overlay;
    let area = 0;
    for (const a of merged) area += a.w * a.h;
    return area > MAX_CHANGED_SHARE * width * height ? null : merged;
  }

  // Draws items of the top canvas in order: each a picture copied at whole device pixels.
  drawItems(ctx, items) {
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    // Satellites from old element sets are drawn faint (the top canvas holds only
    // satellites and their labels).
    ctx.globalAlpha = ctx === this.ctx && this.satelliteDataAge === 'dim' ? DIM_SATELLITE_ALPHA : 1;
    for (const item of items) ctx.drawImage(item.image, item.box.x, item.box.y);
    ctx.globalAlpha = 1;
  }

  // Labels in order of importance, each dropped when it would overlap a marker or
  // one placed before it. The labels that stay put for a snapshot are drawn once on
  // the static layer: the Sun, Moon and planets, the rise of the next pass, the
  // brightest named stars. Each frame then adds the satellites' labels around them:
  // the highlighted satellite, the others from the highest down (at most a
  // screenful). Each label carries a dark halo, so that it reads over lines and stars.
  drawStaticLabels(ctx) {
    const labels = new LabelPlacer(this.cssWidth, this.cssHeight);
    for (const box of [...this.ringLabelBoxes(), ...this.compassBoxes()]) labels.block(box.x, box.y, box.w, box.h);
    const snap = this.snapshot;
    const bodies = snap.celestials.map((body) => ({
      text: body.body,
      p: this.toCanvas(altazToDisc(body.altitude_deg, body.azimuth_deg)),
      r: (BODY_STYLE[body.body]?.size ?? 4) * this.unit * 1.4 + 3 * this.unit,
    }));
    const stars = namedStarsToLabel(snap.stars, this.starLabelCount()).map((star) => ({
      text: star.name,
      p: this.toCanvas(altazToDisc(star.altitude_deg, star.azimuth_deg)),
      r: starRadius(star.mag) * this.unit,
    }));
    // Markers first, so that no label covers one (the satellites where this
    // snapshot has them; they move on only a few pixels before the next).
    for (const { p, r } of [...bodies, ...stars]) labels.block(p.x - r, p.y - r, 2 * r, 2 * r);
    const satR = 3.2 * this.unit + 2;
    for (const sat of snap.satellites) {
      const p = this.toCanvas(altazToDisc(sat.altitude_deg, sat.azimuth_deg));
      labels.block(p.x - satR, p.y - satR, 2 * satR, 2 * satR);
    }
    const drawn = [
      ...this.ringLabelBoxes().map((b) => ({ text: b.text, px: b.h, x: b.x, y: b.y, w: b.w, h: b.h })),
      ...this.compassBoxes().map((b) => ({ text: b.text, px: b.font.px, x: b.x, y: b.y, w: b.w, h: b.h })),
    ];
    const put = this.labelWriter(labels, drawn);
    const items = [];
    const bodyFont = this.labelFont(1, true);
    for (const { text, p, r } of bodies) items.push(put(text, p.x, p.y, r, bodyFont, this.colors.bodyLabel, true));
    if (this.passArc?.track?.length) {
      const start = this.passArcStart();
      items.push(put(this.passArc.label, start.x, start.y, 4 * this.unit + 2, this.labelFont(0.85, true), this.colors.highlight));
    }
    const starFont = this.labelFont(0.8, false);
    for (const { text, p, r } of stars) items.push(put(text, p.x, p.y, r, starFont, this.colors.starLabel));
    this.drawItems(ctx, items.filter((item) => item !== null));
    this.staticLabels = { taken: labels.taken, drawn };
  }

  // The satellites' labels for a frame, as items of the top canvas.
  satelliteLabels(placedSatellites, satSize) {
    const labels = new LabelPlacer(this.cssWidth, this.cssHeight);
    labels.taken = [...(this.staticLabels?.taken ?? [])];
    for (const s of placedSatellites) {
      const r = s.hi ? satSize * 2.6 : satSize;
      labels.block(s.x - r, s.y - r, 2 * r, 2 * r);
    }
    const drawn = [...(this.staticLabels?.drawn ?? [])];
    this.drawnLabels = drawn;
    const put = this.labelWriter(labels, drawn);
    const satFont = this.labelFont(0.85, false);
    const highlightFont = this.labelFont(0.85, true);
    const ordered = [...placedSatellites].sort((a, b) => b.hi - a.hi || b.sat.altitude_deg - a.sat.altitude_deg);
    const items = [];
    let shown = 0;
    for (const s of ordered) {
      if (s.hi) {
        items.push(put(s.sat.name, s.x, s.y, satSize * 2.6, highlightFont, this.colors.highlight, true));
      } else if (shown < MAX_SATELLITE_LABELS) {
        shown += 1;
        items.push(put(s.sat.name, s.x, s.y, satSize, satFont, this.colors.satelliteLabel));
      }
    }
    return items.filter((item) => item !== null);
  }

  // A function that places a label beside a marker of radius r at (x, y) when there
  // is room, notes it in `drawn` and returns it as an item to draw (null: no room).
  // A label is drawn from its picture (see labelImage) at whole device pixels.
  labelWriter(labels, drawn) {
    return (text, x, y, r, font, color, persist = false) => {
      const w = this.textWidth(text, font);
      const h = font.px * 1.15;
      const at = labels.place(x, y, r, w, h, persist);
      if (!at) return null;
      drawn.push({ text, px: font.px, x: at.x, y: at.y, w, h });
      const image = this.labelImage(text, font, color);
      const bx = Math.round(at.x * this.dpr) - image.originX;
      const by = Math.round(at.y * this.dpr) - image.originY;
      return {
        kind: 'label', image: image.canvas, key: `label ${image.key} ${bx} ${by}`,
        box: { x: bx, y: by, w: image.canvas.width, h: image.canvas.height },
      };
    };
  }

  // A label with its halo drawn once into a small canvas of its own, kept for later
  // frames and snapshots: drawing the outlined text of large labels costs far more
  // than copying its pixels. originX/Y: where in it the text's top left corner is.
  labelImage(text, font, color) {
    const key = `${font.css}\u0000${color}\u0000${this.colors.labelHalo}\u0000${text}`;
    let image = this.labelImages.get(key);
    if (image) {
      // Most recently used last, so that the oldest go first when the cache is full.
      this.labelImages.delete(key);
      this.labelImages.set(key, image);
      return image;
    }
    // Measured and drawn on the same (alphabetic) baseline: the box measured is then
    // the box the drawn glyphs fill, from the top of the capitals to the descenders.
    const measure = this.measureCtx;
    measure.font = font.css;
    measure.textBaseline = 'alphabetic';
    const m = measure.measureText(text);
    const halo = Math.max(2, font.px * 0.25);
    const pad = halo / 2 + 1;
    const dpr = this.dpr;
    const originX = Math.ceil((m.actualBoundingBoxLeft + pad) * dpr);
    const originY = Math.ceil((m.actualBoundingBoxAscent + pad) * dpr);
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(1, originX + Math.ceil((m.actualBoundingBoxRight + pad) * dpr));
    canvas.height = Math.max(1, originY + Math.ceil((m.actualBoundingBoxDescent + pad) * dpr));
    const ctx = canvas.getContext('2d');
    ctx.setTransform(dpr, 0, 0, dpr, originX, originY);
    ctx.font = font.css;
    ctx.textAlign = 'left';
    ctx.textBaseline = 'alphabetic';
    ctx.lineJoin = 'round';
    ctx.lineWidth = halo;
    ctx.strokeStyle = this.colors.labelHalo;
    ctx.strokeText(text, 0, 0);
    ctx.fillStyle = color;
    ctx.fillText(text, 0, 0);
    image = { canvas, originX, originY, key: this.labelImageCount++, text, font, halo };
    if (this.labelImages.size >= MAX_LABEL_IMAGES) this.labelImages.delete(this.labelImages.keys().next().value);
    this.labelImages.set(key, image);
    return image;
  }

  // The font of a label: scale times the label size, never under 16 CSS pixels.
  labelFont(scale, bold) {
    return this.font(Math.max(MIN_LABEL_PX, this.fontPx * scale), bold);
  }

  font(px, bold) {
    const size = Math.round(px);
    return { px: size, css: `${bold ? 'bold ' : ''}${size}px ${this.fontFamily()}` };
  }

  // How many star names the sky shows: none until the sky is dark enough to show
  // the stars (the Sun below STAR_NAMES_SUN_BELOW_DEG); the Sun, Moon, planets and
  // satellites are named whatever the daylight.
  starLabelCount() {
    if ((this.sun?.altitude_deg ?? -90) >= STAR_NAMES_SUN_BELOW_DEG) return 0;
    return this.radius > 400 ? 24 : this.radius > 250 ? 16 : 10;
  }

  textWidth(text, font) {
    const key = `${font.css}\u0000${text}`;
    let w = this.textWidths.get(key);
    if (w === undefined) {
      const ctx = this.measureCtx;
      ctx.font = font.css;
      w = ctx.measureText(text).width;
      if (this.textWidths.size > 2000) this.textWidths.clear();
      this.textWidths.set(key, w);
    }
    return w;
  }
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

// Whether two boxes ({x, y, w, h}) share any area.
function overlaps(a, b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// The boxes with each group of overlapping ones replaced by the box around them,
// so that no two of the result overlap.
function mergedBoxes(boxes) {
  const out = [];
  for (let box of boxes) {
    for (let i = 0; i < out.length;) {
      if (overlaps(out[i], box)) {
        const other = out.splice(i, 1)[0];
        const x = Math.min(box.x, other.x);
        const y = Math.min(box.y, other.y);
        box = { x, y, w: Math.max(box.x + box.w, other.x + other.w) - x, h: Math.max(box.y + box.h, other.y + other.h) - y };
        i = 0; // the larger box may now overlap one already passed
      } else {
        i += 1;
      }
    }
    out.push(box);
  }
  return out;
}

function diamond(ctx, x, y, s) {
  ctx.moveTo(x, y - s);
  ctx.lineTo(x + s, y);
  ctx.lineTo(x, y + s);
  ctx.lineTo(x - s, y);
  ctx.closePath();
}
