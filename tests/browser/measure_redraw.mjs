// Measures the page's redraw times and its memory over stream events, in the same
// headless Chromium as the browser tests (software rendering), with synthetic skies
// handed to the page through its test hook (?debug=1) while the real server runs
// with its clock frozen at an instant when the ISS is up over Atlanta.
//
//   node measure_redraw.mjs [--redraws 40] [--static DIR]
//
// Environment as for the browser tests (KIOSK_SERVER_BINARY, KIOSK_FAKE_WALL_CLOCK,
// KIOSK_NODE_MODULES, KIOSK_CHROMIUM). Prints one JSON document: for each screen and
// sky, minimum / median / 90th percentile / maximum milliseconds of each kind of
// redraw (the first five of each series dropped as warm-up), then the heap, DOM
// nodes and listeners after 20 and 220 events, and the machine's load.

import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';

import { repo, startAtlantaKiosk } from './measure_setup.mjs';
import { heapAndDomOverEvents, installSyntheticSky } from './synthetic_sky.mjs';


const { values: args } = parseArgs({
  options: {
    redraws: { type: 'string', default: '40' },
    static: { type: 'string', default: path.join(repo, 'static') },
  },
});

// 2026-08-22T07:31:00Z: the ISS is up over Atlanta.
const FROZEN_AT = 1787383860;

function summarise(times) {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const round = (ms) => Math.round(ms * 100) / 100;
  return { runs: sorted.length, minMs: round(sorted[0]), medianMs: round(at(0.5)), p90Ms: round(at(0.9)), maxMs: round(sorted.at(-1)) };
}

const { server, browser, stop } = await startAtlantaKiosk({ staticDir: args.static, wallClock: FROZEN_AT, clockRuns: false });
try {
  const open = async (width, height) => {
    const context = await browser.newContext({ viewport: { width, height }, timezoneId: 'America/New_York' });
    await context.addInitScript(installSyntheticSky);
    const page = await context.newPage();
    await page.goto(`${server.origin}/?debug=1`);
    await page.waitForSelector('body[data-state="live"]');
    return { context, page };
  };
  const redraws = {};
  for (const [width, height] of [[800, 480], [1920, 1080], [3840, 2160]]) {
    const { context, page } = await open(width, height);
    for (const [stars, satellites] of [[40, 10], [2000, 300]]) {
      const times = await page.evaluate(
        ({ s, n, repeats }) => window.kiosk.measureRedraw(window.synthSky(s, n, 1), repeats),
        { s: stars, n: satellites, repeats: Number(args.redraws) },
      );
      redraws[`${width}x${height} ${stars} stars ${satellites} satellites`] = {
        snapshot: summarise(times.snapshot.slice(5)),
        turned: summarise(times.turned.slice(5)),
        turnedBackground: summarise(times.turnedBackground.slice(5)),
        cold: summarise(times.cold.slice(5)),
      };
    }
    await context.close();
  }
  const { context, page } = await open(1280, 720);
  const memory = await heapAndDomOverEvents(context, page);
  await context.close();
  console.log(JSON.stringify({
    redraws,
    memory: { ...memory, heapGrowthBytes: memory.after220.heapUsed - memory.after20.heapUsed },
    load: os.loadavg().map((l) => Math.round(l * 100) / 100),
  }, null, 2));
} finally {
  await stop();
}
