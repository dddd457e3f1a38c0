// What the page's measurements share: the real server over Atlanta with the
// default element sets and its clock set through the fake wall clock library, and
// Debian's Chromium headless with software rendering, as in the browser tests.
//
// Environment as for the browser tests (KIOSK_SERVER_BINARY, KIOSK_FAKE_WALL_CLOCK,
// KIOSK_NODE_MODULES, KIOSK_CHROMIUM).

import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

import { KioskServer } from './kiosk_server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repo = path.resolve(here, '../..');
const require = createRequire(path.join(process.env.KIOSK_NODE_MODULES ?? path.join(here, 'node_modules'), 'x.js'));
const { chromium } = require('playwright-core');

// Starts the server (clock at `wallClock`, Unix seconds, running on or frozen) and the
// browser; `stop` ends both.
export async function startAtlantaKiosk({ staticDir, wallClock, clockRuns }) {
  const server = new KioskServer({
    binary: process.env.KIOSK_SERVER_BINARY,
    clockLibrary: process.env.KIOSK_FAKE_WALL_CLOCK,
    staticDir,
    tleFile: path.join(repo, 'tests/data/visual.tle'),
    wallClock,
    clockRuns,
    timeZone: 'America/New_York',
    observer: { name: 'Atlanta, GA', latitude_deg: 33.749, longitude_deg: -84.388, elevation_m: 320.0 },
  });
  let browser;
  const stop = async () => {
    await browser?.close();
    await server.cleanUp();
  };
  try {
    await server.prepare();
    await server.start();
    browser = await chromium.launch({
      executablePath: process.env.KIOSK_CHROMIUM || '/usr/bin/chromium',
      headless: true,
      args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync'],
    });
  } catch (error) {
    await stop();
    throw error;
  }
  return { server, browser, stop };
}
