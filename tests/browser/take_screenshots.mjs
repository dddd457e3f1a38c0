// Takes the screenshots of the documentation in Debian's headless Chromium, against
// the real server with its clock started at a night instant (the ISS crossing the
// sky over Atlanta) and at a day instant, at five screen sizes, by night, by day and
// in the red night mode (?night=1, at night): docs/screenshot.png and
// docs/screenshots/kiosk-{night,day,red}-<width>x<height>.png.
//
//   node take_screenshots.mjs
//
// Environment as for the browser tests (KIOSK_SERVER_BINARY, KIOSK_FAKE_WALL_CLOCK,
// KIOSK_NODE_MODULES, KIOSK_CHROMIUM).

import fs from 'node:fs/promises';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

import { KioskServer } from './kiosk_server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const out = path.join(repo, 'docs/screenshots');
const require = createRequire(path.join(process.env.KIOSK_NODE_MODULES ?? path.join(here, 'node_modules'), 'x.js'));
const { chromium } = require('playwright-core');

// 2026-08-22T07:31:00Z, 03:31 at night in Atlanta, the ISS up; 17:00Z, 13:00 by day.
const INSTANTS = { night: 1787383860, day: 1787418000 };
// Each instant's screenshots: name and page address.
const MODES = { night: [['night', '/'], ['red', '/?night=1']], day: [['day', '/']] };
const SIZES = [[800, 480], [1024, 600], [1280, 800], [1920, 1080], [3840, 2160]];

const browser = await chromium.launch({
  executablePath: process.env.KIOSK_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});
try {
  await fs.mkdir(out, { recursive: true });
  for (const [name, wallClock] of Object.entries(INSTANTS)) {
    const server = new KioskServer({
      binary: process.env.KIOSK_SERVER_BINARY,
      clockLibrary: process.env.KIOSK_FAKE_WALL_CLOCK,
      staticDir: path.join(repo, 'static'),
      tleFile: path.join(repo, 'tests/data/visual.tle'),
      wallClock,
      clockRuns: true,
      timeZone: 'America/New_York',
      observer: { name: 'Atlanta, GA', latitude_deg: 33.749, longitude_deg: -84.388, elevation_m: 320.0 },
    });
    try {
      await server.prepare();
      await server.start();
      for (const [mode, address] of MODES[name]) {
        for (const [width, height] of SIZES) {
          const context = await browser.newContext({ viewport: { width, height }, timezoneId: 'America/New_York', locale: 'en-US' });
          const page = await context.newPage();
          await page.goto(`${server.origin}${address}`);
          await page.waitForSelector('body[data-state="live"]');
          await page.waitForSelector('#passes[data-status="ok"]');
          await page.waitForTimeout(1500);
          const file = path.join(out, `kiosk-${mode}-${width}x${height}.png`);
          await page.screenshot({ path: file });
          if (mode === 'night' && width === 1920) await fs.copyFile(file, path.join(repo, 'docs/screenshot.png'));
          console.log(path.relative(repo, file));
          await context.close();
        }
      }
    } finally {
      await server.cleanUp();
    }
  }
} finally {
  await browser.close();
}
