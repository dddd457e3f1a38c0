// Runs the real kiosk server for the browser tests: a temporary directory with a
// configuration file (loopback port, the repository's static/ directory, a local
// element-set file), a small star catalogue, and the wall clock set to a given
// instant through the fake wall clock library: frozen there, or running on from it.

import { spawn } from 'node:child_process';
import fs from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

// Named bright stars (J2000 right ascension and declination, visual magnitude)
// and a few fainter unnamed ones.
const STARS = [
  { hip: 32349, name: 'Sirius', ra_deg: 101.287, dec_deg: -16.716, mag: -1.46 },
  { hip: 30438, name: 'Canopus', ra_deg: 95.988, dec_deg: -52.696, mag: -0.74 },
  { hip: 69673, name: 'Arcturus', ra_deg: 213.915, dec_deg: 19.182, mag: -0.05 },
  { hip: 91262, name: 'Vega', ra_deg: 279.235, dec_deg: 38.784, mag: 0.03 },
  { hip: 24608, name: 'Capella', ra_deg: 79.172, dec_deg: 45.998, mag: 0.08 },
  { hip: 24436, name: 'Rigel', ra_deg: 78.634, dec_deg: -8.202, mag: 0.13 },
  { hip: 37279, name: 'Procyon', ra_deg: 114.825, dec_deg: 5.225, mag: 0.37 },
  { hip: 27989, name: 'Betelgeuse', ra_deg: 88.793, dec_deg: 7.407, mag: 0.42 },
  { hip: 97649, name: 'Altair', ra_deg: 297.696, dec_deg: 8.868, mag: 0.76 },
  { hip: 21421, name: 'Aldebaran', ra_deg: 68.98, dec_deg: 16.509, mag: 0.86 },
  { hip: 80763, name: 'Antares', ra_deg: 247.352, dec_deg: -26.432, mag: 0.96 },
  { hip: 65474, name: 'Spica', ra_deg: 201.298, dec_deg: -11.161, mag: 0.98 },
  { hip: 102098, name: 'Deneb', ra_deg: 310.358, dec_deg: 45.28, mag: 1.25 },
  { hip: 11767, name: 'Polaris', ra_deg: 37.955, dec_deg: 89.264, mag: 1.97 },
  { hip: 677, name: null, ra_deg: 2.097, dec_deg: 29.09, mag: 2.07 },
  { hip: 3179, name: null, ra_deg: 10.127, dec_deg: 56.537, mag: 2.24 },
  { hip: 4427, name: null, ra_deg: 14.177, dec_deg: 60.717, mag: 2.15 },
  { hip: 9884, name: null, ra_deg: 31.793, dec_deg: 23.462, mag: 2.01 },
  { hip: 113881, name: null, ra_deg: 345.944, dec_deg: 28.083, mag: 2.42 },
  { hip: 87833, name: null, ra_deg: 269.152, dec_deg: 51.489, mag: 2.24 },
  { hip: 57632, name: null, ra_deg: 177.265, dec_deg: 14.572, mag: 2.14 },
  { hip: 90185, name: null, ra_deg: 276.043, dec_deg: -34.385, mag: 1.79 },
];

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export class KioskServer {
  // binary: the server executable; clockLibrary: the fake wall clock library;
  // staticDir: the page's directory; tleFile: the element-set file the server loads;
  // wallClock: frozen instant, seconds since the epoch; clockRuns: the wall clock
  // starts there and runs on; timeZone: the observer's zone (IANA name) or none;
  // tleUrl: another element-set source (an unreachable one for the failing states);
  // tleCache: start with tleFile as the element-set cache file.
  constructor({ binary, clockLibrary, staticDir, tleFile, wallClock, observer, clockRuns, timeZone, tleUrl, tleCache }) {
    Object.assign(this, {
      binary, clockLibrary, staticDir, tleFile, wallClock, observer, clockRuns, timeZone, tleUrl, tleCache,
    });
    this.child = null;
    this.starts = 0;
  }

  async prepare() {
    this.dir = await fs.mkdtemp(path.join(os.tmpdir(), 'kiosk-browser-'));
    this.port = await freePort();
    this.origin = `http://127.0.0.1:${this.port}`;
    const o = this.observer;
    await fs.writeFile(path.join(this.dir, 'config.toml'), [
      '[observer]',
      `name = ${JSON.stringify(o.name)}`,
      `latitude_deg = ${o.latitude_deg}`,
      `longitude_deg = ${o.longitude_deg}`,
      `elevation_m = ${o.elevation_m}`,
      ...(this.timeZone ? [`time_zone = ${JSON.stringify(this.timeZone)}`] : []),
      '[server]',
      `bind_addr = "127.0.0.1:${this.port}"`,
      `static_dir = ${JSON.stringify(this.staticDir)}`,
      'max_stars = 40',
      '[tle]',
      `url = ${JSON.stringify(this.tleUrl ?? pathToFileURL(this.tleFile).href)}`,
      'refresh_hours = 24',
      ...(this.tleCache ? [`cache_file = ${JSON.stringify(path.join(this.dir, 'cache.tle'))}`] : []),
      '',
    ].join('\n'));
    if (this.tleCache) await fs.copyFile(this.tleFile, path.join(this.dir, 'cache.tle'));
    await fs.writeFile(path.join(this.dir, 'stars.json'), JSON.stringify(STARS));
  }

  namedStars() {
    return STARS.filter((s) => s.name).map((s) => s.name);
  }

  // Starts the server and waits until it serves a sky with the element sets loaded
  // (or, with withSatellites false, any sky).
  async start({ withSatellites = true } = {}) {
    this.starts += 1;
    const log = await fs.open(path.join(this.dir, `server-${this.starts}.log`), 'w');
    this.child = spawn(this.binary, [], {
      cwd: this.dir,
      stdio: ['ignore', log.fd, log.fd],
      env: {
        PATH: process.env.PATH,
        AMBRELIS_CONFIG: path.join(this.dir, 'config.toml'),
        AMBRELIS_STAR_CATALOG: path.join(this.dir, 'stars.json'),
        AMBRELIS_TEST_WALL_CLOCK: String(this.wallClock),
        ...(this.clockRuns ? { AMBRELIS_TEST_WALL_CLOCK_RUNNING: '1' } : {}),
        LD_PRELOAD: this.clockLibrary,
        // Nothing may leave the machine: any proxied request goes to a closed port.
        http_proxy: 'http://127.0.0.1:1',
        https_proxy: 'http://127.0.0.1:1',
        HTTPS_PROXY: 'http://127.0.0.1:1',
        ALL_PROXY: 'http://127.0.0.1:1',
      },
    });
    await log.close();
    const exited = new Promise((resolve) => this.child.once('exit', (code, signal) => resolve({ code, signal })));
    this.exited = exited;
    const deadline = Date.now() + 20_000;
    while (Date.now() < deadline) {
      const ended = await Promise.race([exited, sleep(100).then(() => null)]);
      if (ended) throw new Error(`server ended at start (${JSON.stringify(ended)}): ${await this.log()}`);
      try {
        const response = await fetch(`${this.origin}/api/v1/sky`);
        if (response.ok && (!withSatellites || (await response.json()).tle_count > 0)) return;
      } catch {
        // not accepting connections yet
      }
    }
    throw new Error(`server gave no sky with satellites within 20 s: ${await this.log()}`);
  }

  // Ends the server at once, as a crash or power cut would.
  async kill() {
    if (!this.child) return;
    const child = this.child;
    this.child = null;
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGKILL');
      await this.exited;
    }
  }

  async log() {
    try {
      return await fs.readFile(path.join(this.dir, `server-${this.starts}.log`), 'utf8');
    } catch {
      return '';
    }
  }

  async getJson(pathname) {
    const response = await fetch(`${this.origin}${pathname}`);
    if (!response.ok) throw new Error(`${pathname}: ${response.status}`);
    return response.json();
  }

  async cleanUp() {
    await this.kill();
    if (this.dir) await fs.rm(this.dir, { recursive: true, force: true });
  }
}
