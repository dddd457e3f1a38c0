// The top canvas: the satellites and their labels, redrawn only when a marker has
// visibly moved. A frame between snapshots clears and redraws only the areas of the
// markers and labels that differ from the last frame (a few small markers glide):
// the browser then repaints only those areas of the screen, not the whole canvas.
// Too many changes at once (a crowded sky) make it a whole frame.

import { LabelPlacer } from '../label-placer.js';
import { drawItems, labelWriter } from './label-items.js';
import { highlightReach, highlightRings, labelFont, satelliteMarkerSize, toCanvas } from './layout.js';
import { Layer } from './layer.js';
import { DIM_SATELLITE_ALPHA } from './styles.js';

// Satellite labels tried per frame, besides the highlighted one: more would not fit.
const MAX_SATELLITE_LABELS = 40;

// A frame redraws only what changed, unless that is more than this many boxes or
// this share of the canvas.
const MAX_CHANGED_AREAS = 120;
const MAX_CHANGED_SHARE = 0.25;

export class SatelliteLayer extends Layer {
  // placedLabels(): the labels of the layer below ({ taken, drawn }), which the
  // satellites' labels keep clear of.
  constructor(canvas, pictures, placedLabels) {
    super(canvas);
    this.pictures = pictures;
    this.placedLabels = placedLabels;
    this.positions = null; // satellite positions of the last frame (unit disc)
    this.items = null; // what the canvas shows (see frameItems)
    this.drawnLabels = []; // every label on the chart after the last frame
    this.frames = 0;
    this.partialFrames = 0;
  }

  keyOf(scene) {
    return [scene.layout, scene.palette, scene.snapshot, this.placedLabels(), scene.satelliteDataAge, scene.highlight,
      scene.overhead];
  }

  invalidate() {
    super.invalidate();
    this.positions = null;
  }

  // Whether a frame with these positions ({ sat, x, y }, unit disc) would show
  // anything new: the scene changed, or a marker moved by minMoveDevicePx or more.
  needsFrame(scene, positions, minMoveDevicePx) {
    if (this.isDue(scene)) return true;
    const drawn = this.positions;
    if (!drawn || drawn.length !== positions.length) return true;
    const { dpr, radius } = scene.layout;
    const limit = (minMoveDevicePx / dpr / radius) ** 2;
    for (let i = 0; i < positions.length; i++) {
      const dx = positions[i].x - drawn[i].x;
      const dy = positions[i].y - drawn[i].y;
      if (dx * dx + dy * dy >= limit) return true;
    }
    return false;
  }

  // Draws the satellites at the given positions: only what changed when the scene
  // is the one of the last frame and `partial` is allowed, else the whole canvas.
  draw(scene, positions, partial) {
    const sameScene = !this.isDue(scene);
    this.markDrawn(scene);
    this.positions = positions.map((p) => ({ x: p.x, y: p.y }));
    this.frames += 1;
    const shown = scene.snapshot && scene.satelliteDataAge !== 'unusable';
    const items = shown ? this.frameItems(scene, positions) : [];
    const previous = this.items;
    this.items = items;
    const { ctx } = this;
    // Satellites from old element sets are drawn faint.
    const alpha = scene.satelliteDataAge === 'dim' ? DIM_SATELLITE_ALPHA : 1;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    const areas = partial && sameScene && previous ? this.changedAreas(previous, items) : null;
    if (areas === null) {
      ctx.clearRect(0, 0, this.canvas.width, this.canvas.height);
      drawItems(ctx, items, alpha);
      return;
    }
    this.partialFrames += 1;
    // One plain rectangle clip at a time (areas that touch are merged first, so
    // that nothing is drawn twice): within it, drawing comes out exactly as on the
    // whole canvas.
    for (const a of areas) {
      ctx.save();
      ctx.beginPath();
      ctx.rect(a.x, a.y, a.w, a.h);
      ctx.clip();
      ctx.clearRect(a.x, a.y, a.w, a.h);
      drawItems(ctx, items.filter((item) => overlaps(a, item.box)), alpha);
      ctx.restore();
    }
  }

  // What the canvas shows, in drawing order: satellite markers, the highlighted
  // ones, then the labels. Each item is a picture placed at whole device pixels.
  frameItems(scene, positions) {
    const { layout, highlight } = scene;
    const { dpr } = layout;
    const placed = positions.map((s) => ({ sat: s.sat, hi: isHighlighted(highlight, s.sat.name), ...toCanvas(layout, s) }));
    const size = satelliteMarkerSize(layout);
    const marker = (kind, sprite, s) => {
      const x = Math.round(s.x * dpr) - sprite.centre;
      const y = Math.round(s.y * dpr) - sprite.centre;
      const { width: w, height: h } = sprite.canvas;
      return { kind, image: sprite.canvas, key: `${kind} ${x} ${y}`, box: { x, y, w, h } };
    };
    const items = [];
    const plain = this.markerSprite(scene, size);
    for (const s of placed) if (!s.hi) items.push(marker('satellite', plain, s));
    const ringed = this.highlightSprite(scene, size);
    for (const s of placed) if (s.hi) items.push(marker('highlight', ringed, s));
    return items.concat(this.labels(scene, placed, size, ringed.reach));
  }

  // A satellite's marker: a filled diamond reaching size CSS pixels from its centre.
  markerSprite({ layout, palette }, size) {
    const color = palette.satellite;
    const { dpr } = layout;
    return this.pictures.sprite(`satellite ${color} ${size}`, size * dpr, (ctx, c) => {
      ctx.setTransform(dpr, 0, 0, dpr, c, c);
      ctx.fillStyle = color;
      ctx.beginPath();
      diamond(ctx, size);
      ctx.fill();
    });
  }

  // The highlighted satellite's marker: a larger diamond in a ring; while it can be
  // seen overhead, in a second, wider ring that draws the eye. reach: how far it
  // reaches from its centre, in CSS pixels.
  highlightSprite({ layout, palette, overhead }, size) {
    const color = palette.highlight;
    const { dpr } = layout;
    const rings = highlightRings(layout, overhead);
    const reach = highlightReach(layout, overhead);
    const sprite = this.pictures.sprite(`highlight ${color} ${size} ${rings.width} ${rings.radii.length}`, reach * dpr, (ctx, c) => {
      ctx.setTransform(dpr, 0, 0, dpr, c, c);
      ctx.fillStyle = color;
      ctx.strokeStyle = color;
      ctx.lineWidth = rings.width;
      ctx.beginPath();
      diamond(ctx, size * 1.4);
      ctx.fill();
      for (const r of rings.radii) {
        ctx.beginPath();
        ctx.arc(0, 0, r, 0, 2 * Math.PI);
        ctx.stroke();
      }
    });
    return { ...sprite, reach };
  }

  // The satellites' labels, around those of the layer below: the highlighted
  // satellite, the others from the highest down (at most a screenful).
  labels({ layout, palette }, placedSatellites, satSize, highlightReach) {
    const below = this.placedLabels();
    const placer = new LabelPlacer(layout.cssWidth, layout.cssHeight);
    placer.taken = [...below.taken];
    for (const s of placedSatellites) {
      const r = s.hi ? highlightReach : satSize;
      placer.block(s.x - r, s.y - r, 2 * r, 2 * r);
    }
    const drawn = [...below.drawn];
    this.drawnLabels = drawn;
    const put = labelWriter({ layout, pictures: this.pictures, placer, drawn, haloColor: palette.labelHalo });
    const satFont = labelFont(layout, 0.85, false);
    const highlightFont = labelFont(layout, 0.85, true);
    const ordered = [...placedSatellites].sort((a, b) => b.hi - a.hi || b.sat.altitude_deg - a.sat.altitude_deg);
    const items = [];
    let shown = 0;
    for (const s of ordered) {
      if (s.hi) {
        items.push(put(s.sat.name, s.x, s.y, highlightReach, highlightFont, palette.highlight, true));
      } else if (shown < MAX_SATELLITE_LABELS) {
        shown += 1;
        items.push(put(s.sat.name, s.x, s.y, satSize, satFont, palette.satelliteLabel));
      }
    }
    return items.filter((item) => item !== null);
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
    const { width, height } = this.canvas;
    let area = 0;
    for (const a of merged) area += a.w * a.h;
    return area > MAX_CHANGED_SHARE * width * height ? null : merged;
  }
}

// Whether a satellite of that name is the one picked out (highlight: part of its
// name, lower case; '' for none).
export const isHighlighted = (highlight, name) => highlight !== '' && name.toLowerCase().includes(highlight);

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

// A diamond reaching s from the origin.
function diamond(ctx, s) {
  ctx.moveTo(0, -s);
  ctx.lineTo(s, 0);
  ctx.lineTo(0, s);
  ctx.lineTo(-s, 0);
  ctx.closePath();
}
