// Times satellite.js's sgp4() on prebuilt satrecs over the same sets and instants as
// ambrelis_sgp4_bench: ISS and NAVSTAR 43 at every minute of the day after the epoch, and one pass
// over active.tle (twoline2satrec + sgp4 at 60 minutes). Prints one JSON object; every figure is
// { cpu_ns, wall_ns } per call (or per set).
//   node satellitejs_bench.mjs <path to active.tle>
import { readFileSync } from 'node:fs';
import { sgp4, twoline2satrec } from 'satellite.js';

const path = process.argv[2];
const lines = readFileSync(path, 'latin1').split(/\r?\n/).map((l) => l.trimEnd()).filter((l) => l.length > 0);
const sets = [];
for (let i = 0; i + 2 < lines.length; i += 3) {
  sets.push({ name: lines[i], line1: lines[i + 1], line2: lines[i + 2] });
}
const byName = (name) => {
  const set = sets.find((s) => s.name === name);
  if (!set) throw new Error(`no set named ${name}`);
  return set;
};

const kMinutes = 1440;
let sink = 0;

// Best of several timed rounds, in ns per call, as process CPU time (the figure used for the
// ratios, steady on a shared machine) and wall-clock time; the first rounds warm the JIT up.
function nsPerCall(rounds, callsPerRound, body) {
  let bestCpu = Infinity;
  let bestWall = Infinity;
  for (let r = 0; r < rounds; r++) {
    const cpuStart = process.cpuUsage();
    const wallStart = process.hrtime.bigint();
    body();
    const wallNs = Number(process.hrtime.bigint() - wallStart);
    const cpu = process.cpuUsage(cpuStart);
    bestCpu = Math.min(bestCpu, ((cpu.user + cpu.system) * 1000) / callsPerRound);
    bestWall = Math.min(bestWall, wallNs / callsPerRound);
  }
  return { cpu_ns: bestCpu, wall_ns: bestWall };
}

function propagateDay(set) {
  const satrec = twoline2satrec(set.line1, set.line2);
  const repeats = 200;
  return nsPerCall(15, repeats * kMinutes, () => {
    for (let k = 0; k < repeats; k++) {
      for (let m = 0; m < kMinutes; m++) {
        const pv = sgp4(satrec, m);
        sink += pv.position ? pv.position.x : 0;
      }
    }
  });
}

function catalogueInitAndPropagate() {
  let failures = 0;
  const times = nsPerCall(7, sets.length, () => {
    failures = 0;
    for (const set of sets) {
      const satrec = twoline2satrec(set.line1, set.line2);
      const pv = sgp4(satrec, 60.0);
      if (pv.position) sink += pv.position.x;
      else failures++;
    }
  });
  return { times, failures };
}

function initOnly(set) {
  const repeats = 20000;
  return nsPerCall(10, repeats, () => {
    for (let k = 0; k < repeats; k++) sink += twoline2satrec(set.line1, set.line2).no;
  });
}

const catalogue = catalogueInitAndPropagate();
const result = {
  peer: 'satellite.js',
  version: JSON.parse(readFileSync(new URL('./node_modules/satellite.js/package.json', import.meta.url))).version,
  node: process.version,
  sgp4_leo: propagateDay(byName('ISS (ZARYA)')),
  sgp4_deep_space: propagateDay(byName('NAVSTAR 43 (USA 132)')),
  twoline2satrec_leo: initOnly(byName('ISS (ZARYA)')),
  catalogue_sets: sets.length,
  catalogue_twoline2satrec_and_sgp4_per_set: catalogue.times,
  catalogue_failures: catalogue.failures,
  sink,
};
console.log(JSON.stringify(result));
