// The kiosk page in Debian's Chromium (headless, driven by playwright-core) against
// the real server, with the server's wall clock frozen at an instant when the ISS
// is above the observer.
//
// Environment (set by CTest, see CMakeLists.txt):
//   KIOSK_SERVER_BINARY       the server executable
//   KIOSK_FAKE_WALL_CLOCK     the fake wall clock library (LD_PRELOAD)
//   KIOSK_NODE_MODULES        the node_modules directory holding playwright-core
//   KIOSK_CHROMIUM            the browser, /usr/bin/chromium by default

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

import { KioskServer } from './kiosk_server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const screenshots = path.join(here, 'screenshots');
const require = createRequire(path.join(process.env.KIOSK_NODE_MODULES ?? path.join(here, 'node_modules'), 'x.js'));
const { chromium } = require('playwright-core');

// 2026-08-22T07:31:00Z, 03:31 at night in Atlanta, two minutes before the peak of
// an ISS pass (rise 07:27:38, peak 49.9° at 07:32:58, by the project's own pass
// prediction over the element sets of tests/data/visual.tle).
const FROZEN_AT = 1787383860;
const OBSERVER = { name: 'Kiosk Test, Atlanta', latitude_deg: 33.749, longitude_deg: -84.388, elevation_m: 320.0 };
const TIME_ZONE = 'America/New_York';
const PASSES_QUERY = 'days=3&min_alt=10'; // the page's defaults

const server = new KioskServer({
  binary: required('KIOSK_SERVER_BINARY'),
  clockLibrary: required('KIOSK_FAKE_WALL_CLOCK'),
  staticDir: path.join(repo, 'static'),
  tleFile: path.join(repo, 'tests/data/visual.tle'),
  wallClock: FROZEN_AT,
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
async function openPage({ width = 1280, height = 720, scale = 1, query = '' } = {}) {
  const context = await browser.newContext({
    viewport: { width, height },
    deviceScaleFactor: scale,
    timezoneId: TIME_ZONE,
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
    await page.goto(`${server.origin}/${query}`);
  };
  return { context, page, problems, open };
}

const waitForState = (page, state, timeout = 15_000) =>
  page.waitForSelector(`body[data-state="${state}"]`, { timeout });

const skyEvents = (page) => page.evaluate(() => Number(document.body.dataset.skyEvents));

describe('kiosk page against the real server', () => {
  test('draws the sky of the snapshot: canvas, labels, observer, times, satellite count', async () => {
    const { context, page, problems, open } = await openPage({ scale: 2 });
    await open();
    await waitForState(page, 'live');
    const sky = await server.getJson('/api/v1/sky');
    assert.ok(sky.satellites.some((s) => s.name.startsWith('ISS')), 'the ISS is up at the frozen instant');
    assert.ok(sky.stars.some((s) => s.name), 'named stars are up at the frozen instant');

    // The canvases are sharp (device pixels, not CSS pixels) and really drawn on:
    // their stack, flattened, shows the sky disc and many bright pixels.
    const canvas = await page.evaluate(() => {
      const layers = [...document.querySelectorAll('#sky canvas')];
      const c = document.createElement('canvas');
      c.width = layers[0].width;
      c.height = layers[0].height;
      const flat = c.getContext('2d');
      for (const layer of layers) flat.drawImage(layer, 0, 0);
      const data = flat.getImageData(0, 0, c.width, c.height).data;
      let bright = 0;
      let sky = 0;
      for (let i = 0; i < data.length; i += 4) {
        const level = Math.max(data[i], data[i + 1], data[i + 2]);
        if (level > 200) bright += 1;
        else if (level > 12) sky += 1;
      }
      return { layers: layers.length, width: c.width, cssWidth: layers[0].clientWidth, bright, sky, pixels: data.length / 4 };
    });
    assert.equal(canvas.layers, 3);
    assert.equal(canvas.width, canvas.cssWidth * 2);
    assert.ok(canvas.sky > canvas.pixels / 5, `sky disc drawn: ${JSON.stringify(canvas)}`);
    assert.ok(canvas.bright > 500, `stars, symbols and labels drawn: ${JSON.stringify(canvas)}`);

    // Every body, satellite and named star of the snapshot is named on the page.
    const labels = await page.$$eval('#sky-objects li', (items) =>
      items.map((li) => `${li.dataset.kind}:${li.dataset.name}`));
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
      utc: document.getElementById('utc-time').textContent,
      count: document.getElementById('tle-count').textContent,
    }));
    assert.equal(texts.observer, OBSERVER.name);
    assert.equal(texts.local, '03:31:00'); // Atlanta, summer time
    assert.match(texts.utc, /07:31:00$/);
    assert.match(texts.count, new RegExp(`^${sky.tle_count} satellites tracked · ${sky.satellites.length} up$`));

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

  test('the passes panel lists the passes the server predicts, with a countdown', async () => {
    const { context, page, problems, open } = await openPage();
    await open();
    await page.waitForSelector('#passes[data-status="ok"]');
    const api = await server.getJson(`/api/v1/passes/iss?${PASSES_QUERY}`);
    assert.ok(api.passes.length >= 2, 'the ISS passes over Atlanta within three days');
    const shown = await page.$$eval('#passes-list li', (items) => items.map((li) => li.dataset.riseUtc));
    assert.deepEqual(shown, api.passes.slice(0, 6).map((p) => p.rise_utc));
    const panel = await page.evaluate(() => ({
      title: document.getElementById('passes-title').textContent,
      countdown: document.getElementById('passes-countdown').textContent,
      first: document.querySelector('#passes-list li').textContent,
    }));
    assert.equal(panel.title, api.satellite);
    // The frozen instant lies inside the first pass of the list.
    assert.match(panel.countdown, /^Up now · sets in \d+:\d\d$/);
    const p = api.passes[0];
    for (const part of [`rises ${p.rise_dir} ·`, `peak ${p.peak_alt_deg.toFixed(1)}° ${p.peak_dir} `, `sets ${p.set_dir} ·`]) {
      assert.ok(panel.first.includes(part), `"${panel.first}" shows ${part}`);
    }
    const second = await page.$eval('#passes-list li:nth-child(2)', (li) => li.textContent);
    const rise = new Date(Date.parse(api.passes[1].rise_utc));
    const localRise = rise.toLocaleTimeString('en-US',
      { timeZone: TIME_ZONE, hour: '2-digit', minute: '2-digit', hourCycle: 'h23' });
    assert.ok(second.includes(localRise), `"${second}" shows the rise in local time ${localRise}`);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('a satellite the server does not know is shown as not tracked', async () => {
    const { context, page, open } = await openPage({ query: '?sat=no-such-satellite' });
    await open();
    await page.waitForSelector('#passes[data-status="not-tracked"]');
    assert.equal(await page.textContent('#passes-countdown'), '“no-such-satellite” is not tracked');
    await context.close();
  });

  // The real server publishes its first sky within milliseconds of starting, too
  // soon to catch, so here the browser itself answers the two sky requests as the
  // server does before its first snapshot (503, and a stream with only a keep-alive);
  // then the real server takes over.
  test('a 503 start shows the waiting state until the first sky arrives', async () => {
    const { context, page, open } = await openPage();
    await page.route('**/api/v1/sky', (route) => route.fulfill({ status: 503, body: '' }));
    await page.route('**/api/v1/sky/stream', (route) => route.fulfill({
      status: 200,
      headers: { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' },
      body: ':\n\n',
    }));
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
    const before = await skyEvents(page);
    await server.kill();
    await waitForState(page, 'stale', 5_000);
    assert.match(await page.textContent('#status'), /^Reconnecting · sky of 03:31:00$/);
    assert.ok(await page.isHidden('text=Waiting for the first sky'), 'the last sky stays on screen');
    await page.screenshot({ path: path.join(screenshots, 'kiosk-stale.png') });
    await server.start();
    await waitForState(page, 'live', 20_000);
    assert.ok((await skyEvents(page)) > before);
    await context.close();
  });

  // The redraw times are reported, not checked: a timing target belongs to a
  // benchmark, and this machine is shared.
  test('redraw time of a large sky, and heap and DOM size over 200 stream events', async (t) => {
    const figures = {};
    for (const [width, height] of [[800, 480], [1920, 1080], [3840, 2160]]) {
      const { context, page, problems, open } = await openPage({ width, height, query: '?debug=1' });
      await open();
      await waitForState(page, 'live');
      for (const [stars, satellites] of [[40, 10], [2000, 300]]) {
        const times = await page.evaluate(
          ({ s, n }) => window.kiosk.measureRedraw(window.synthSky(s, n, 1), 40),
          { s: stars, n: satellites },
        );
        figures[`${width}x${height} ${stars} stars ${satellites} satellites`] = {
          snapshot: summarise(times.snapshot.slice(5)),
          cold: summarise(times.cold.slice(5)),
        };
      }
      assert.deepEqual(problems, []);
      await context.close();
    }

    const { context, page, problems, open } = await openPage({ query: '?debug=1' });
    await open();
    await waitForState(page, 'live');
    const cdp = await context.newCDPSession(page);
    const measure = async () => {
      await cdp.send('HeapProfiler.collectGarbage');
      const heap = await cdp.send('Runtime.getHeapUsage');
      const dom = await cdp.send('Memory.getDOMCounters');
      return { heapUsed: heap.usedSize, nodes: dom.nodes, listeners: dom.jsEventListeners };
    };
    const feed = (from, count) => page.evaluate(async ({ from: first, count: n }) => {
      for (let i = first; i < first + n; i++) {
        // Each event as the stream delivers it: a fresh text parsed into new objects.
        window.kiosk.ingest(JSON.parse(JSON.stringify(window.synthSky(2000, 300, i))));
        await new Promise((resolve) => requestAnimationFrame(() => resolve()));
      }
    }, { from, count });
    await feed(0, 20);
    const start = await measure();
    await feed(20, 200);
    const end = await measure();
    figures.memory = { after20: start, after220: end, heapGrowthBytes: end.heapUsed - start.heapUsed };
    t.diagnostic(JSON.stringify(figures));
    await fs.writeFile(path.join(screenshots, 'figures.json'), `${JSON.stringify(figures, null, 2)}\n`);
    // Each event of this size brings hundreds of kilobytes of objects and over 600
    // DOM nodes (the list of named objects): keeping them for every event would show
    // as tens of megabytes and a hundred thousand nodes after 200 events.
    assert.ok(end.heapUsed - start.heapUsed < 4_000_000, `heap grows: ${JSON.stringify(figures.memory)}`);
    assert.ok(end.nodes - start.nodes < 300, `DOM grows: ${JSON.stringify(figures.memory)}`);
    assert.ok(end.listeners <= start.listeners, `listeners grow: ${JSON.stringify(figures.memory)}`);
    assert.deepEqual(problems, []);
    await context.close();
  });
});

function summarise(times) {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return {
    runs: sorted.length, minMs: round(sorted[0]), medianMs: round(at(0.5)), p90Ms: round(at(0.9)), maxMs: round(sorted.at(-1)),
  };
}

function round(ms) {
  return Math.round(ms * 100) / 100;
}

// Runs in the page: window.synthSky(stars, satellites, step) makes a snapshot of
// that many stars and satellites at pseudo-random places (the same for the same
// counts), the satellites moved a little further at each step.
function installSyntheticSky() {
  window.synthSky = (starCount, satelliteCount, step) => {
    let seed = 12345;
    const random = () => {
      seed = (seed * 16807) % 2147483647;
      return seed / 2147483647;
    };
    // Magnitudes as in the real sky, where each magnitude fainter holds about three
    // times as many stars: the 2,000 brightest above the horizon reach magnitude 5.5.
    const stars = [];
    for (let i = 0; i < starCount; i++) {
      stars.push({
        hip: i + 1,
        name: i % 40 === 0 ? `Star ${i}` : null,
        mag: 5.5 + 2 * Math.log10((i + 1) / starCount),
        altitude_deg: Math.asin(random()) * (180 / Math.PI),
        azimuth_deg: random() * 360,
      });
    }
    const satellites = [];
    for (let i = 0; i < satelliteCount; i++) {
      const alt = random() * 85;
      satellites.push({
        name: `SAT ${String(i).padStart(3, '0')}`,
        altitude_deg: alt,
        azimuth_deg: (random() * 360 + step * 0.3) % 360,
      });
    }
    return {
      observer: { name: 'Synthetic sky', latitude_deg: 10.0, longitude_deg: 20.0, elevation_m: 0.0 },
      timestamp_utc: new Date(Date.UTC(2026, 7, 22, 1, 13, 0) + step * 3000).toISOString().replace('Z', '+00:00'),
      celestials: [
        { body: 'Sun', altitude_deg: -1.0, azimuth_deg: 290.0 },
        { body: 'Moon', altitude_deg: 40.0, azimuth_deg: 140.0 },
        { body: 'Venus', altitude_deg: 12.0, azimuth_deg: 280.0 },
        { body: 'Mars', altitude_deg: 30.0, azimuth_deg: 100.0 },
        { body: 'Jupiter', altitude_deg: 55.0, azimuth_deg: 200.0 },
        { body: 'Saturn', altitude_deg: 20.0, azimuth_deg: 160.0 },
      ],
      stars,
      satellites,
      tle_count: 16000,
    };
  };
}
