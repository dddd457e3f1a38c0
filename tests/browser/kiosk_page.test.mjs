// The kiosk page in Debian's Chromium (headless, driven by playwright-core) against
// the real server, with the server's wall clock started at an instant when the ISS
// is above the observer and running on from there.
//
// Environment (set by CTest, see CMakeLists.txt):
//   KIOSK_SERVER_BINARY       the server executable
//   KIOSK_FAKE_WALL_CLOCK     the fake wall clock library (LD_PRELOAD)
//   KIOSK_NODE_MODULES        the node_modules directory holding playwright-core
//   KIOSK_CHROMIUM            the browser, /usr/bin/chromium by default

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { execFile } from 'node:child_process';
import { createRequire } from 'node:module';
import { promisify } from 'node:util';
import { fileURLToPath } from 'node:url';

import { KioskServer } from './kiosk_server.mjs';
import { heapAndDomOverEvents, installSyntheticSky } from './synthetic_sky.mjs';
import { lookText, visiblePart } from '../../static/js/pass-view.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const screenshots = path.join(here, 'screenshots');
const execFileAsync = promisify(execFile);
const require = createRequire(path.join(process.env.KIOSK_NODE_MODULES ?? path.join(here, 'node_modules'), 'x.js'));
const { chromium } = require('playwright-core');

// 2026-08-22T07:31:00Z, 03:31 at night in Atlanta, two minutes before the peak of
// an ISS pass (rise 07:27:38, peak 49.9° at 07:32:58, by the project's own pass
// prediction over the element sets of tests/data/visual.tle). The server's clock
// starts there at each start of the server.
const FROZEN_AT = 1787383860;
// 2026-08-22T17:00:00Z, 13:00 in Atlanta: the Sun high in the south.
const DAY_AT = 1787418000;
const OBSERVER = { name: 'Kiosk Test, Atlanta', latitude_deg: 33.749, longitude_deg: -84.388, elevation_m: 320.0 };
const TIME_ZONE = 'America/New_York';
const PASSES_QUERY = 'days=3&min_alt=10'; // the page's defaults

const server = new KioskServer({
  binary: required('KIOSK_SERVER_BINARY'),
  clockLibrary: required('KIOSK_FAKE_WALL_CLOCK'),
  staticDir: path.join(repo, 'static'),
  tleFile: path.join(repo, 'tests/data/visual.tle'),
  wallClock: FROZEN_AT,
  clockRuns: true,
  timeZone: TIME_ZONE,
  observer: OBSERVER,
});
let browser;

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (run the test through ctest)`);
  return value;
}

before(async () => {
  await fs.mkdir(screenshots, { recursive: true });
  await server.prepare();
  await server.start();
  browser = await chromium.launch({
    executablePath: process.env.KIOSK_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
});

after(async () => {
  await browser?.close();
  await server.cleanUp();
});

// A fresh browser context (own profile state) and page, with the console watched.
async function openPage({ width = 1280, height = 720, scale = 1, query = '', timezoneId = TIME_ZONE, origin } = {}) {
  const context = await browser.newContext({
    viewport: { width, height },
    deviceScaleFactor: scale,
    timezoneId,
    locale: 'en-US',
  });
  if (query.includes('debug=1')) await context.addInitScript(installSyntheticSky);
  const page = await context.newPage();
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  const open = async () => {
    await page.goto(`${origin ?? server.origin}/${query}`);
  };
  return { context, page, problems, open };
}

const waitForState = (page, state, timeout = 15_000) =>
  page.waitForSelector(`body[data-state="${state}"]`, { timeout });

// "03:31:07": the time of day at ms in that zone, as the page writes it.
const localText = (ms, timeZone) => new Date(ms).toLocaleTimeString('en-US',
  { timeZone, hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23' });

// The server's latest sky, once it is the one on the page (the page names its time),
// with the objects the page lists and its satellite count, read together with that
// time: the next sky may arrive at any moment and list others.
async function skyOnPage(page) {
  for (let i = 0; ; i++) {
    const sky = await server.getJson('/api/v1/sky');
    const onPage = await page.evaluate(() => {
      const list = document.getElementById('sky-objects');
      return {
        utc: list.dataset.snapshotUtc,
        objects: [...list.querySelectorAll('li')].map((li) => `${li.dataset.kind}:${li.dataset.name}`),
        count: document.getElementById('tle-count').textContent.replaceAll('\u00a0', ' '),
      };
    });
    if (onPage.utc === sky.timestamp_utc || i === 20) return { sky, objects: onPage.objects, count: onPage.count };
    await page.waitForTimeout(250);
  }
}

// The almanac the page asks for at the test's start, 03:31 local: the night of the
// day before, still under way.
const almanacOfTheNight = () => server.getJson('/api/v1/almanac?date=2026-08-21');

// Opens the page with that address query, waits for its passes, and fetches the
// same passes from the server.
async function openWithPasses(query, apiQuery = '') {
  const opened = await openPage({ query });
  await opened.open();
  await opened.page.waitForSelector('#passes[data-status="ok"]');
  const api = await server.getJson(`/api/v1/satellites/iss/passes?${PASSES_QUERY}${apiQuery}`);
  return { ...opened, api };
}

// The browser itself answers the two sky requests as the server does before its
// first snapshot: 503, and a stream with only a keep-alive.
async function answerAsBeforeFirstSky(page) {
  await page.route('**/api/v1/sky', (route) => route.fulfill({ status: 503, body: '' }));
  await page.route('**/api/v1/sky/stream', (route) => route.fulfill({
    status: 200,
    headers: { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' },
    body: ':\n\n',
  }));
}


// The sky's canvases flattened into one, counted: bright pixels (stars, symbols,
// labels), sky pixels (the disc), lit ones (red above 20) and those that are not a
// red (green or blue more than a small part of the red).
function skyPixels(page) {
  return page.evaluate(() => {
    const layers = [...document.querySelectorAll('#sky canvas')];
    const c = document.createElement('canvas');
    c.width = layers[0].width;
    c.height = layers[0].height;
    const flat = c.getContext('2d');
    for (const layer of layers) flat.drawImage(layer, 0, 0);
    const data = flat.getImageData(0, 0, c.width, c.height).data;
    const counts = { bright: 0, sky: 0, lit: 0, notRed: 0 };
    for (let i = 0; i < data.length; i += 4) {
      const level = Math.max(data[i], data[i + 1], data[i + 2]);
      if (level > 200) counts.bright += 1;
      else if (level > 12) counts.sky += 1;
      if (data[i + 3] === 0) continue;
      if (data[i] > 20) counts.lit += 1;
      if (Math.max(data[i + 1], data[i + 2]) > 10 + data[i] * 0.25) counts.notRed += 1;
    }
    return { layers: layers.length, width: c.width, cssWidth: layers[0].clientWidth, pixels: data.length / 4, ...counts };
  });
}

// The text OCR (Debian's tesseract) reads off the sky: the canvases flattened, in
// black on white (the engine's best case), enlarged on a small screen.
async function readSky(page, name) {
  const png = await page.evaluate(() => {
    const layers = [...document.querySelectorAll('#sky canvas')];
    const scale = layers[0].width < 1000 ? 2 : 1;
    const c = document.createElement('canvas');
    c.width = layers[0].width * scale;
    c.height = layers[0].height * scale;
    const flat = c.getContext('2d');
    flat.imageSmoothingQuality = 'high';
    for (const layer of layers) flat.drawImage(layer, 0, 0, c.width, c.height);
    const image = flat.getImageData(0, 0, c.width, c.height);
    const d = image.data;
    for (let i = 0; i < d.length; i += 4) {
      // Bright ink black, the rest (sky, faint lines, halos) white.
      const level = Math.max(d[i], d[i + 1], d[i + 2]) > 140 ? 0 : 255;
      d[i] = d[i + 1] = d[i + 2] = level;
      d[i + 3] = 255;
    }
    flat.putImageData(image, 0, 0);
    return c.toDataURL('image/png').split(',')[1];
  });
  const file = path.join(screenshots, `ocr-${name}.png`);
  await fs.writeFile(file, Buffer.from(png, 'base64'));
  const { stdout } = await execFileAsync('tesseract', [file, 'stdout', '--psm', '11'], { timeout: 60_000 });
  return stdout;
}

// The first of the server's passes whose visible part is not over by the page's
// clock, with the times the page adds to each pass.
async function firstVisible(page, passes) {
  const nowMs = Date.parse(await page.getAttribute('#local-time', 'datetime'));
  const timed = passes.map((p) => ({
    ...p, riseMs: Date.parse(p.rise.utc), peakMs: Date.parse(p.peak.utc), setMs: Date.parse(p.set.utc),
  }));
  return timed.find((p) => p.visible && Date.parse(p.visible_until_utc) > nowMs);
}

// Runs in the page: the shown texts whose contrast with what is behind them is
// under `minimum`, as "id or class: ratio".
function textsBelowContrast(minimum) {
  const parse = (css) => {
    const m = /rgba?\(([^)]+)\)/.exec(css);
    const [r, g, b, a = 1] = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
    return [r, g, b, a];
  };
  const over = ([r, g, b, a], [R, G, B]) => [r * a + R * (1 - a), g * a + G * (1 - a), b * a + B * (1 - a)];
  const backgroundOf = (element) => {
    const layers = [];
    for (let e = element; e; e = e.parentElement) {
      const c = parse(getComputedStyle(e).backgroundColor);
      if (c[3] > 0) layers.push(c);
      if (c[3] >= 1) break;
    }
    let colour = [0, 0, 0];
    for (const layer of layers.reverse()) colour = over(layer, colour);
    return colour;
  };
  const luminance = (rgb) => {
    const [r, g, b] = rgb.map((v) => {
      const c = v / 255;
      return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const found = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const element = node.parentElement;
    if (node.textContent.trim() === '' || element.closest('.visually-hidden')) continue;
    if (element.getClientRects().length === 0 || getComputedStyle(element).visibility === 'hidden') continue;
    const style = getComputedStyle(element);
    let opacity = 1;
    for (let e = element; e; e = e.parentElement) opacity *= Number(getComputedStyle(e).opacity);
    const back = backgroundOf(element);
    const [r, g, b, a] = parse(style.color);
    const fore = over([r, g, b, a * opacity], back);
    const [hi, lo] = [luminance(fore), luminance(back)].sort((x, y) => y - x);
    const ratio = (hi + 0.05) / (lo + 0.05);
    if (ratio < minimum) found.push(`${element.id || element.className || element.tagName} "${node.textContent.trim().slice(0, 30)}": ${ratio.toFixed(2)}`);
  }
  return found;
}

// Seconds between a time of day shown on the page ("05:10:34", local) and ms.
function secondsApart(text, ms) {
  const [h, m, sec] = text.split(':').map(Number);
  const shown = h * 3600 + m * 60 + sec;
  const [H, M, S] = localText(ms, TIME_ZONE).split(':').map(Number);
  const diff = Math.abs(shown - (H * 3600 + M * 60 + S));
  return Math.min(diff, 86400 - diff);
}

// A server of its own with the clock started at wallClock (seconds), by default at
// 13:00 in Atlanta (the caller cleans it up).
async function startServerAt(wallClock = DAY_AT) {
  const day = new KioskServer({
    binary: server.binary, clockLibrary: server.clockLibrary, staticDir: server.staticDir, tleFile: server.tleFile,
    wallClock, clockRuns: true, timeZone: TIME_ZONE, observer: OBSERVER,
  });
  try {
    await day.prepare();
    await day.start();
  } catch (error) {
    await day.cleanUp();
    throw error;
  }
  return day;
}

// The ISS's set of that element-set file under another name and number, with its
// epoch 134 days earlier and a drag term thousands of times the real one: by the
// test's instant its propagation reports decay.
function decayedCopyOfIss(tle) {
  const lines = tle.split('\n').map((l) => l.trimEnd());
  const at = lines.findIndex((l) => l.startsWith('ISS (ZARYA)'));
  const [one, two] = [lines[at + 1], lines[at + 2]];
  const checked = (line) => line + [...line].reduce((sum, c) => sum + (c === '-' ? 1 : Number(c) || 0), 0) % 10;
  return [
    'DECAYED TEST SAT',
    checked(`1 99901${one.slice(7, 18)}26100.50053383${one.slice(32, 53)} 50000+0${one.slice(61, 68)}`),
    checked(`2 99901${two.slice(7, 68)}`),
    '',
  ].join('\n');
}

const skyEvents = (page) => page.evaluate(() => Number(document.body.dataset.skyEvents));

describe('kiosk page against the real server', () => {
  test('draws the sky of the snapshot: canvas, labels, observer, times, satellite count', async () => {
    const { context, page, problems, open } = await openPage({ scale: 2 });
    await open();
    await waitForState(page, 'live');
    const { sky, objects: labels, count } = await skyOnPage(page);
    assert.ok(sky.satellites.some((s) => s.name.startsWith('ISS')), 'the ISS is up at the frozen instant');
    assert.ok(sky.stars.some((s) => s.name), 'named stars are up at the frozen instant');

    // The canvases are sharp (device pixels, not CSS pixels) and really drawn on:
    // their stack, flattened, shows the sky disc and many bright pixels.
    const canvas = await skyPixels(page);
    assert.equal(canvas.layers, 3);
    assert.equal(canvas.width, canvas.cssWidth * 2);
    assert.ok(canvas.sky > canvas.pixels / 5, `sky disc drawn: ${JSON.stringify(canvas)}`);
    assert.ok(canvas.bright > 500, `stars, symbols and labels drawn: ${JSON.stringify(canvas)}`);

    // Every body, satellite and named star of the snapshot is named on the page.
    const expected = [
      ...sky.celestials.map((c) => `body:${c.body}`),
      ...sky.satellites.map((s) => `satellite:${s.name}`),
      ...sky.stars.filter((s) => s.name).map((s) => `star:${s.name}`),
    ];
    assert.deepEqual([...labels].sort(), [...expected].sort());
    assert.ok(sky.stars.length > sky.stars.filter((s) => s.name).length, 'unnamed stars are not labelled');

    const texts = await page.evaluate(() => ({
      observer: document.getElementById('observer-name').textContent,
      local: document.getElementById('local-time').textContent,
      localAt: document.getElementById('local-time').dateTime,
      zone: document.getElementById('local-zone').textContent,
      utc: document.getElementById('utc-time').textContent,
    }));
    assert.equal(texts.observer, OBSERVER.name);
    // The clock runs on from the snapshot's time, in the observer's zone (Atlanta, summer time).
    const shownMs = Date.parse(texts.localAt);
    const sinceSnapshot = shownMs - Date.parse(sky.timestamp_utc);
    // (The clock shows whole seconds, and a snapshot comes every 3 s.)
    assert.ok(sinceSnapshot > -1500 && sinceSnapshot < 4000, `clock ${texts.localAt}, sky ${sky.timestamp_utc}`);
    assert.equal(texts.local, localText(shownMs, TIME_ZONE));
    assert.equal(texts.zone, 'EDT');
    assert.equal(texts.utc, localText(shownMs, 'UTC'));
    // The count as it stood beside the listed objects: the next sky may have changed it since.
    assert.match(count, new RegExp(`^${sky.tle_count} satellites tracked · ${sky.satellites.length} up$`));

    await page.screenshot({ path: path.join(screenshots, 'kiosk-1280x720@2x.png') });
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('fills a small 800×480 panel and a 4K screen', async () => {
    for (const [width, height] of [[800, 480], [3840, 2160]]) {
      const { context, page, problems, open } = await openPage({ width, height });
      await open();
      await waitForState(page, 'live');
      const box = await page.evaluate(() => {
        const c = document.getElementById('sky-canvas').getBoundingClientRect();
        const p = document.getElementById('passes').getBoundingClientRect();
        return { sky: [c.width, c.height], passesRight: p.right, scrollW: document.documentElement.scrollWidth };
      });
      assert.ok(Math.min(...box.sky) > height * 0.75, `sky fills the height: ${JSON.stringify(box)}`);
      assert.ok(box.passesRight <= width && box.scrollW <= width, `nothing spills over: ${JSON.stringify(box)}`);
      await page.screenshot({ path: path.join(screenshots, `kiosk-${width}x${height}.png`) });
      assert.deepEqual(problems, []);
      await context.close();
    }
  });

  // The label boxes alone would not show a label drawn off its picture: the pixels
  // are read, once by row against the font's measures and once by eye, as OCR.
  test('every name on the sky is drawn whole: its inked rows, and OCR of the screen', async () => {
    for (const [width, height] of [[1920, 1080], [800, 480]]) {
      const { context, page, problems, open } = await openPage({ width, height, query: '?debug=1' });
      await open();
      await waitForState(page, 'live');
      await page.waitForSelector('#passes:not([data-status="loading"])');
      await page.waitForTimeout(400);
      const pictures = await page.evaluate(() => window.kiosk.labelPictures());
      assert.ok(pictures.length >= 5, `${width}x${height}: label pictures ${pictures.length}`);
      // The ink (glyphs and their halo) reaches from the glyphs' top to their
      // bottom as the font measures them, no further than the halo beyond, and
      // within the font's ascent and descent: a label drawn on another baseline
      // than it was measured on is cut off at one edge of its picture.
      const wrong = pictures.filter((p) => {
        const slack = p.halo / 2 + 2;
        return !(p.firstInked <= p.glyphTop + 1 && p.firstInked >= p.glyphTop - slack
          && p.lastInked >= p.glyphBottom - 1 && p.lastInked <= p.glyphBottom + slack
          && p.lastInked - p.firstInked <= p.fontAscent + p.fontDescent + p.halo + 2);
      });
      assert.deepEqual(wrong.map((p) => JSON.stringify(p)), [], `${width}x${height}`);
      // Each label's ink lands in the box it was placed in (and kept clear of other
      // labels and markers by), give or take its halo: drawn a line higher or lower,
      // it would cover what the placing kept it off.
      const ink = await page.evaluate(() => window.kiosk.labelInk());
      assert.ok(ink.length >= 5, `${width}x${height}: labels ${ink.length}`);
      const astray = ink.filter((l) => l.inkTop < l.boxTop - l.haloCss - 1 || l.inkBottom > l.boxBottom + l.haloCss + 1);
      assert.deepEqual(astray.map((l) => JSON.stringify(l)), [], `${width}x${height}`);

      // The names of the Sun, Moon and bright planets above the horizon and of the
      // tracked satellite, as OCR reads them off the sky.
      const { sky } = await skyOnPage(page);
      const bright = new Set(['Sun', 'Moon', 'Venus', 'Mars', 'Jupiter', 'Saturn']);
      const names = sky.celestials.filter((c) => bright.has(c.body) && c.altitude_deg > 0).map((c) => c.body);
      const tracked = sky.satellites.find((s) => s.name.startsWith('ISS'));
      assert.ok(tracked, 'the ISS is up at the frozen instant');
      // (Words compared by their letters and digits in any case: OCR may read a stray
      // dot beside a word, or a bold capital S as a small one. It may also read the
      // marker a name stands beside as one more letter of it, Saturn's ringed disc
      // as an "s": a whole name with one letter more is read, a cut one is not.)
      const bare = (word) => word.replace(/[^\p{L}\p{N}]/gu, '').toLowerCase();
      const words = (await readSky(page, `${width}x${height}`)).split(/\s+/).map(bare).filter(Boolean);
      const read = (name) => words.some((w) => w === name
        || (w.length === name.length + 1 && (w.startsWith(name) || w.endsWith(name))));
      const missing = [...names, ...tracked.name.split(/\s+/)].filter((name) => !read(bare(name)));
      assert.deepEqual(missing, [], `${width}x${height}: OCR read ${JSON.stringify(words)}`);
      assert.deepEqual(problems, []);
      await context.close();
    }
  });

  test('each stream event redraws the page', async () => {
    const { context, page, problems, open } = await openPage();
    await open();
    await waitForState(page, 'live');
    const first = await skyEvents(page);
    // The server publishes every 3 s.
    await page.waitForFunction((n) => Number(document.body.dataset.skyEvents) >= n + 2, first, { timeout: 10_000 });
    assert.deepEqual(problems, []);
    await context.close();
  });

  // Headless Chromium keeps every page visible, so the page is told it is hidden the
  // way a browser tells it: document.hidden and a visibilitychange event.
  test('a hidden page draws nothing, and draws again once it is shown', async () => {
    const { context, page, problems, open } = await openPage({ query: '?debug=1' });
    await open();
    await waitForState(page, 'live');
    // The satellites glide: frames follow each other while the page is shown.
    const shownFrames = await page.evaluate(() => window.kiosk.frames());
    await page.waitForFunction((n) => window.kiosk.frames() > n + 2, shownFrames, { timeout: 5000 });
    const setHidden = (hidden) => page.evaluate((h) => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
      document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);
    await setHidden(true);
    await page.waitForTimeout(300); // a frame already under way may end
    const hiddenFrames = await page.evaluate(() => window.kiosk.frames());
    const hiddenEvents = await skyEvents(page);
    // Over two snapshots and a dozen glide steps, nothing is drawn.
    await page.waitForFunction((n) => Number(document.body.dataset.skyEvents) >= n + 2, hiddenEvents, { timeout: 10_000 });
    assert.equal(await page.evaluate(() => window.kiosk.frames()), hiddenFrames);
    await setHidden(false);
    await page.waitForFunction((n) => window.kiosk.frames() > n + 2, hiddenFrames, { timeout: 5000 });
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('the passes panel lists the passes the server predicts, marks the visible ones, counts down', async () => {
    const { context, page, problems, api } = await openWithPasses('');
    assert.ok(api.passes.length >= 2, 'the ISS passes over Atlanta within three days');
    assert.ok(api.passes.some((p) => p.visible) && api.passes.some((p) => !p.visible), 'visible and other passes');
    const shown = await page.$$eval('#passes-list li', (items) => items.map((li) => ({
      rise: li.dataset.riseUtc, visible: li.dataset.visible, marked: li.classList.contains('visible'),
      seen: li.querySelector('.pass-seen').textContent,
    })));
    // The server's clock runs on between the page's request and the test's, so a
    // prediction may start its scan a step later: rise times agree within seconds.
    assert.ok(shown.length >= 2);
    assert.ok(shown.every((li, i) => Math.abs(Date.parse(li.rise) - Date.parse(api.passes[i].rise.utc)) <= 5000),
      `${JSON.stringify(shown.map((li) => li.rise))} ~ ${JSON.stringify(api.passes.map((p) => p.rise.utc))}`);
    for (const [i, li] of shown.entries()) {
      const pass = api.passes[i];
      assert.equal(li.visible, String(pass.visible));
      assert.equal(li.marked, pass.visible, 'visible passes stand out');
      if (pass.visible) {
        const from = localText(Date.parse(pass.visible_from_utc), TIME_ZONE).slice(0, 5);
        assert.ok(li.seen.startsWith('visible ') && li.seen.includes(from), `"${li.seen}" gives the visible span from ${from}`);
      } else {
        assert.equal(li.seen, pass.sun_altitude_at_peak_deg > -6 ? 'in daylight' : 'in Earth’s shadow');
      }
    }
    const panel = await page.evaluate(() => ({
      title: document.getElementById('passes-title').textContent,
      countdown: document.getElementById('passes-countdown').textContent,
      // (Phrases are held together by no-break spaces.)
      first: document.querySelector('#passes-list li').textContent.replaceAll('\u00a0', ' '),
      look: document.getElementById('passes-look').textContent,
    }));
    assert.equal(panel.title, api.satellite);
    // The server's start instant lies inside the first pass of the list: it is under
    // way, shown with its real rise.
    assert.equal(api.passes[0].under_way, true);
    // The headline leads with the next pass one can see, its visible part to the second.
    const seen = await firstVisible(page, api.passes);
    const part = visiblePart(seen);
    assert.match(panel.countdown, /^Visible (in|now · fades in) /);
    // Where and when, to the second (within the seconds the two predictions may differ).
    const expected = `Look up: ${lookText(part, (ms) => localText(ms, TIME_ZONE))}`;
    const times = (text) => [...text.matchAll(/\d\d:\d\d:\d\d/g)].map((m) => m[0]);
    assert.equal(panel.look.replace(/\d\d:\d\d:\d\d/g, 'T'), expected.replace(/\d\d:\d\d:\d\d/g, 'T'));
    const shownTimes = times(panel.look);
    assert.ok(secondsApart(shownTimes[0], part.fromMs) <= 5 && secondsApart(shownTimes[1], part.untilMs) <= 5, `${panel.look} ~ ${expected}`);
    const p = api.passes[0];
    const riseText = localText(Date.parse(p.rise.utc), TIME_ZONE).slice(0, 5);
    for (const part of [`rose ${p.rise.dir} ·`, `peak ${p.peak.altitude_deg.toFixed(1)}° ${p.peak.dir} `, `sets ${p.set.dir} ·`, `${riseText} – `]) {
      assert.ok(panel.first.includes(part), `"${panel.first}" shows ${part}`);
    }
    const second = await page.$eval('#passes-list li:nth-child(2)', (li) => li.textContent.replaceAll('\u00a0', ' '));
    const localRise = localText(Date.parse(api.passes[1].rise.utc), TIME_ZONE).slice(0, 5);
    assert.ok(second.includes(localRise), `"${second}" shows the rise in local time ${localRise}`);
    assert.ok(second.includes(`rises ${api.passes[1].rise.dir} ·`), second);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('?visible=1 lists only the visible passes', async () => {
    const { context, page, problems, api } = await openWithPasses('?visible=1', '&visible=true');
    const shown = await page.$$eval('#passes-list li', (items) => items.map((li) => [li.dataset.riseUtc, li.dataset.visible]));
    assert.ok(shown.length >= 1);
    assert.ok(shown.every(([rise, visible], i) => visible === 'true'
      && Math.abs(Date.parse(rise) - Date.parse(api.passes[i].rise.utc)) <= 5000), JSON.stringify(shown));
    assert.match(await page.textContent('#passes-note'), /^Visible passes peaking ≥ 10°/);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('the next visible pass is drawn on the sky as its arc, labelled with where and when it appears', async () => {
    const { context, page, problems, api } = await openWithPasses('?debug=1');
    const part = visiblePart(await firstVisible(page, api.passes));
    // (The page's prediction may have started its scan a step apart from the test's:
    // times agree within seconds.)
    const label = await page.waitForFunction(
      () => window.kiosk.labels().find((l) => /^look [NESW]{1,2} at \d\d:\d\d:\d\d$/.test(l.text))?.text,
      null, { timeout: 5000 },
    ).then((handle) => handle.jsonValue());
    const [, dir, time] = /^look (\S+) at (\S+)$/.exec(label);
    assert.equal(dir, part.start.dir);
    assert.ok(secondsApart(time, part.start.ms) <= 5, `${label}: ${localText(part.start.ms, TIME_ZONE)}`);
    // The bright piece runs from where the pass appears to where it fades, its start
    // marked with the label beside it.
    const arc = await page.evaluate(() => window.kiosk.passArc());
    // (A few seconds apart, the satellite low in the sky is a degree or two away.)
    const near = (a, b) => Math.abs(a.altitude_deg - b.altitude_deg) < 2 && Math.abs(a.azimuth_deg - b.azimuth_deg) < 2;
    assert.ok(near(arc.visibleTrack[0], part.start) && near(arc.visibleTrack.at(-1), part.end), JSON.stringify(arc));
    const box = (await page.evaluate(() => window.kiosk.labels())).find((l) => l.text === label);
    const gap = Math.hypot(Math.max(box.x - arc.start.x, 0, arc.start.x - box.x - box.w), Math.max(box.y - arc.start.y, 0, arc.start.y - box.y - box.h));
    assert.ok(gap < box.h * 1.5, `label ${JSON.stringify(box)} beside the start ${JSON.stringify(arc.start)}`);
    assert.deepEqual(problems, []);
    await context.close();
  });

  // A server of its own, its clock started 20 s before the end of the visible part
  // of a pass (or at its start, for a shorter one).
  test('a pass one can see takes over the screen while it is under way, and gives it back', async () => {
    const api = await server.getJson(`/api/v1/satellites/iss/passes?${PASSES_QUERY}`);
    const seen = api.passes.find((p) => p.visible && Date.parse(p.visible_from_utc) > FROZEN_AT * 1000);
    assert.ok(seen, 'a visible pass in the window');
    const fromMs = Date.parse(seen.visible_from_utc);
    const untilMs = Date.parse(seen.visible_until_utc);
    const startS = Math.ceil(Math.max(fromMs, untilMs - 20_000) / 1000);
    const own = await startServerAt(startS);
    try {
      const { context, page, problems, open } = await openPage({ width: 1920, height: 1080, origin: own.origin });
      await open();
      await page.waitForSelector('body[data-overhead="1"]', { state: 'attached', timeout: 15_000 });
      const shown = await page.evaluate(() => {
        const size = (id) => parseFloat(getComputedStyle(document.getElementById(id)).fontSize);
        return {
          text: document.getElementById('overhead').textContent,
          visible: document.getElementById('overhead').getClientRects().length > 0,
          banner: size('overhead'),
          largestElse: Math.max(...[...document.querySelectorAll('body *:not(#overhead)')].map((e) => parseFloat(getComputedStyle(e).fontSize))),
        };
      });
      const [, dir, alt, heading] = /^ISS \(ZARYA\) overhead now: look ([NESW]{1,2}), (\d+)° high, moving towards ([NESW]{1,2}), (?:\d+ min \d\d s|\d+ s) left$/
        .exec(shown.text) ?? [];
      assert.ok(dir, shown.text);
      assert.equal(heading, seen.set.dir);
      assert.ok(Number(alt) >= 0 && Number(alt) <= 90, shown.text);
      assert.ok(shown.visible && shown.banner > shown.largestElse, `the largest text of the page: ${JSON.stringify(shown)}`);
      await page.screenshot({ path: path.join(screenshots, 'kiosk-overhead.png') });
      // When the visible part ends, the page is back to its usual view.
      const clockMs = Date.parse(await page.getAttribute('#local-time', 'datetime'));
      await page.waitForSelector('body[data-overhead="0"]', { state: 'attached', timeout: untilMs - clockMs + 5000 });
      assert.ok(await page.isHidden('#overhead'));
      await page.screenshot({ path: path.join(screenshots, 'kiosk-overhead-gone.png') });
      assert.deepEqual(problems, []);
      await context.close();
    } finally {
      await own.cleanUp();
    }
  });

  test('a satellite the server does not know is shown as not tracked', async () => {
    const { context, page, open } = await openPage({ query: '?sat=no-such-satellite' });
    await open();
    await page.waitForSelector('#passes[data-status="not-tracked"]');
    assert.equal(await page.textContent('#passes-countdown'), '“no-such-satellite” is not tracked');
    await context.close();
  });

  test('a tracked satellite whose position cannot be computed: the panel says why, lists and draws no pass', async () => {
    const dir = await fs.mkdtemp(path.join(os.tmpdir(), 'kiosk-decayed-'));
    const tleFile = path.join(dir, 'visual.tle');
    const tle = await fs.readFile(server.tleFile, 'utf8');
    await fs.writeFile(tleFile, tle + decayedCopyOfIss(tle));
    const own = new KioskServer({
      binary: server.binary, clockLibrary: server.clockLibrary, staticDir: server.staticDir, tleFile,
      wallClock: FROZEN_AT, clockRuns: true, timeZone: TIME_ZONE, observer: OBSERVER,
    });
    try {
      await own.prepare();
      await own.start();
      const sat = await own.getJson('/api/v1/satellites/decayed');
      assert.deepEqual([sat.name, sat.altitude_deg, sat.azimuth_deg, sat.range_km], ['DECAYED TEST SAT', null, null, null]);
      const { context, page, problems, open } = await openPage({ width: 1920, height: 1080, query: '?sat=decayed', origin: own.origin });
      await open();
      await waitForState(page, 'live');
      await page.waitForSelector('#passes[data-withheld="no-position"]', { timeout: 10_000 });
      const panel = await page.evaluate(() => {
        const text = (id) => document.getElementById(id).textContent;
        const size = (id) => getComputedStyle(document.getElementById(id)).fontSize;
        return {
          countdown: text('passes-countdown'), where: text('passes-where'), look: text('passes-look'),
          passes: document.querySelectorAll('#passes-list li').length,
          sizes: [size('passes-countdown'), size('passes-heading')],
          drawn: [...document.querySelectorAll('#sky-objects li')].map((li) => li.dataset.name),
        };
      });
      assert.equal(panel.countdown, 'DECAYED TEST SAT: its position cannot be computed from its element set '
        + '(it may have re-entered, or the set is damaged), so no passes are listed');
      assert.deepEqual([panel.where, panel.look, panel.passes], ['', '', 0], 'no place in the sky, no pass to look for');
      assert.equal(panel.sizes[0], panel.sizes[1], 'in the panel\'s own text size');
      assert.ok(!panel.drawn.includes('DECAYED TEST SAT') && panel.drawn.length > 0, `not on the chart: ${panel.drawn}`);
      const low = await page.evaluate(textsBelowContrast, 4.5);
      assert.deepEqual(low, []);
      assert.deepEqual(problems, []);
      await page.screenshot({ path: path.join(screenshots, 'kiosk-no-position.png') });
      await context.close();
    } finally {
      await own.cleanUp();
      await fs.rm(dir, { recursive: true, force: true });
    }
  });

  // The real server publishes its first sky within milliseconds of starting, too
  // soon to catch, so here the browser itself answers the two sky requests as the
  // server does before its first snapshot (503, and a stream with only a keep-alive);
  // then the real server takes over.
  test('a 503 start shows the waiting state until the first sky arrives', async () => {
    const { context, page, open } = await openPage();
    await answerAsBeforeFirstSky(page);
    await open();
    await page.waitForTimeout(1500);
    assert.equal(await page.getAttribute('body', 'data-state'), 'waiting');
    assert.ok(await page.isVisible('text=Waiting for the first sky'));
    assert.equal(await page.textContent('#status'), 'Waiting');
    await page.unrouteAll();
    await waitForState(page, 'live');
    assert.ok(await page.isHidden('text=Waiting for the first sky'));
    await context.close();
  });

  test('a lost stream shows the sky as stale and reconnects by itself', async () => {
    const { context, page, open } = await openPage();
    await open();
    await waitForState(page, 'live');
    await page.evaluate(() => { window.sameDocument = true; });
    const before = await skyEvents(page);
    const { sky: lastSky } = await skyOnPage(page);
    await server.kill();
    await waitForState(page, 'stale', 5_000);
    assert.equal(await page.textContent('#status'),
      `Reconnecting · sky of ${localText(Date.parse(lastSky.timestamp_utc), TIME_ZONE)}`);
    assert.ok(await page.isHidden('text=Waiting for the first sky'), 'the last sky stays on screen');
    // The clock keeps running, marked as not live.
    assert.ok(await page.isVisible('.clock-stale'));
    const clockAt = () => page.getAttribute('#local-time', 'datetime').then((t) => Date.parse(t));
    const first = await clockAt();
    await page.waitForTimeout(2200);
    const ran = (await clockAt()) - first;
    assert.ok(ran === 2000 || ran === 3000, `the clock ran ${ran} ms in 2.2 s`);
    await page.screenshot({ path: path.join(screenshots, 'kiosk-stale.png') });
    await server.start();
    await waitForState(page, 'live', 20_000);
    assert.ok((await skyEvents(page)) > before);
    assert.ok(await page.isHidden('.clock-stale'));
    assert.equal(await page.evaluate(() => window.sameDocument), true, 'recovered without a reload');
    await context.close();
  });

  // Before the first snapshot the page has no clock of the server's, and the
  // browser's own clock (the real date) lies months after every listed pass.
  test('no runaway requests: before the first sky, and while the passes endpoint fails', async () => {
    const { context, page, problems, open } = await openPage();
    const requests = { passes: 0, position: 0, status: 0, sky: 0 };
    page.on('request', (request) => {
      const url = new URL(request.url());
      if (url.pathname.endsWith('/passes')) requests.passes += 1;
      else if (url.pathname.startsWith('/api/v1/satellites/')) requests.position += 1;
      else if (url.pathname === '/api/v1/status') requests.status += 1;
      else if (url.pathname === '/api/v1/sky') requests.sky += 1;
    });
    await answerAsBeforeFirstSky(page);
    await open();
    await page.waitForTimeout(10_000);
    assert.equal(await page.textContent('#passes-countdown'), 'Looking up passes…');
    assert.equal(await page.$$eval('#passes-list li', (items) => items.length), 0);
    assert.deepEqual(requests, { passes: 1, position: 1, status: 1, sky: 1 }, 'one request of each kind in 10 s');

    // The sky arrives; then the passes endpoint fails with 500.
    await page.unrouteAll();
    await waitForState(page, 'live');
    const failingContext = await browser.newContext({ timezoneId: TIME_ZONE, locale: 'en-US' });
    const failing = await failingContext.newPage();
    let failedRequests = 0;
    failing.on('request', (request) => {
      if (new URL(request.url()).pathname.startsWith('/api/v1/satellites/')) failedRequests += 1;
    });
    await failing.route('**/api/v1/satellites/**', (route) => route.fulfill({
      status: 500, contentType: 'application/json', body: '{"error":"prediction failed"}',
    }));
    await failing.goto(`${server.origin}/`);
    await waitForState(failing, 'live');
    await failing.waitForSelector('#passes[data-status="error"]');
    await failing.waitForTimeout(8000);
    const text = await failing.textContent('#passes-countdown');
    assert.match(text, /^Passes of “iss” unavailable \(server error 500\), retrying at \d\d:\d\d$/);
    // The retry comes after the back-off, at the minute shown or before it.
    const clockMs = Date.parse(await failing.getAttribute('#local-time', 'datetime'));
    const [hh, mm] = text.slice(-5).split(':').map(Number);
    const retryLocal = hh * 60 + mm;
    const nowLocal = Number(localText(clockMs, TIME_ZONE).slice(0, 2)) * 60 + Number(localText(clockMs, TIME_ZONE).slice(3, 5));
    assert.ok(((retryLocal - nowLocal + 1440) % 1440) <= 2, `retry at ${text.slice(-5)}, now ${localText(clockMs, TIME_ZONE)}`);
    assert.equal(failedRequests, 1, 'no second request within the back-off');
    await failingContext.close();
    assert.deepEqual(problems.filter((p) => !p.includes('503')), []);
    await context.close();
  });

  test('the clock ticks every second in the observer\'s zone, or the one the address names', async () => {
    // The browser stands in another zone than the observer.
    for (const [query, zone, abbreviation] of [['', TIME_ZONE, 'EDT'], ['?tz=Europe/London', 'Europe/London', 'GMT+1']]) {
      const { context, page, problems, open } = await openPage({ query, timezoneId: 'Asia/Tokyo' });
      await open();
      await waitForState(page, 'live');
      await page.waitForFunction((z) => document.getElementById('local-zone').textContent === z, abbreviation);
      // In its first seconds the clock may step once to a snapshot fresher than the
      // one it started from; from then on it ticks.
      await page.waitForTimeout(4500);
      const seen = [];
      for (let i = 0; i < 30 && seen.length < 4; i++) {
        // Both read in one step: the clock can tick between two separate reads.
        const { at, text } = await page.$eval('#local-time', (el) => ({ at: el.getAttribute('datetime'), text: el.textContent }));
        if (seen.at(-1)?.at !== at) seen.push({ at, text });
        await page.waitForTimeout(150);
      }
      const seconds = seen.map((s) => Date.parse(s.at) / 1000);
      assert.deepEqual(seconds.slice(1).map((v, i) => v - seconds[i]), [1, 1, 1], `ticks: ${JSON.stringify(seen)}`);
      for (const s of seen) assert.equal(s.text, localText(Date.parse(s.at), zone));
      assert.equal(await page.getAttribute('#local-zone', 'title'), zone);
      assert.deepEqual(problems, []);
      await context.close();
    }
  });

  // Servers of their own: one whose source cannot be reached and that never had
  // data, one with old data, one whose downloads fail over a cached list.
  test('the badge says in words, in amber, when the satellite data are missing, old or failing', async () => {
    const unreachable = 'http://127.0.0.1:1/visual.tle';
    const cases = [
      {
        name: 'no-data', options: { tleUrl: unreachable }, withSatellites: false,
        badge: () => /^No satellite data yet · download failing$/, countdown: 'No satellite data yet',
      },
      {
        name: 'week-old-data', options: { wallClock: FROZEN_AT + 9 * 86400 }, withSatellites: true, drawn: 'dim',
        badge: (status) => new RegExp(`^Satellite data ${Math.floor(status.tle.epoch_age_days.newest)} days old$`),
        data: (status) => `from sets ${Math.floor(status.tle.epoch_age_days.newest)} days old: times may be off by minutes`,
      },
      {
        name: 'old-data', options: { wallClock: FROZEN_AT + 116 * 86400 }, withSatellites: true, drawn: 'none',
        badge: (status) => new RegExp(`^Satellite data ${Math.floor(status.tle.epoch_age_days.newest)} days old$`),
        countdown: (status) => `No passes listed: the element sets are ${
          Math.floor(status.tle.epoch_age_days.newest)} days old, too old to predict from`,
      },
      {
        name: 'failed-download', options: { tleUrl: unreachable, tleCache: true }, withSatellites: true,
        badge: (status) => new RegExp(`^Satellite download failing since ${
          localText(Date.parse(status.tle.failing_since_utc), TIME_ZONE).slice(0, 5)}$`),
        data: (status) => `satellite download failing since ${localText(Date.parse(status.tle.failing_since_utc), TIME_ZONE).slice(0, 5)}`,
      },
    ];
    for (const c of cases) {
      const own = new KioskServer({
        binary: server.binary, clockLibrary: server.clockLibrary, staticDir: server.staticDir, tleFile: server.tleFile,
        wallClock: FROZEN_AT, clockRuns: true, timeZone: TIME_ZONE, observer: OBSERVER, ...c.options,
      });
      try {
        await own.prepare();
        await own.start({ withSatellites: c.withSatellites });
        // Wait for the first download attempt to be over.
        let status;
        for (let i = 0; i < 50; i++) {
          status = await own.getJson('/api/v1/status');
          if (status.tle.last_attempt_ok !== null) break;
          await new Promise((resolve) => setTimeout(resolve, 200));
        }
        const { context, page, open } = await openPage({ origin: own.origin });
        await open();
        await waitForState(page, 'live');
        await page.waitForSelector('body[data-health="amber"]', { timeout: 10_000 });
        assert.match(await page.textContent('#status'), c.badge(status), `${c.name}: ${JSON.stringify(status.tle)}`);
        const colour = await page.$eval('#status', (e) => getComputedStyle(e).color);
        assert.equal(colour, 'rgb(255, 179, 71)', `${c.name}: amber`);
        if (c.countdown) {
          const text = typeof c.countdown === 'function' ? c.countdown(status) : c.countdown;
          await page.waitForFunction((t) => document.getElementById('passes-countdown').textContent === t, text);
        }
        // Beside the passes: the caution of old sets, the failing source.
        if (c.data) await page.waitForFunction((t) => document.getElementById('passes-data').textContent === t, c.data(status));
        if (c.drawn) {
          // The top canvas holds the satellites: faint from old sets, empty from sets too old to trust.
          await page.waitForTimeout(500);
          const alphas = await page.evaluate(() => {
            const canvas = document.getElementById('sky-canvas');
            const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
            let drawn = 0;
            let strongest = 0;
            for (let i = 3; i < data.length; i += 4) {
              if (data[i] > 0) drawn += 1;
              strongest = Math.max(strongest, data[i]);
            }
            return { drawn, strongest };
          });
          if (c.drawn === 'none') assert.equal(alphas.drawn, 0, c.name);
          else assert.ok(alphas.drawn > 100 && alphas.strongest <= 0.45 * 255 + 1, `${c.name}: ${JSON.stringify(alphas)}`);
        }
        await page.screenshot({ path: path.join(screenshots, `kiosk-${c.name}.png`) });
        await context.close();
      } finally {
        await own.cleanUp();
      }
    }
  });

  test('readable on a 800×480 panel: no text under 16 CSS px, no two labels overlapping', async () => {
    const { context, page, problems, open } = await openPage({ width: 800, height: 480, query: '?debug=1' });
    await open();
    await waitForState(page, 'live');
    await page.waitForSelector('#passes[data-status="ok"]');
    await page.waitForTimeout(500);
    const small = await page.evaluate(() => {
      const found = [];
      const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const element = node.parentElement;
        if (node.textContent.trim() === '' || element.closest('.visually-hidden')) continue;
        if (element.getClientRects().length === 0) continue; // not shown
        const px = parseFloat(getComputedStyle(element).fontSize);
        if (px < 16) found.push(`${element.className || element.id || element.tagName}: ${px}px "${node.textContent.trim()}"`);
      }
      return found;
    });
    assert.deepEqual(small, []);
    // What is shown is whole: no text of the panel cut off at its foot.
    const cut = await page.evaluate(() => [...document.querySelectorAll('.passes *')]
      .filter((e) => e.childElementCount === 0 && e.textContent.trim() !== '' && e.getClientRects().length > 0)
      .filter((e) => {
        const box = e.getBoundingClientRect();
        for (let up = e.parentElement; up; up = up.parentElement) {
          const clip = up.getBoundingClientRect();
          if (getComputedStyle(up).overflow !== 'visible' && box.bottom > clip.bottom + 1 && box.top < clip.bottom) return true;
        }
        return false;
      })
      .map((e) => e.textContent.trim()));
    assert.deepEqual(cut, []);
    const labels = await page.evaluate(() => window.kiosk.labels());
    assert.ok(labels.length >= 12, `labels drawn: ${labels.length}`);
    assert.ok(await page.isVisible('#legend'), 'the legend is shown');
    assert.match(await page.textContent('#sky-note'), /E and W swapped/);
    assert.ok(await page.isVisible('#sky-note'), 'the east-west note is shown');
    // Beside the chart: in the sky's own area, clear of the sky disc and its compass points.
    const note = await page.evaluate(() => {
      const n = document.getElementById('sky-note').getBoundingClientRect();
      const sky = document.getElementById('sky').getBoundingClientRect();
      return { n: [n.left, n.top, n.right, n.bottom], sky: [sky.left, sky.top, sky.right, sky.bottom] };
    });
    assert.ok(note.n[0] >= note.sky[0] && note.n[1] >= note.sky[1] && note.n[2] <= note.sky[2] && note.n[3] <= note.sky[3],
      `note beside the chart: ${JSON.stringify(note)}`);
    const noteBox = { x: note.n[0] - note.sky[0], y: note.n[1] - note.sky[1], w: note.n[2] - note.n[0], h: note.n[3] - note.n[1] };
    const hits = labels.filter((l) => l.x < noteBox.x + noteBox.w && noteBox.x < l.x + l.w && l.y < noteBox.y + noteBox.h && noteBox.y < l.y + l.h);
    assert.deepEqual(hits.map((l) => l.text), [], 'no label of the chart under the note');
    assert.ok(await page.evaluate(() => window.kiosk.constellationSegments()) > 20, 'constellation lines drawn');
    assert.deepEqual(labels.filter((l) => l.px < 16).map((l) => `${l.text}: ${l.px}px`), []);
    const overlaps = [];
    for (const [i, a] of labels.entries()) {
      for (const b of labels.slice(i + 1)) {
        const x = Math.min(a.x + a.w, b.x + b.w) - Math.max(a.x, b.x);
        const y = Math.min(a.y + a.h, b.y + b.h) - Math.max(a.y, b.y);
        if (x > 0.5 && y > 0.5) overlaps.push(`${a.text} / ${b.text}`);
      }
    }
    assert.deepEqual(overlaps, []);
    assert.deepEqual(problems, []);
    await context.close();
  });

  // The card beside the passes: whole and clear of everything else at the smallest
  // and a large screen, its words at 16 px or more, what it says checked against the
  // almanac and read back off the screen by OCR.
  test('the Tonight card: whole beside the passes at 800×480 and 1920×1080, and what it says', async () => {
    const hhmm = (event) => localText(Date.parse(event.utc), TIME_ZONE).slice(0, 5);
    // By day (13:00) the page asks for today's almanac, with no date.
    const day = await startServerAt();
    try {
    for (const [width, height, when, origin, doc] of [
      [800, 480, 'night', server.origin, await almanacOfTheNight()],
      [1920, 1080, 'night', server.origin, await almanacOfTheNight()],
      [800, 480, 'day', day.origin, await day.getJson('/api/v1/almanac')],
    ]) {
      const size = `${when} ${width}x${height}`;
      const { context, page, problems, open } = await openPage({ width, height, origin });
      await open();
      await waitForState(page, 'live');
      await page.waitForSelector('#passes[data-status="ok"]');
      await page.waitForSelector('#tonight[data-status="ok"]');
      await page.waitForSelector('#tonight-list li[data-line="pass"]');
      await page.waitForTimeout(300);
      const card = await page.evaluate(() => {
        const rect = (e) => {
          const r = e.getBoundingClientRect();
          return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
        };
        const root = document.getElementById('tonight');
        const leaves = (within) => [...within.querySelectorAll('*')]
          .filter((e) => e.childElementCount === 0 && e.textContent.trim() !== '' && e.getClientRects().length > 0);
        return {
          box: rect(root),
          panel: rect(document.getElementById('passes')),
          // Everything else of the panel that shows text.
          others: leaves(document.getElementById('passes')).filter((e) => !root.contains(e))
            .map((e) => ({ text: e.textContent.trim().slice(0, 30), ...rect(e) })),
          words: leaves(root).map((e) => ({ text: e.textContent, px: parseFloat(getComputedStyle(e).fontSize), ...rect(e) })),
          lines: Object.fromEntries([...root.querySelectorAll('li')].map((li) => [li.dataset.line, li.textContent.replace(/[\u00a0\u202f]/g, ' ').replaceAll('\u2060', '')])),
          note: document.getElementById('tonight-note').textContent,
          scroll: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
        };
      });
      assert.ok(card.scroll[0] <= width && card.scroll[1] <= height, `${size}: nothing spills over`);
      const inside = (r, outer) => r.left >= outer.left - 0.5 && r.right <= outer.right + 0.5 && r.top >= outer.top - 0.5 && r.bottom <= outer.bottom + 0.5;
      assert.ok(inside(card.box, card.panel), `${size}: the card within the panel ${JSON.stringify(card)}`);
      assert.deepEqual(card.words.filter((w) => !inside(w, card.box)).map((w) => w.text), [], `${size}: every line whole`);
      assert.deepEqual(card.words.filter((w) => w.px < 16).map((w) => `${w.text}: ${w.px}px`), [], size);
      const overlap = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0.5 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.5;
      assert.deepEqual(card.others.filter((o) => overlap(o, card.box)).map((o) => o.text), [], `${size}: nothing under the card`);
      assert.deepEqual(card.others.filter((o) => !inside(o, card.panel)).map((o) => o.text), [], `${size}: nothing pushed out`);
      // What it says, from the almanac, in the observer's time.
      assert.equal(card.lines.sunset, `Sunset ${hhmm(doc.sun.set)}`);
      assert.equal(card.lines.dark, `Dark ${hhmm(doc.night.dark_from)} – ${hhmm(doc.night.dark_until)}`);
      assert.match(card.lines.moon, new RegExp(`^Moon (rises|sets|up|below|rises after).* · ${Math.round(doc.moon.illuminated_fraction * 100)}% lit, ${doc.moon.phase_name}$`));
      const seen = doc.planets.filter((p) => p.visible_tonight);
      // (As shown: a short screen leaves out the highest point's altitude and time.)
      const planetLines = await page.$$eval('#tonight-list li[data-line="planet"]', (items) => items.map((li) => li.innerText.replace(/[\u00a0\u202f]/g, ' ').replaceAll('\u2060', '')));
      const detail = (best) => (height > 600 ? `, ${Math.round(best.altitude_deg)}° high at ${hhmm(best.time)}` : '');
      assert.deepEqual(planetLines, seen.length === 0 ? ['No bright planet to see tonight']
        : seen.map((p) => `${p.name} ${hhmm(p.visible.from)} – ${hhmm(p.visible.until)} ${p.visible.best.direction}${detail(p.visible.best)}`));
      const look = await page.textContent('#passes-look');
      assert.ok(card.lines.pass.startsWith('ISS (ZARYA) ') && card.lines.pass.includes(look.match(/appears (\d\d:\d\d)/)[1]),
        `the next visible pass, as the panel has it: "${card.lines.pass}" / "${look}"`);
      assert.equal(card.note, '');

      // Read back off the screen: the card's pixels, bright ink black on white, enlarged.
      const shot = await page.locator('#tonight').screenshot();
      const png = await page.evaluate(async (base64) => {
        const image = new Image();
        image.src = `data:image/png;base64,${base64}`;
        await image.decode();
        const c = document.createElement('canvas');
        const scale = image.width < 600 ? 3 : 2;
        c.width = image.width * scale;
        c.height = image.height * scale;
        const flat = c.getContext('2d');
        flat.imageSmoothingQuality = 'high';
        flat.drawImage(image, 0, 0, c.width, c.height);
        const data = flat.getImageData(0, 0, c.width, c.height);
        const d = data.data;
        for (let i = 0; i < d.length; i += 4) {
          const level = Math.max(d[i], d[i + 1], d[i + 2]) > 90 ? 0 : 255;
          d[i] = d[i + 1] = d[i + 2] = level;
        }
        flat.putImageData(data, 0, 0);
        return c.toDataURL('image/png').split(',')[1];
      }, shot.toString('base64'));
      const file = path.join(screenshots, `ocr-tonight-${when}-${width}x${height}.png`);
      await fs.writeFile(file, Buffer.from(png, 'base64'));
      const { stdout } = await execFileAsync('tesseract', [file, 'stdout', '--psm', '6'], { timeout: 60_000 });
      const read = stdout.replace(/\s+/g, ' ');
      const wanted = ['Tonight', 'Sunset', hhmm(doc.sun.set), 'Dark', hhmm(doc.night.dark_from), 'Moon', ...seen.map((p) => p.name)];
      assert.deepEqual(wanted.filter((w) => !read.includes(w)), [], `${size}: OCR read "${read}"`);
      await page.screenshot({ path: path.join(screenshots, `kiosk-tonight-${when}-${width}x${height}.png`) });
      assert.deepEqual(problems, [], size);
      await context.close();
    }
    } finally {
      await day.cleanUp();
    }
  });

  test('the Tonight card says so when the almanac cannot be had, and everything else stays', async () => {
    const { context, page, problems, open } = await openPage({ width: 800, height: 480 });
    await page.route('**/api/v1/almanac*', (route) => route.fulfill({ status: 503, body: '' }));
    await open();
    await waitForState(page, 'live');
    await page.waitForSelector('#passes[data-status="ok"]');
    await page.waitForSelector('#tonight[data-status="error"]');
    await page.waitForFunction(() => /retrying at/.test(document.getElementById('tonight-note').textContent));
    assert.match(await page.textContent('#tonight-note'), /^Almanac unavailable \(server error 503\), retrying at \d\d:\d\d$/);
    assert.ok(await page.isVisible('#tonight-note'));
    // The pass still named, and the rest of the page as it was.
    await page.waitForSelector('#tonight-list li[data-line="pass"]');
    assert.match(await page.textContent('#passes-countdown'), /^Visible (in|now)/);
    assert.ok(await page.isVisible('#passes-look') && await page.isVisible('#legend') && await page.isVisible('#sky-canvas'));
    assert.deepEqual(problems.filter((p) => !p.includes('503')), []);
    await context.close();
  });

  // Contrast as WCAG 2 reckons it, from the colours the browser computed: each shown
  // text's colour over the first opaque background behind it (translucent ones
  // blended in), in day, night and the red night mode.
  test('every text at WCAG AA contrast by day, by night and in the red night mode; primary ones 28 px at 1080p', async () => {
    const day = await startServerAt();
    try {
      for (const [name, origin, query] of [['day', day.origin, ''], ['night', server.origin, ''], ['red night', server.origin, '?night=1']]) {
        const { context, page, problems, open } = await openPage({ width: 1920, height: 1080, query, origin });
        await open();
        await waitForState(page, 'live');
        await page.waitForSelector('#passes[data-status="ok"]');
        const low = await page.evaluate(textsBelowContrast, 4.5);
        assert.deepEqual(low, [], name);
        // The primary information reads across a hall: at least 28 device pixels high at 1080p.
        const sizes = await page.evaluate(() => ['local-time', 'passes-countdown', 'passes-look', 'status'].map((id) => {
          const e = document.getElementById(id);
          return [id, parseFloat(getComputedStyle(e).fontSize) * devicePixelRatio];
        }));
        assert.deepEqual(sizes.filter(([, px]) => px < 28), [], name);
        assert.deepEqual(problems, []);
        await context.close();
      }
    } finally {
      await day.cleanUp();
    }
  });

  // Between snapshots only the changed parts of the top canvas are redrawn: each
  // such frame must come out as the same frame drawn from scratch, at both pixel
  // ratios, with labels that move along or hop to another side, and the ring of the
  // highlighted satellite.
  test('a frame that redraws only what moved equals the frame drawn from scratch', async () => {
    for (const scale of [1, 2]) {
      const { context, page, problems, open } = await openPage({ scale, query: '?debug=1&sat=sat%20007' });
      await open();
      await waitForState(page, 'live');
      const frames = await page.evaluate(() => {
        window.kiosk.ingest(window.synthSky(40, 20, 1));
        return window.kiosk.compareGlideFrames(window.synthSky(40, 20, 12), [0.05, 0.1, 0.2, 0.35, 0.5, 0.75, 1], 0);
      });
      assert.ok(frames.filter((f) => f.partial).length >= 4, `frames drawn in part at ${scale}x: ${JSON.stringify(frames)}`);
      assert.deepEqual(frames.filter((f) => f.differing > 0), [], `at ${scale}x`);
      // (The highlighted name is not a satellite the server tracks: its passes fail.)
      assert.deepEqual(problems.filter((p) => !p.includes('404')), []);
      await context.close();
    }
  });

  test('night mode: red on black with ?night=1, and with ?night=auto while the Sun is down', async () => {
    for (const query of ['?night=1', '?night=auto']) {
      const { context, page, problems, open } = await openPage({ query });
      await open();
      await waitForState(page, 'live');
      await page.waitForSelector('body[data-night="1"]', { state: 'attached', timeout: 5000 });
      await page.waitForTimeout(500);
      // Every drawn pixel of the sky and every text colour is a red: green and blue
      // stay a small part of it.
      const pixels = await skyPixels(page);
      const notRed = await page.evaluate(() => ({
        texts: [...document.querySelectorAll('body *')]
          .filter((e) => e.childElementCount === 0 && e.textContent.trim() !== '' && !e.closest('.visually-hidden'))
          .map((e) => getComputedStyle(e).color)
          .filter((colour) => {
            const [r, g, b] = colour.match(/\d+/g).map(Number);
            return Math.max(g, b) > 10 + r * 0.25;
          }),
        bad: 0,
      }));
      notRed.bad = pixels.notRed;
      notRed.lit = pixels.lit;
      assert.equal(notRed.bad, 0, JSON.stringify(notRed));
      assert.ok(notRed.lit > 1000, `the sky is drawn: ${JSON.stringify(notRed)}`);
      assert.deepEqual(notRed.texts, []);
      if (query === '?night=1') await page.screenshot({ path: path.join(screenshots, 'kiosk-night-mode.png') });
      assert.deepEqual(problems, []);
      await context.close();
    }
  });

  // Screenshots of the kiosk screens at night (the shared server) and by day (a
  // server of its own, at 13:00 in Atlanta), with the night mode beside them.
  test('screenshots at 800×480, 1024×600, 1920×1080, 1080×1920 and 3840×2160, night and day', async () => {
    const day = await startServerAt();
    try {
      const sizes = [[800, 480], [1024, 600], [1920, 1080], [1080, 1920], [3840, 2160]];
      for (const [name, origin, query] of [['night', server.origin, '?debug=1'], ['day', day.origin, '?debug=1'],
        ['night-mode', server.origin, '?night=1']]) {
        for (const [width, height] of sizes) {
          const { context, page, problems, open } = await openPage({ width, height, query, origin });
          await open();
          await waitForState(page, 'live');
          await page.waitForSelector('#passes:not([data-status="loading"])');
          await page.waitForTimeout(400);
          const box = await page.evaluate(() => ({
            scrollW: document.documentElement.scrollWidth, scrollH: document.documentElement.scrollHeight,
          }));
          assert.ok(box.scrollW <= width && box.scrollH <= height, `${name} ${width}x${height}: ${JSON.stringify(box)}`);
          if (name === 'day' && width === 1920) {
            // By day the snapshot lists the Sun: the page's own estimate agrees with it.
            const [listed, estimate] = await page.evaluate(() => [window.kiosk.sun(), window.kiosk.sunEstimate()]);
            assert.ok(Math.abs(listed.altitude_deg - estimate.altitude_deg) < 0.2
              && Math.abs(listed.azimuth_deg - estimate.azimuth_deg) < 0.3, `${JSON.stringify([listed, estimate])}`);
            // Star names wait for a dark sky; the Sun, Moon, planets and satellites are named by day too.
            const sky = await day.getJson('/api/v1/sky');
            const names = new Set((await page.evaluate(() => window.kiosk.labels())).map((l) => l.text));
            assert.ok(sky.stars.some((star) => star.name), 'named stars listed by day');
            assert.deepEqual(sky.stars.filter((star) => star.name && names.has(star.name)).map((star) => star.name), []);
            const bodies = sky.celestials.filter((c) => c.altitude_deg > 0).map((c) => c.body);
            assert.ok(bodies.includes('Sun') && bodies.every((body) => names.has(body)), `${bodies} among ${[...names]}`);
            // The ISS is below the horizon then: the panel says when it rises.
            assert.ok(!sky.satellites.some((sat) => sat.name.startsWith('ISS')));
            assert.match(await page.textContent('#passes-where'), /^below the horizon — rises at .*\d\d:\d\d$/);
          }
          await page.screenshot({ path: path.join(screenshots, `kiosk-${name}-${width}x${height}.png`) });
          assert.deepEqual(problems, [], `${name} ${width}x${height}`);
          await context.close();
        }
      }
    } finally {
      await day.cleanUp();
    }
  });

  // Each event of 2,000 stars and 300 satellites brings hundreds of kilobytes of
  // objects and over 600 DOM nodes (the list of named objects): keeping them for
  // every event would show as tens of megabytes and a hundred thousand nodes after
  // 200 events. The figures themselves are measured by measure_redraw.mjs.
  test('heap and DOM size stay bounded over 200 stream events', async () => {
    const { context, page, problems, open } = await openPage({ query: '?debug=1' });
    await open();
    await waitForState(page, 'live');
    const { after20: start, after220: end } = await heapAndDomOverEvents(context, page);
    const seen = JSON.stringify({ after20: start, after220: end });
    assert.ok(end.heapUsed - start.heapUsed < 4_000_000, `heap grows: ${seen}`);
    assert.ok(end.nodes - start.nodes < 300, `DOM grows: ${seen}`);
    assert.ok(end.listeners <= start.listeners, `listeners grow: ${seen}`);
    assert.deepEqual(problems, []);
    await context.close();
  });
});
