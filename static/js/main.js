// The kiosk page: wires the live sky feed, the sky drawing, the header texts and
// the passes panel together.

import { readPageOptions } from './page-options.js';
import { SkyFeed } from './sky-feed.js';
import { SkyRenderer, namedStarsToLabel } from './sky-renderer.js';
import { SatelliteMotion } from './satellite-motion.js';
import { PassesPanel } from './passes-panel.js';
import { compassPoint } from './projection.js';
import {
  formatLocalDate, formatLocalTime, formatUtcDate, formatUtcTime, localZoneName, parseUtc,
} from './time-format.js';

const FRAME_MS = 1000 / 30; // satellites glide at up to 30 frames a second

const options = readPageOptions(window.location.search);
const $ = (id) => document.getElementById(id);
const el = {
  sky: $('sky'),
  canvases: { background: $('sky-background'), stars: $('sky-stars'), overlay: $('sky-canvas') },
  objects: $('sky-objects'),
  observerName: $('observer-name'),
  observerPlace: $('observer-place'),
  localTime: $('local-time'),
  localZone: $('local-zone'),
  localDate: $('local-date'),
  utcTime: $('utc-time'),
  tleCount: $('tle-count'),
  status: $('status'),
  waitingDetail: $('waiting-detail'),
};

const renderer = new SkyRenderer(el.canvases);
renderer.setHighlight(options.satellite);
const motion = new SatelliteMotion();

let snapshot = null;
let snapshotTimeMs = 0; // the snapshot's own time
let snapshotArrivalMs = 0; // when it arrived, on the page's monotonic clock
let feedState = 'waiting';
let events = 0;

// The current time as the server's clock has it: the time of the latest snapshot
// plus the time since it arrived. The page and the server normally share one
// clock; following the server's keeps countdowns right when they do not.
function serverNow() {
  return snapshot ? snapshotTimeMs + (performance.now() - snapshotArrivalMs) : Date.now();
}

// ---- drawing ----

let frameRequested = false;
let lastFrameMs = -Infinity;

function requestFrame() {
  if (frameRequested) return;
  frameRequested = true;
  requestAnimationFrame(frame);
}

function frame(t) {
  frameRequested = false;
  const now = performance.now();
  if (t - lastFrameMs < FRAME_MS - 2) {
    requestFrame();
    return;
  }
  lastFrameMs = t;
  renderer.drawFrame(motion.positionsAt(now));
  if (motion.isMoving(now)) requestFrame();
}

function fitCanvas() {
  const box = el.sky.getBoundingClientRect();
  if (renderer.resize(box.width, box.height, window.devicePixelRatio || 1)) requestFrame();
}

// ---- texts ----

function showSnapshotTexts() {
  const observer = snapshot.observer;
  el.observerName.textContent = observer.name;
  document.title = `Sky over ${observer.name}`;
  const lat = observer.latitude_deg;
  const lon = observer.longitude_deg;
  el.observerPlace.textContent =
    `${Math.abs(lat).toFixed(2)}° ${lat >= 0 ? 'N' : 'S'}  ${Math.abs(lon).toFixed(2)}° ${lon >= 0 ? 'E' : 'W'}`;
  const when = new Date(snapshotTimeMs);
  el.localTime.textContent = formatLocalTime(when);
  el.localTime.dateTime = snapshot.timestamp_utc;
  el.localZone.textContent = localZoneName(when);
  el.localDate.textContent = formatLocalDate(when);
  // The UTC date only when it is not the local one.
  const utcDate = when.getUTCDate() === when.getDate() ? '' : `${formatUtcDate(when)} `;
  el.utcTime.textContent = `${utcDate}${formatUtcTime(when)}`;
  el.utcTime.dateTime = snapshot.timestamp_utc;
  el.tleCount.textContent =
    `${snapshot.tle_count} satellites tracked · ${snapshot.satellites.length} up`;
  el.tleCount.dataset.tleCount = String(snapshot.tle_count);
}

// The named objects of the sky as a list beside the canvas, for screen readers
// (and for the browser tests, which cannot read text off a canvas).
function listObjects() {
  const item = (kind, name, alt, az) => {
    const li = document.createElement('li');
    li.dataset.kind = kind;
    li.dataset.name = name;
    li.textContent = `${name}: altitude ${Math.round(alt)}°, ${compassPoint(az)}`;
    return li;
  };
  el.objects.replaceChildren(
    ...snapshot.celestials.map((c) => item('body', c.body, c.altitude_deg, c.azimuth_deg)),
    ...snapshot.satellites.map((s) => item('satellite', s.name, s.altitude_deg, s.azimuth_deg)),
    ...namedStarsToLabel(snapshot.stars, renderer.starLabelCount())
      .map((s) => item('star', s.name, s.altitude_deg, s.azimuth_deg)),
  );
}

function showState(state, detail) {
  feedState = state;
  document.body.dataset.state = state;
  el.waitingDetail.textContent = detail;
  showStatus();
}

function showStatus() {
  if (feedState === 'waiting') el.status.textContent = 'Waiting';
  else if (feedState === 'live') el.status.textContent = 'Live';
  else el.status.textContent = `Reconnecting · sky of ${formatLocalTime(new Date(snapshotTimeMs))}`;
}

// ---- feed ----

function acceptSnapshot(next, origin) {
  snapshot = next;
  snapshotTimeMs = parseUtc(next.timestamp_utc);
  snapshotArrivalMs = performance.now();
  if (origin !== 'fetch') {
    events += 1;
    document.body.dataset.skyEvents = String(events);
  }
  motion.update(next.satellites, snapshotArrivalMs);
  renderer.setSnapshot(next);
  showSnapshotTexts();
  listObjects();
  showStatus();
  requestFrame();
}

const feed = new SkyFeed({
  snapshotUrl: '/api/v1/sky',
  streamUrl: '/api/v1/sky/stream',
  onSnapshot: acceptSnapshot,
  onState: showState,
});

const passes = new PassesPanel({
  elements: {
    root: $('passes'),
    title: $('passes-title'),
    countdown: $('passes-countdown'),
    list: $('passes-list'),
    note: $('passes-note'),
  },
  satellite: options.satellite,
  minAltitudeDeg: options.minAltitudeDeg,
  days: options.days,
  now: serverNow,
});

new ResizeObserver(fitCanvas).observe(el.sky);
window.addEventListener('resize', fitCanvas);
fitCanvas();
feed.start();
passes.start();

// ---- hooks for the browser tests (only with ?debug=1) ----

if (options.debug) {
  window.kiosk = {
    // Handles a snapshot as if the stream had sent it.
    ingest(next) {
      acceptSnapshot(next, 'test');
    },
    // Redraws the given snapshot `repeats` times, as a new snapshot is drawn (stars,
    // bodies, satellites and labels; the background stays while the sky colour does)
    // and from scratch (all three canvases, as after a resize). Returns the times in
    // milliseconds, each including the wait for the pixels to be done.
    measureRedraw(next, repeats) {
      acceptSnapshot(next, 'test');
      const positions = motion.positionsAt(Infinity);
      const contexts = Object.values(el.canvases).map((c) => c.getContext('2d'));
      const time = (draw) => {
        const start = performance.now();
        draw();
        for (const ctx of contexts) ctx.getImageData(0, 0, 1, 1);
        return performance.now() - start;
      };
      const times = { snapshot: [], cold: [] };
      for (let i = 0; i < repeats; i++) {
        times.snapshot.push(time(() => {
          renderer.setSnapshot(next);
          renderer.drawFrame(positions);
        }));
        times.cold.push(time(() => renderer.redrawAll(positions)));
      }
      return times;
    },
  };
}
