// The bottom canvas: the sky disc with its grid and compass points, the
// constellation lines and the stars. It is drawn again only when the sky colour
// changes by a visible step, when other stars are listed (one rose or set, another
// observer, another strength by daylight), when the lines arrive, or when the sky
// has turned by half a device pixel at the rim since the lines and stars were drawn
// (every few snapshots: they are the costliest part of the sky). The disc with its
// grid and compass points is a picture drawn once for its colours: drawing the
// background copies it, then adds the lines and stars.

import { compassBoxes, labelFont, ringLabelBoxes, skyPoint } from './layout.js';
import { Layer } from './layer.js';
import { rgbText, skyColours, starAlpha, starDaylightFactor, starRadius } from './styles.js';
import { equatorialToHorizontal } from '../sky-math.js';

export class BackgroundLayer extends Layer {
  constructor(canvas, pictures) {
    super(canvas);
    this.pictures = pictures;
    this.disc = null; // the pre-drawn sky disc: { key, canvas }
    this.linesLstDeg = null; // sidereal time the drawn lines and stars are for
    this.segments = 0; // constellation line segments drawn
  }

  keyOf(scene) {
    const colours = skyColours(scene.snapshot ? scene.sun?.altitude_deg : undefined, scene.palette.night);
    return [scene.layout, scene.palette, colours.flat().join(','), scene.starsKey, scene.constellationLines];
  }

  invalidate() {
    super.invalidate();
    this.linesLstDeg = null;
    if (this.disc) this.disc.key = null;
  }

  // Whether it has been drawn at this size and in this mode (then a change of the
  // sky may wait for a frame of its own).
  drawnForLayout(scene) {
    return this.drawnFor !== null && this.drawnFor[0] === scene.layout && this.drawnFor[1] === scene.palette;
  }

  isDue(scene) {
    return super.isDue(scene) || this.turned(scene);
  }

  // Whether the sky has turned by half a device pixel at the rim since the lines
  // and stars were drawn.
  turned(scene) {
    const lst = scene.lstDeg;
    if (lst === null) return false;
    if (this.linesLstDeg === null) return true;
    const { radius, dpr } = scene.layout;
    const turnedDeg = Math.abs(lst - this.linesLstDeg);
    const halfPixelDeg = (0.5 / (radius * dpr)) * (180 / Math.PI);
    return Math.min(turnedDeg, 360 - turnedDeg) >= halfPixelDeg;
  }

  // Draws when due; returns whether it drew.
  draw(scene) {
    if (!this.isDue(scene)) return false;
    const key = this.keyOf(scene);
    const colours = skyColours(scene.snapshot ? scene.sun?.altitude_deg : undefined, scene.palette.night);
    const { ctx } = this;
    const { layout } = scene;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalCompositeOperation = 'copy';
    ctx.drawImage(this.discPicture(scene, key[2], colours), 0, 0);
    ctx.globalCompositeOperation = 'source-over';
    ctx.setTransform(layout.dpr, 0, 0, layout.dpr, 0, 0);
    if (scene.snapshot) {
      if (scene.constellationLines.length > 0) this.drawConstellations(scene);
      this.drawStars(scene);
      this.linesLstDeg = scene.lstDeg;
    }
    this.drawnFor = key;
    return true;
  }

  // The page colour with the sky disc, its grid and the compass points, in the given
  // colours, as a picture the size of the canvas; kept while the colours, the mode
  // and the size stay the same.
  discPicture(scene, coloursKey, colours) {
    const { layout, palette } = scene;
    const { width, height } = this.canvas;
    const key = `${coloursKey} ${palette.night} ${width}x${height} ${layout.dpr}`;
    if (this.disc?.key === key) return this.disc.canvas;
    const canvas = this.disc?.canvas ?? document.createElement('canvas');
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    const ctx = canvas.getContext('2d');
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, width, height);
    ctx.setTransform(layout.dpr, 0, 0, layout.dpr, 0, 0);
    ctx.fillStyle = palette.page;
    ctx.fillRect(0, 0, layout.cssWidth, layout.cssHeight);
    this.drawDisc(ctx, layout, palette, colours);
    this.disc = { key, canvas };
    return canvas;
  }

  drawDisc(ctx, layout, palette, [centre, rim]) {
    const { cx, cy, radius, unit } = layout;
    const gradient = ctx.createRadialGradient(cx, cy, 0, cx, cy, radius);
    gradient.addColorStop(0, rgbText(centre));
    gradient.addColorStop(1, rgbText(rim));
    ctx.fillStyle = gradient;
    ctx.beginPath();
    ctx.arc(cx, cy, radius, 0, 2 * Math.PI);
    ctx.fill();

    // Azimuth spokes every 45 degrees and the 30 and 60 degree altitude rings.
    ctx.strokeStyle = palette.ring;
    ctx.lineWidth = Math.max(1, unit * 0.8);
    ctx.setLineDash([unit * 4, unit * 5]);
    ctx.beginPath();
    for (let az = 0; az < 360; az += 45) {
      const p = skyPoint(layout, 0, az);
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

    ctx.font = labelFont(layout, 0.7, false).css;
    ctx.fillStyle = palette.ringLabel;
    ctx.textAlign = 'left';
    ctx.textBaseline = 'bottom';
    for (const box of ringLabelBoxes(layout)) ctx.fillText(box.text, box.x, box.y + box.h);

    ctx.strokeStyle = palette.rim;
    ctx.lineWidth = Math.max(1.5, unit * 1.6);
    ctx.beginPath();
    ctx.arc(cx, cy, radius, 0, 2 * Math.PI);
    ctx.stroke();

    // Compass points just outside the rim: N up, E left.
    ctx.textAlign = 'left';
    ctx.textBaseline = 'top';
    for (const box of compassBoxes(layout, (text, f) => this.pictures.textWidth(text, f))) {
      ctx.font = box.font.css;
      ctx.fillStyle = box.major ? palette.compass : palette.compassMinor;
      ctx.fillText(box.text, box.x, box.y);
    }
  }

  // Constellation lines, faint, placed for the snapshot's time and observer (the
  // J2000 directions are used as they are: precession since then moves them by
  // about a third of a degree). A segment with an end below the horizon is left out.
  drawConstellations(scene) {
    const { ctx } = this;
    const { layout, snapshot, lstDeg } = scene;
    ctx.strokeStyle = scene.palette.constellation;
    ctx.lineWidth = Math.max(1, layout.unit * 0.9);
    ctx.globalAlpha = Math.max(0.25, starDaylightFactor(scene.sun?.altitude_deg));
    ctx.beginPath();
    let segments = 0;
    for (const line of scene.constellationLines) {
      let previous = null;
      for (let i = 0; i < line.length; i += 2) {
        const h = equatorialToHorizontal(line[i], line[i + 1], snapshot.observer.latitude_deg, lstDeg);
        const point = h.altitude_deg >= 0 ? skyPoint(layout, h.altitude_deg, h.azimuth_deg) : null;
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
    this.segments = segments;
  }

  drawStars(scene) {
    const { ctx } = this;
    const { layout, palette } = scene;
    const { dpr, unit } = layout;
    // Stars are grouped by half magnitudes so that each group is one path and one
    // fill. Stars of a few device pixels are drawn as a small square, or as two
    // crossed bars (a rounded dot with a brighter core), which at that size look
    // like discs and cost far less to draw.
    const groups = new Map();
    for (const star of scene.snapshot.stars) {
      const key = Math.round(star.mag * 2) / 2;
      let group = groups.get(key);
      if (!group) groups.set(key, (group = []));
      group.push(star);
    }
    ctx.fillStyle = palette.star;
    const daylight = starDaylightFactor(scene.sun?.altitude_deg);
    for (const [mag, stars] of groups) {
      const r = starRadius(mag) * unit;
      ctx.globalAlpha = starAlpha(mag) * daylight;
      const rDevice = r * dpr;
      if (rDevice < 1.6) {
        const side = Math.max(1.2 / dpr, 2 * r);
        for (const star of stars) {
          const p = skyPoint(layout, star.altitude_deg, star.azimuth_deg);
          ctx.fillRect(p.x - side / 2, p.y - side / 2, side, side);
        }
        continue;
      }
      if (rDevice < 3.2) {
        const long = 2 * r;
        const short = 1.2 * r;
        for (const star of stars) {
          const p = skyPoint(layout, star.altitude_deg, star.azimuth_deg);
          ctx.fillRect(p.x - r, p.y - short / 2, long, short);
          ctx.fillRect(p.x - short / 2, p.y - r, short, long);
        }
        continue;
      }
      // Larger stars: copies of one disc drawn beforehand, placed at whole device
      // pixels (filling many round paths costs several times more).
      const sprite = this.pictures.sprite(`star ${palette.star} ${rDevice}`, rDevice, (sctx, c) => {
        sctx.fillStyle = palette.star;
        sctx.beginPath();
        sctx.arc(c, c, rDevice, 0, 2 * Math.PI);
        sctx.fill();
      });
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      for (const star of stars) {
        const p = skyPoint(layout, star.altitude_deg, star.azimuth_deg);
        ctx.drawImage(sprite.canvas, Math.round(p.x * dpr) - sprite.centre, Math.round(p.y * dpr) - sprite.centre);
      }
      ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    }
    ctx.globalAlpha = 1;
  }
}
