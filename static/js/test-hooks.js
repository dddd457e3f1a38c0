// Hooks for the browser tests, as window.kiosk: loaded by the page only when its
// address asks for them (?debug=1, see page-options.js), never on a kiosk.
//
// page: { acceptSnapshot(next), sun(), snapshot(), renderer, motion, canvases }.

import { sunAltAz } from './sky-math.js';
import { parseUtc } from './time-format.js';

export function installTestHooks(page) {
  const { renderer, motion, canvases } = page;
  window.kiosk = {
    // Handles a snapshot as if the stream had sent it.
    ingest(next) {
      page.acceptSnapshot(next);
    },
    // The Sun as the page places it (the snapshot's, or its own estimate).
    sun: () => page.sun(),
    sunEstimate: () => {
      const sky = page.snapshot();
      return sunAltAz(parseUtc(sky.timestamp_utc), sky.observer.latitude_deg, sky.observer.longitude_deg);
    },
    // How many constellation line segments the background holds.
    constellationSegments: () => renderer.constellationSegments(),
    // The labels drawn in the last frame: text, font size and box in CSS pixels.
    labels: () => renderer.drawnLabels(),
    // Each label picture held (all the labels drawn at this size) with the rows that
    // hold ink, and where the text's glyphs reach as the font measures them
    // (alphabetic baseline): device pixels from the picture's top.
    labelPictures: () => renderer.pictures.labelPictures().map((image) => inkedRows(image, renderer.layout.dpr)),
    // Each label on the chart: its box (CSS pixels) and the rows its picture's ink
    // covers where the picture is placed on the canvas, from its pixels.
    labelInk: () => renderer.labelItems().map((item) => {
      const rows = inkedRows(item.picture, renderer.layout.dpr);
      const { dpr } = renderer.layout;
      const { text, y, h } = item.label;
      return {
        text, boxTop: y, boxBottom: y + h, haloCss: rows.halo / dpr,
        inkTop: (item.box.y + rows.firstInked) / dpr, inkBottom: (item.box.y + rows.lastInked + 1) / dpr,
      };
    }),
    // The pass drawn on the chart: its bright visible part ({ altitude_deg,
    // azimuth_deg } points) and where its start is marked, in CSS pixels.
    passArc: () => renderer.passArcView(),
    // How many frames have been drawn since the page opened.
    frames: () => renderer.frameCounts().frames,
    // Glides the satellites towards the given snapshot, drawing a frame at each
    // fraction of the way as the page does (only what changed since the frame
    // before) and then the same frame from scratch. Returns for each frame whether
    // it was drawn in part and how many pixels of the top canvas differ between
    // the two ways (by more than `tolerance` in any channel).
    compareGlideFrames(next, fractions, tolerance) {
      page.acceptSnapshot(next);
      const overlay = canvases.overlay;
      const ctx = overlay.getContext('2d');
      const pixels = () => ctx.getImageData(0, 0, overlay.width, overlay.height).data;
      const at = (f) => motion.positionsAt(motion.timeAtFraction(f));
      renderer.draw(at(0));
      return fractions.map((f) => {
        const partsBefore = renderer.frameCounts().partialFrames;
        renderer.draw(at(f));
        const partial = renderer.frameCounts().partialFrames > partsBefore;
        const drawn = pixels();
        renderer.drawWholeFrame(at(f));
        const whole = pixels();
        let differing = 0;
        for (let i = 0; i < drawn.length; i++) {
          if (Math.abs(drawn[i] - whole[i]) > tolerance) {
            differing += 1;
            i += 3 - (i % 4); // one count per pixel
          }
        }
        return { fraction: f, partial, differing };
      });
    },
    // Redraws the given snapshot `repeats` times, as a new snapshot is drawn (the
    // static layer of the pass arc, bodies and their labels, then satellites and
    // labels; the background stays while the sky colour and stars do), as a new
    // snapshot after the sky has turned (the same, then in the next frame the
    // background with its lines and stars: `turnedBackground`), and from scratch
    // (all three canvases at once, as after a resize). Returns the times in
    // milliseconds, each including the wait for the pixels to be done.
    measureRedraw(next, repeats) {
      page.acceptSnapshot(next);
      const positions = motion.positionsAt(Infinity);
      const contexts = Object.values(canvases).map((c) => c.getContext('2d'));
      const time = (draw) => {
        const start = performance.now();
        draw();
        for (const ctx of contexts) ctx.getImageData(0, 0, 1, 1);
        return performance.now() - start;
      };
      // The same sky a minute on, when the sky has turned far enough for the lines
      // and stars to be redrawn on the background.
      const turned = { ...next, timestamp_utc: new Date(parseUtc(next.timestamp_utc) + 60_000).toISOString() };
      renderer.draw(positions);
      renderer.drawPendingBackground();
      const times = { snapshot: [], turned: [], turnedBackground: [], cold: [] };
      // (Each time a new snapshot object, as the stream delivers: the layers tell
      // snapshots apart by identity.)
      for (let i = 0; i < repeats; i++) {
        times.snapshot.push(time(() => {
          renderer.setSnapshot({ ...next });
          renderer.draw(positions);
        }));
        if (renderer.drawPendingBackground()) throw new Error('the same sky needs no new background');
        times.turned.push(time(() => {
          renderer.setSnapshot({ ...turned });
          renderer.draw(positions);
        }));
        times.turnedBackground.push(time(() => {
          if (!renderer.drawPendingBackground()) throw new Error('a turned sky leaves its background for later');
        }));
        times.cold.push(time(() => {
          renderer.setSnapshot({ ...next });
          renderer.redrawAll(positions);
        }));
      }
      return times;
    },
  };
}

// A label picture's inked rows against the font's measures (device pixels).
function inkedRows({ canvas, text, font, halo, originY }, dpr) {
  const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  const inked = [];
  for (let y = 0; y < canvas.height; y++) {
    for (let i = y * canvas.width * 4 + 3; i < (y + 1) * canvas.width * 4; i += 4) {
      if (data[i] > 0) {
        inked.push(y);
        break;
      }
    }
  }
  const ctx = document.createElement('canvas').getContext('2d');
  ctx.font = font.css;
  ctx.textBaseline = 'alphabetic';
  const m = ctx.measureText(text);
  return {
    text, px: font.px, height: canvas.height, firstInked: inked[0] ?? -1, lastInked: inked.at(-1) ?? -1,
    glyphTop: originY - m.actualBoundingBoxAscent * dpr, glyphBottom: originY + m.actualBoundingBoxDescent * dpr,
    fontAscent: m.fontBoundingBoxAscent * dpr, fontDescent: m.fontBoundingBoxDescent * dpr, halo: halo * dpr,
  };
}
