// Times satellite.js's sgp4() on prebuilt satrecs over the same sets and instants as
// ambrelis_sgp4_bench: ISS and NAVSTAR 43 at every minute of the day after the epoch, and one pass
// over active.tle (twoline2satrec + sgp4 at 60 minutes). Prints one JSON object.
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

// Best of several timed rounds, in ns per call; the first rounds warm the JIT up.
function nsPerCall(rounds, callsPerRound, body) {
  let best = Infinity;
  for (let r = 0; r < rounds; r++) {
    const start = process.hrtime.bigint();
    body();
    const ns = Number(process.hrtime.bigint() - start);
    best = Math.min(best, ns / callsPerRound);
  }
  return best;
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
  const ns = nsPerCall(7, sets.length, () => {
    failures = 0;
    for (const set of sets) {
      const satrec = twoline2satrec(set.line1, set.line2);
      const pv = sgp4(satrec, 60.0);
      if (pv.position) sink += pv.position.x;
      else failures++;
    }
  });
  return { ns, failures };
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
  sgp4_leo_ns_per_call: propagateDay(byName('ISS (ZARYA)')),
  sgp4_deep_space_ns_per_call: propagateDay(byName('NAVSTAR 43 (USA 132)')),
  twoline2satrec_leo_ns_per_call: initOnly(byName('ISS (ZARYA)')),
  catalogue_sets: sets.length,
  catalogue_twoline2satrec_and_sgp4_ns_per_set: catalogue.ns,
  catalogue_failures: catalogue.failures,
  sink,
};
console.log(JSON.stringify(result));
