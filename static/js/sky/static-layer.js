// The middle canvas, drawn once per snapshot: the arc of the next visible pass,
// the Sun, Moon and planets, and the labels that stay put for a snapshot (the
// bodies, where to look for the pass, the brightest named stars). The labels it
// placed are kept (placed) for the top canvas, which adds the satellites' labels
// around them.

import { LabelPlacer } from '../label-placer.js';
import { drawItems, drawLeaders, labelWriter } from './label-items.js';
import {
  compassBoxes, highlightReach, labelFont, namedStarsToLabel, ringLabelBoxes, satelliteMarkerSize, skyPoint,
  starLabelCount,
} from './layout.js';
import { Layer } from './layer.js';
import { isHighlighted } from './satellite-layer.js';
import { bodyStyle, starRadius, tone } from './styles.js';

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

// Canvas position of where the pass arc's visible part starts (its rise when the
// visible part is not known).
export function passArcStart(layout, arc) {
  const first = arc.visibleTrack?.[0] ?? arc.track[0];
  return skyPoint(layout, first.altitude_deg, first.azimuth_deg);
}

// The radius of the ring where the pass arc's visible part starts.
const passArcStartRadius = (layout) => 4 * layout.unit + 2;

// How far from its centre a body's symbol reaches, with the ring around a planet
// (Saturn's reaches twice its radius), in CSS pixels: labels keep clear of it.
function bodyReach(layout, name) {
  const r = bodyStyle(name).size * layout.unit * 1.4;
  return name === 'Saturn' ? 2 * r + layout.unit : r + 3 * layout.unit;
}

export class StaticLayer extends Layer {
  constructor(canvas, pictures) {
    super(canvas);
    this.pictures = pictures;
    this.placed = { taken: [], drawn: [], items: [] }; // the labels' boxes and items, for the top canvas
  }

  keyOf(scene) {
    return [scene.layout, scene.palette, scene.snapshot, scene.sun, scene.passArc, scene.highlight, scene.overhead];
  }

  draw(scene) {
    this.clear(scene.layout);
    this.markDrawn(scene);
    if (!scene.snapshot) {
      // The empty sky while waiting for the first one.
      this.placed = { taken: [], drawn: [], items: [] };
      return;
    }
    this.drawPassArc(scene);
    this.drawBodies(scene);
    this.drawLabels(scene);
  }

  // The track of the next pass as a dashed line, its visible part over it as a
  // bright solid one, with a ring where that part starts.
  drawPassArc({ layout, palette, passArc }) {
    const track = passArc?.track;
    if (!track || track.length < 2) return;
    const { ctx } = this;
    const { unit } = layout;
    const line = (points) => {
      ctx.beginPath();
      points.forEach((point, i) => {
        const p = skyPoint(layout, point.altitude_deg, point.azimuth_deg);
        if (i === 0) ctx.moveTo(p.x, p.y);
        else ctx.lineTo(p.x, p.y);
      });
      ctx.stroke();
    };
    ctx.strokeStyle = palette.passArc;
    ctx.lineWidth = Math.max(1.5, unit * 1.4);
    ctx.setLineDash([unit * 6, unit * 4]);
    line(track);
    ctx.setLineDash([]);
    const seen = passArc.visibleTrack;
    if (seen?.length >= 2) {
      ctx.strokeStyle = palette.highlight;
      ctx.lineWidth = Math.max(3, unit * 3);
      ctx.lineCap = 'round';
      line(seen);
      ctx.lineCap = 'butt';
    }
    const start = passArcStart(layout, passArc);
    ctx.strokeStyle = palette.highlight;
    ctx.lineWidth = Math.max(2, unit * 2);
    ctx.beginPath();
    ctx.arc(start.x, start.y, passArcStartRadius(layout), 0, 2 * Math.PI);
    ctx.stroke();
  }

  drawBodies({ layout, palette, snapshot, sun }) {
    const { ctx } = this;
    const { unit } = layout;
    for (const body of snapshot.celestials) {
      const style = bodyStyle(body.body);
      const p = skyPoint(layout, body.altitude_deg, body.azimuth_deg);
      const r = style.size * unit * 1.4;
      ctx.globalAlpha = body.altitude_deg < 0 ? 0.6 : 1;
      if (body.body === 'Sun') {
        const glow = ctx.createRadialGradient(p.x, p.y, r * 0.8, p.x, p.y, r * 2.6);
        glow.addColorStop(0, tone(palette, 'rgba(255, 213, 74, 0.45)'));
        glow.addColorStop(1, tone(palette, 'rgba(255, 213, 74, 0)'));
        ctx.fillStyle = glow;
        ctx.beginPath();
        ctx.arc(p.x, p.y, r * 2.6, 0, 2 * Math.PI);
        ctx.fill();
      }
      ctx.fillStyle = tone(palette, style.color);
      ctx.beginPath();
      ctx.arc(p.x, p.y, r, 0, 2 * Math.PI);
      ctx.fill();
      if (body.body === 'Moon') {
        if (sun) this.drawMoonShadow(layout, palette, body, sun, p, r);
      } else if (body.body === 'Saturn') {
        ctx.strokeStyle = tone(palette, style.color);
        ctx.lineWidth = Math.max(1, unit);
        ctx.beginPath();
        ctx.ellipse(p.x, p.y, r * 2, r * 0.7, -0.35, 0, 2 * Math.PI);
        ctx.stroke();
      } else if (body.body !== 'Sun') {
        // Planets carry a thin ring that sets them apart from stars.
        ctx.strokeStyle = tone(palette, style.color);
        ctx.lineWidth = Math.max(1, unit * 0.8);
        ctx.beginPath();
        ctx.arc(p.x, p.y, r + 3 * unit, 0, 2 * Math.PI);
        ctx.stroke();
      }
    }
    ctx.globalAlpha = 1;
  }

  // The Moon's unlit part: the phase from the Sun-Moon angle, the lit limb turned
  // towards the Sun as it stands on the chart. A faint rim keeps the whole disc in
  // view, so that a crescent on a dark sky still reads as part of a Moon.
  drawMoonShadow(layout, palette, moon, sun, p, r) {
    const { ctx } = this;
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
    const qp = skyPoint(layout, Math.max(qAltAz.altitude_deg, moon.altitude_deg < 0 ? -90 : -1), qAltAz.azimuth_deg);
    const angle = Math.atan2(qp.y - p.y, qp.x - p.x);
    ctx.save();
    ctx.translate(p.x, p.y);
    ctx.rotate(angle);
    // Dark part: the disc less the lit half and the lit lune.
    ctx.fillStyle = palette.moonShadow;
    ctx.beginPath();
    ctx.arc(0, 0, r, Math.PI / 2, (3 * Math.PI) / 2); // the half away from the Sun
    const rx = r * Math.abs(1 - 2 * litFraction);
    // Gibbous: the terminator bulges away from the Sun; crescent: towards it.
    if (litFraction > 0.5) ctx.ellipse(0, 0, rx, r, 0, -Math.PI / 2, -(3 * Math.PI) / 2, true);
    else ctx.ellipse(0, 0, rx, r, 0, -Math.PI / 2, Math.PI / 2, false);
    ctx.fill();
    ctx.strokeStyle = palette.moonRim;
    ctx.lineWidth = Math.max(1, layout.unit * 0.8);
    ctx.beginPath();
    ctx.arc(0, 0, r, 0, 2 * Math.PI);
    ctx.stroke();
    ctx.restore();
  }

  // Labels in order of importance, each dropped when it would overlap a marker or
  // one placed before it: the Sun, Moon and planets, where to look for the next
  // pass, the brightest named stars. Each label carries a dark halo, so that it
  // reads over lines and stars.
  drawLabels(scene) {
    const { layout, palette, snapshot, passArc, sun } = scene;
    const { unit } = layout;
    const placer = new LabelPlacer(layout.cssWidth, layout.cssHeight);
    const textWidth = (text, f) => this.pictures.textWidth(text, f);
    const fixed = [...ringLabelBoxes(layout), ...compassBoxes(layout, textWidth)];
    for (const box of fixed) placer.block(box.x, box.y, box.w, box.h);
    const bodies = snapshot.celestials.map((body) => ({
      text: body.body, p: skyPoint(layout, body.altitude_deg, body.azimuth_deg), r: bodyReach(layout, body.body),
    }));
    const stars = namedStarsToLabel(snapshot.stars, starLabelCount(layout, sun?.altitude_deg)).map((star) => ({
      text: star.name, p: skyPoint(layout, star.altitude_deg, star.azimuth_deg), r: starRadius(star.mag) * unit,
    }));
    // Markers first, so that no label covers one (the satellites where this
    // snapshot has them; they move on only a few pixels before the next).
    for (const { p, r } of [...bodies, ...stars]) placer.block(p.x - r, p.y - r, 2 * r, 2 * r);
    const arcStart = passArc?.track?.length ? passArcStart(layout, passArc) : null;
    if (arcStart) {
      const r = passArcStartRadius(layout) + unit * 2;
      placer.block(arcStart.x - r, arcStart.y - r, 2 * r, 2 * r);
    }
    const plainR = satelliteMarkerSize(layout);
    const ringedR = highlightReach(layout, scene.overhead);
    for (const sat of snapshot.satellites) {
      const p = skyPoint(layout, sat.altitude_deg, sat.azimuth_deg);
      const satR = isHighlighted(scene.highlight, sat.name) ? ringedR : plainR;
      placer.block(p.x - satR, p.y - satR, 2 * satR, 2 * satR);
    }
    const drawn = fixed.map((b) => ({ text: b.text, px: b.font?.px ?? b.h, x: b.x, y: b.y, w: b.w, h: b.h }));
    const put = labelWriter({ layout, pictures: this.pictures, placer, drawn, haloColor: palette.labelHalo });
    const items = [];
    const bodyFont = labelFont(layout, 1, true);
    for (const { text, p, r } of bodies) items.push(put(text, p.x, p.y, r, bodyFont, palette.bodyLabel, true));
    // (Once the pass can be seen, the banner says where to look instead.)
    if (arcStart && !scene.overhead) {
      const r = passArcStartRadius(layout) + unit * 2;
      items.push(put(passArc.label, arcStart.x, arcStart.y, r, labelFont(layout, 0.85, true), palette.highlight, true));
    }
    const starFont = labelFont(layout, 0.8, false);
    for (const { text, p, r } of stars) items.push(put(text, p.x, p.y, r, starFont, palette.starLabel));
    const placed = items.filter((item) => item !== null);
    drawLeaders(this.ctx, placed, layout);
    drawItems(this.ctx, placed);
    this.placed = { taken: placer.taken, drawn, items: placed };
  }
}
