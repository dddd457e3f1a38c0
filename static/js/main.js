// The kiosk page: wires the live sky feed, the page clock, the server's status, the
// sky drawing, the header texts and the passes panel together.

import { readPageOptions } from './page-options.js';
import { SkyFeed } from './sky-feed.js';
import { SkyRenderer } from './sky-renderer.js';
import { namedStarsToLabel } from './sky/layout.js';
import { SatelliteMotion } from './satellite-motion.js';
import { PassesPanel } from './passes-panel.js';
import { TonightCard } from './tonight-card.js';
import { PageClock } from './page-clock.js';
import { DARK_SKY_SUN_ALT_DEG } from './dark-sky.js';
import { PacedTask } from './paced-task.js';
import { satelliteDataHealth } from './data-health.js';
import { compassPoint } from './projection.js';
import { sunAltAz } from './sky-math.js';
import {
  formatLocalDate, formatLocalTime, formatLocalWhen, formatUtcDate, formatUtcTime, localZoneName, parseUtc,
  setTimeZone, timeZoneName, utcDayDiffers,
} from './time-format.js';

// Satellites glide at most this many frames a second, and a frame is drawn only
// when a marker has moved by half a device pixel or more. On a 1080p screen a
// satellite overhead moves about 5 pixels a second, most far less: at three frames
// a second a step is rarely over a pixel or two, and each frame saved is worth about
// a percent of a core to the browser.
const MAX_FRAMES_PER_S = 3;
const MIN_MOVE_DEVICE_PX = 0.5;
const STATUS_REFRESH_MS = 60_000;
const STATUS_PACING = { minIntervalMs: 10_000, backoffMinMs: 5_000, backoffMaxMs: 5 * 60_000 };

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

if (options.timeZone !== '') setTimeZone(options.timeZone);

const renderer = new SkyRenderer(el.canvases);
renderer.setHighlight(options.satellite);

const motion = new SatelliteMotion();
const clock = new PageClock();

let snapshot = null;
let feedState = 'waiting';
let health = { amber: false, text: '', noData: false, age: 'fresh', ageDays: 0, source: '' };
let events = 0;

// Night mode: always (night=1), or while the sky is dark (night=auto).
function applyNightMode() {
  let on = options.night === 'on';
  if (options.night === 'auto' && snapshot) on = sunOf(snapshot).altitude_deg < DARK_SKY_SUN_ALT_DEG;
  document.body.dataset.night = on ? '1' : '0';
  renderer.setNight(on);
}

// The Sun: from the snapshot when it lists it (near or above the horizon), else
// worked out for the snapshot's time and place.
function sunOf(sky) {
  const listed = sky.celestials.find((c) => c.body === 'Sun');
  if (listed) return listed;
  return sunAltAz(parseUtc(sky.timestamp_utc), sky.observer.latitude_deg, sky.observer.longitude_deg);
}

// The page clock in ms since the epoch, or null before the first snapshot.
const pageNow = () => clock.at(performance.now());

// ---- drawing ----

let frameRequested = false;
let frameTimer = null;
let lastFrameMs = -Infinity;

// Draws on the next animation frame, but no sooner than the frame rate allows and
// never while the page is hidden (it is drawn again when it is shown). Once the page
// has a clock, glide frames fall on the thirds of a second of that clock. The header
// clock changes on its whole seconds (see scheduleTick), so a new second and a glide
// step share one frame of the browser, whose cost hardly depends on how much it shows.
function requestFrame() {
  if (frameRequested || frameTimer !== null || document.hidden) return;
  const now = performance.now();
  const slotMs = 1000 / MAX_FRAMES_PER_S;
  const wait = msToPageClockMultiple(slotMs, now) ?? lastFrameMs + slotMs - now;
  if (wait > 4) {
    frameTimer = setTimeout(() => {
      frameTimer = null;
      animationFrame();
    }, wait);
    return;
  }
  animationFrame();
}

// Draws in the next animation frame whatever the frame rate, for a new snapshot: it is
// then drawn in the frame that shows its texts.
function requestFrameNow() {
  if (frameRequested || document.hidden) return;
  clearTimeout(frameTimer);
  frameTimer = null;
  animationFrame();
}

function animationFrame() {
  frameRequested = true;
  requestAnimationFrame(frame);
}

// Milliseconds from performance.now() `now` until the page clock next reaches a
// multiple of periodMs, and 5 more to be past it; null before the page has a clock.
// The glide frames and the clock's ticks are both timed by it, so that they coincide.
function msToPageClockMultiple(periodMs, now) {
  const pageMs = clock.at(now);
  if (pageMs === null) return null;
  return (periodMs - (pageMs % periodMs)) / clock.rateAt(now) + 5;
}

function frame() {
  frameRequested = false;
  if (document.hidden) return;
  const now = performance.now();
  // The background a snapshot left for later, in the frame after its own.
  renderer.drawPendingBackground();
  const positions = motion.positionsAt(now);
  if (renderer.needsFrame(positions, MIN_MOVE_DEVICE_PX)) {
    lastFrameMs = now;
    renderer.draw(positions);
  }
  if (motion.isMoving(now) || renderer.backgroundPending) requestFrame();
}

function fitCanvas() {
  const box = el.sky.getBoundingClientRect();
  if (renderer.resize(box.width, box.height, window.devicePixelRatio || 1)) requestFrame();
}

document.addEventListener('visibilitychange', () => {
  if (!document.hidden) requestFrame();
});

// ---- texts ----

function showSnapshotTexts() {
  const observer = snapshot.observer;
  el.observerName.textContent = observer.name;
  el.observerName.classList.toggle('long', observer.name.length > 18);
  document.title = `Sky over ${observer.name}`;
  const lat = observer.latitude_deg;
  const lon = observer.longitude_deg;
  el.observerPlace.textContent =
    `${Math.abs(lat).toFixed(2)}° ${lat >= 0 ? 'N' : 'S'}  ${Math.abs(lon).toFixed(2)}° ${lon >= 0 ? 'E' : 'W'}`;
  el.tleCount.textContent =
    `${snapshot.tle_count} satellites tracked · ${snapshot.satellites.length} up`.replaceAll(/(?<! ·) (?!·)/g, '\u00a0');
  el.tleCount.dataset.tleCount = String(snapshot.tle_count);
}

// The header clock, from the page clock: it keeps running when snapshots stop.
function showClock(nowMs) {
  const when = new Date(nowMs);
  const iso = isoSeconds(nowMs);
  el.localTime.textContent = formatLocalTime(when);
  el.localTime.dateTime = iso;
  el.localZone.textContent = localZoneName(when);
  el.localZone.title = timeZoneName();
  el.localDate.textContent = formatLocalDate(when);
  // The UTC date only when it is not the local one.
  el.utcTime.textContent = `${utcDayDiffers(when) ? `${formatUtcDate(when)} ` : ''}${formatUtcTime(when)}`;
  el.utcTime.dateTime = iso;
}

const isoSeconds = (ms) => new Date(ms).toISOString().replace(/\.\d{3}Z$/, 'Z');

// Once a second, on the second of the page clock.
let tickTimer = null;

function tick() {
  const now = pageNow();
  if (now !== null) showClock(Math.floor(now / 1000) * 1000);
  passes.tick();
  const listed = (passes.status === 'ok' || passes.status === 'ok-old') && !passes.withheld();
  tonight.setNextPass(listed ? passes.name : null, listed ? passes.nextPart ?? null : null);
  tonight.tick();
  scheduleTick();
}

// Plans the next tick for the next second of the page clock (again after each
// snapshot, which may have moved the clock).
function scheduleTick() {
  clearTimeout(tickTimer);
  tickTimer = setTimeout(tick, msToPageClockMultiple(1000, performance.now()) ?? 1000);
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
  el.objects.dataset.snapshotUtc = snapshot.timestamp_utc;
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
  if (state === 'live') statusTask.schedule(0); // back after an outage: how is the data now?
}

// The badge: the connection first, then what the status says of the satellite data.
function showStatus() {
  let text;
  if (feedState === 'waiting') text = 'Waiting';
  else if (feedState === 'stale') text = `Reconnecting · sky of ${formatLocalTime(new Date(snapshotTimeMs))}`;
  else text = health.amber ? capitalise(health.text) : 'Live';
  el.status.textContent = text;
  document.body.dataset.health = health.amber ? 'amber' : 'ok';
}

const capitalise = (text) => text.charAt(0).toUpperCase() + text.slice(1);

// ---- feed ----

let snapshotTimeMs = 0;

function acceptSnapshot(next, origin) {
  snapshot = next;
  snapshotTimeMs = parseUtc(next.timestamp_utc);
  const arrival = performance.now();
  const hadClock = clock.hasTime();
  clock.sync(snapshotTimeMs, arrival);
  if (origin !== 'fetch') {
    events += 1;
    document.body.dataset.skyEvents = String(events);
  }
  motion.update(next.satellites, arrival);
  passes.setSatellitesUp(next.satellites);
  renderer.setSnapshot(next, sunOf(next));
  applyNightMode();
  showSnapshotTexts();
  listObjects();
  showStatus();
  // A new second of the page clock may have begun with this snapshot.
  const shown = el.localTime.dateTime;
  const now = Math.floor(pageNow() / 1000) * 1000;
  if (!hadClock || shown !== isoSeconds(now)) {
    showClock(now);
    passes.tick();
  }
  scheduleTick();
  requestFrameNow();
}

async function loadStatus() {
  const response = await fetch('/api/v1/status', { cache: 'no-store' });
  if (!response.ok) return { ok: false };
  const status = await response.json();
  if (options.timeZone === '' && status.time_zone && status.time_zone !== timeZoneName()) {
    setTimeZone(status.time_zone);
    passes.timesChanged(); // the list's times change with the zone
    tonight.timesChanged();
    const now = pageNow();
    if (now !== null) showClock(Math.floor(now / 1000) * 1000);
  }
  health = satelliteDataHealth(status, (ms) => formatLocalWhen(new Date(ms), new Date(pageNow() ?? ms)));
  passes.setNoSatelliteData(health.noData);
  passes.setDataHealth(health);
  document.body.dataset.satelliteData = health.age;
  renderer.setSatelliteDataAge(health.age);
  requestFrame();
  showStatus();
  return { ok: true, nextMs: STATUS_REFRESH_MS };
}

const statusTask = new PacedTask(loadStatus, STATUS_PACING);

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
    look: $('passes-look'),
    where: $('passes-where'),
    data: $('passes-data'),
    list: $('passes-list'),
    note: $('passes-note'),
    overhead: $('overhead'),
  },
  satellite: options.satellite,
  minAltitudeDeg: options.minAltitudeDeg,
  days: options.days,
  visibleOnly: options.visibleOnly,
  now: pageNow,
  // The next pass one can see on the chart: its visible part bright, labelled where
  // and when it appears.
  onNextPass: (pass, part) => {
    renderer.setPassArc(pass && {
      track: pass.track,
      visibleTrack: part.track,
      label: `look ${part.start.dir} at ${formatLocalTime(new Date(part.start.ms))}`,
    });
    requestFrame();
  },
  // A pass under way takes over the screen: the banner in the largest type, the
  // satellite ringed twice on the chart.
  onOverhead: (on) => {
    document.body.dataset.overhead = on ? '1' : '0';
    renderer.setOverhead(on);
    requestFrame();
  },
});

const tonight = new TonightCard({
  elements: { root: $('tonight'), list: $('tonight-list'), note: $('tonight-note') },
  now: pageNow,
});

new ResizeObserver(fitCanvas).observe(el.sky);
window.addEventListener('resize', fitCanvas);
// The constellation lines: a static file, asked for once.
fetch('constellation-lines.json')
  .then((response) => (response.ok ? response.json() : null))
  .then((figures) => {
    if (!figures) return;
    renderer.setConstellationLines(figures.lines);
    requestFrame();
  })
  .catch(() => {});

// The browser tests' hooks (window.kiosk), only with ?debug=1: loaded before the
// page starts, so that they are there as soon as it shows a sky.
if (options.debug) {
  const { installTestHooks } = await import('./test-hooks.js');
  installTestHooks({
    acceptSnapshot: (next) => acceptSnapshot(next, 'test'),
    sun: () => sunOf(snapshot),
    snapshot: () => snapshot,
    renderer,
    motion,
    canvases: el.canvases,
  });
}

applyNightMode();
fitCanvas();
statusTask.schedule(0);
feed.start();
passes.start();
tick();
