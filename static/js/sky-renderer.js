// Draws one sky snapshot on three stacked canvases, each a layer of its own that
// knows what it was drawn for (see sky/layer.js):
//   background (sky/background-layer.js): the disc, grid, compass points,
//     constellation lines and stars; it changes only with the size, the sky colour,
//     the stars listed, or when the sky has visibly turned;
//   static (sky/static-layer.js): the arc of the next pass, the Sun, Moon and
//     planets and their labels, drawn once per snapshot;
//   satellites (sky/satellite-layer.js): the satellites and their labels, redrawn
//     only when a marker has visibly moved, and then only where something changed.
// The renderer holds the scene (what to show: the snapshot, the mode, the pass arc,
// ...) and tells each layer to draw it; a setter only changes the scene, and a
// layer whose part of the scene changed draws at the next draw(). Nothing is drawn
// until draw() is called.

import { sameSize, skyLayout, starLabelCount } from './sky/layout.js';
import { PictureCache } from './sky/picture-cache.js';
import { BackgroundLayer } from './sky/background-layer.js';
import { StaticLayer, passArcStart } from './sky/static-layer.js';
import { SatelliteLayer } from './sky/satellite-layer.js';
import { palette, starDaylightFactor } from './sky/styles.js';
import { localSiderealDeg } from './sky-math.js';
import { parseUtc } from './time-format.js';

export class SkyRenderer {
  // canvases: { background, stars, overlay }, stacked in this order, same size.
  constructor(canvases) {
    this.canvases = canvases;
    this.pictures = new PictureCache();
    this.background = new BackgroundLayer(canvases.background, this.pictures);
    this.static = new StaticLayer(canvases.stars, this.pictures);
    this.satellites = new SatelliteLayer(canvases.overlay, this.pictures, () => this.static.placed);
    this.scene = {
      layout: skyLayout(1, 1, 1),
      palette: palette(false),
      snapshot: null,
      sun: null,
      starsKey: '',
      lstDeg: null,
      constellationLines: [],
      passArc: null,
      highlight: '',
      satelliteDataAge: 'fresh', // 'dim': satellites drawn faint; 'unusable': not drawn
      overhead: false,
    };
    this.backgroundWaits = false; // the background waits for a frame of its own
  }

  get layout() {
    return this.scene.layout;
  }

  // Sets the drawing size in CSS pixels and the device pixel ratio; returns true
  // when anything changed (the caller then draws a frame).
  resize(cssWidth, cssHeight, dpr) {
    if (sameSize(this.scene.layout, cssWidth, cssHeight, dpr)) return false;
    const layout = skyLayout(cssWidth, cssHeight, dpr);
    for (const c of Object.values(this.canvases)) {
      c.width = layout.deviceWidth;
      c.height = layout.deviceHeight;
      c.style.width = `${layout.cssWidth}px`;
      c.style.height = `${layout.cssHeight}px`;
    }
    this.pictures.reset(dpr);
    this.invalidate();
    this.update({ layout });
    return true;
  }

  update(changes) {
    this.scene = { ...this.scene, ...changes };
  }

  // Every layer drawn from scratch at the next draw().
  invalidate() {
    this.background.invalidate();
    this.static.invalidate();
    this.satellites.invalidate();
  }

  // Sets the name (lower case) of the satellite to pick out, the one whose passes
  // the page shows.
  setHighlight(text) {
    this.update({ highlight: (text || '').toLowerCase() });
  }

  // Night mode: everything in dim reds on black, which keeps the eyes dark-adapted.
  setNight(on) {
    if (on !== this.scene.palette.night) this.update({ palette: palette(on) });
  }

  // How old the element sets are (see satelliteDataHealth): old ones make the
  // satellites faint, ones too old to trust leave them off the sky.
  setSatelliteDataAge(age) {
    this.update({ satelliteDataAge: age });
  }

  // While the highlighted satellite can be seen overhead, its marker draws the eye.
  setOverhead(on) {
    this.update({ overhead: on });
  }

  // sun: where the Sun stands ({ altitude_deg, azimuth_deg }), listed in the
  // snapshot or not.
  setSnapshot(snapshot, sun) {
    const theSun = sun ?? snapshot.celestials.find((c) => c.body === 'Sun') ?? null;
    const { stars, observer } = snapshot;
    this.update({
      snapshot,
      sun: theSun,
      // What the drawn stars depend on besides the turning of the sky: the stars
      // listed, the observer and the daylight.
      starsKey: [observer.latitude_deg, observer.longitude_deg, starDaylightFactor(theSun?.altitude_deg).toFixed(3),
        stars.map((star) => star.hip ?? star.name).join(' ')].join(','),
      lstDeg: localSiderealDeg(parseUtc(snapshot.timestamp_utc), observer.longitude_deg),
    });
  }

  // Constellation stick figures: lines of [ra, dec, ra, dec, ...] in degrees (J2000).
  setConstellationLines(lines) {
    this.update({ constellationLines: lines });
  }

  // The next pass of the highlighted satellite that one can see ({ track,
  // visibleTrack, label }): drawn as its arc, the visible part bright, with the
  // label where that part starts; null for none.
  setPassArc(arc) {
    this.update({ passArc: arc });
  }

  // Whether a frame with these satellite positions ({sat, x, y}, unit disc) would
  // show anything new: a new scene, or a marker moved by at least minMoveDevicePx
  // device pixels since the last frame.
  needsFrame(positions, minMoveDevicePx) {
    const { scene } = this;
    return this.static.isDue(scene) || this.background.isDue(scene)
      || this.satellites.needsFrame(scene, positions, minMoveDevicePx);
  }

  // Draws what has changed: the static layer when due, then the top canvas with the
  // satellites at the given positions. The background follows in a frame of its own
  // (drawPendingBackground) when it has already been drawn for this size and mode:
  // its lines and stars are the costliest part of the sky, and drawn one frame
  // later, half a device pixel away from where they were, nobody sees the difference.
  draw(positions) {
    const { scene } = this;
    if (this.background.isDue(scene)) {
      if (this.background.drawnForLayout(scene)) this.backgroundWaits = true;
      else this.background.draw(scene);
    }
    if (this.static.isDue(scene)) this.static.draw(scene);
    this.satellites.draw(scene, positions, true);
  }

  // Whether the background waits for a frame of its own.
  get backgroundPending() {
    return this.backgroundWaits;
  }

  // Draws the background when a draw has left it for later; returns whether
  // anything had changed on it.
  drawPendingBackground() {
    if (!this.backgroundWaits) return false;
    this.backgroundWaits = false;
    return this.background.draw(this.scene);
  }

  // Draws all three canvases from scratch (for measurements and tests).
  redrawAll(positions) {
    this.invalidate();
    this.draw(positions);
  }

  // ---- what the chart shows, for the page's list of objects and for tests ----

  // The named stars the chart labels now.
  starLabelCount() {
    return starLabelCount(this.scene.layout, this.scene.sun?.altitude_deg);
  }

  // Every label on the chart after the last frame: text, font size and box in CSS pixels.
  drawnLabels() {
    return this.satellites.drawnLabels;
  }

  // The pass drawn on the chart and where its start is marked (CSS pixels), or null.
  passArcView() {
    const arc = this.scene.passArc;
    return arc && { visibleTrack: arc.visibleTrack, start: passArcStart(this.scene.layout, arc) };
  }

  // The label items of the last frame, on both canvases (see sky/label-items.js).
  labelItems() {
    return [...this.static.placed.items, ...(this.satellites.items ?? []).filter((item) => item.kind === 'label')];
  }

  // Frames drawn on the top canvas, and how many of them only in part.
  frameCounts() {
    return { frames: this.satellites.frames, partialFrames: this.satellites.partialFrames };
  }

  constellationSegments() {
    return this.background.segments;
  }

  // Draws the top canvas whole, as if nothing had been drawn before.
  drawWholeFrame(positions) {
    this.satellites.draw(this.scene, positions, false);
  }
}
