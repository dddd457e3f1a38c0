// Measures the CPU time the kiosk page costs: the renderer and GPU processes of
// Debian's Chromium (headless, software rendering, as in the browser tests), read
// from /proc over a window, with the real server's clock running from an instant
// when the ISS crosses the sky over Atlanta (or frozen there: a still sky).
//
//   node measure_cpu.mjs [--width 1920 --height 1080] [--seconds 120] [--still] [--static DIR]
//
// Environment as for the browser tests (KIOSK_SERVER_BINARY, KIOSK_FAKE_WALL_CLOCK,
// KIOSK_NODE_MODULES, KIOSK_CHROMIUM). Prints one JSON line: percent of one core
// for the renderer and GPU processes and both together.

import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';

import { repo, startAtlantaKiosk } from './measure_setup.mjs';


const { values: args } = parseArgs({
  options: {
    width: { type: 'string', default: '1920' },
    height: { type: 'string', default: '1080' },
    seconds: { type: 'string', default: '120' },
    still: { type: 'boolean', default: false },
    static: { type: 'string', default: path.join(repo, 'static') },
  },
});

// 2026-08-22T07:31:00Z: the ISS is up over Atlanta, rising higher for two minutes.
const START_AT = 1787383860;
const TICKS_PER_S = 100; // USER_HZ on Linux

async function children() {
  const all = [];
  for (const entry of await fs.readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = await fs.readFile(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const cmdline = (await fs.readFile(`/proc/${entry}/cmdline`, 'utf8')).split('\0');
      all.push({ pid: Number(entry), ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]), cmdline });
    } catch {
      // ended meanwhile
    }
  }
  return all;
}

// CPU ticks by process type among the descendants of a process.
async function ticksByType(browserPid) {
  const all = await children();
  const descendants = new Set([browserPid]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const p of all) {
      if (!descendants.has(p.pid) && descendants.has(p.ppid)) {
        descendants.add(p.pid);
        grew = true;
      }
    }
  }
  const byType = { renderer: 0, gpu: 0 };
  for (const p of all) {
    if (!descendants.has(p.pid)) continue;
    // Chromium rewrites its command lines into one text: look for the type in it.
    const type = /--type=([\w-]+)/.exec(p.cmdline.join(' '))?.[1];
    if (type === 'renderer') byType.renderer += p.ticks;
    else if (type === 'gpu-process') byType.gpu += p.ticks;
  }
  return byType;
}

const { server, browser, stop } = await startAtlantaKiosk({ staticDir: args.static, wallClock: START_AT, clockRuns: !args.still });
try {
  const width = Number(args.width);
  const height = Number(args.height);
  const context = await browser.newContext({ viewport: { width, height }, timezoneId: 'America/New_York' });
  const page = await context.newPage();
  await page.goto(`${server.origin}/`);
  await page.waitForSelector('body[data-state="live"]');
  await page.waitForTimeout(10_000); // past the start
  // The browser's processes descend from this one (through Debian's start script).
  const browserPid = process.pid;
  const seconds = Number(args.seconds);
  const before = await ticksByType(browserPid);
  const startMs = performance.now();
  await page.waitForTimeout(seconds * 1000);
  const after = await ticksByType(browserPid);
  const elapsedS = (performance.now() - startMs) / 1000;
  const percent = (type) => Math.round((1000 * (after[type] - before[type])) / TICKS_PER_S / elapsedS) / 10;
  const satellitesUp = await page.evaluate(() => document.querySelectorAll('#sky-objects li[data-kind="satellite"]').length);
  console.log(JSON.stringify({
    screen: `${width}x${height}`, sky: args.still ? 'still' : 'moving', seconds: Math.round(elapsedS), satellitesUp,
    rendererPercent: percent('renderer'), gpuPercent: percent('gpu'),
    togetherPercent: Math.round(10 * (percent('renderer') + percent('gpu'))) / 10,
    load: os.loadavg().map((l) => Math.round(l * 100) / 100),
  }));
} finally {
  await stop();
}
