// The page's satellite motion, run directly in Node: markers glide from the
// previous server position to the latest one and never beyond it.

import { test } from 'node:test';
import assert from 'node:assert/strict';

import { SatelliteMotion } from '../../static/js/satellite-motion.js';
import { altazToDisc } from '../../static/js/projection.js';

const sat = (name, altitude_deg, azimuth_deg) => ({ name, altitude_deg, azimuth_deg });
const at = (motion, ms) => Object.fromEntries(motion.positionsAt(ms).map((p) => [p.sat.name, { x: p.x, y: p.y }]));

function assertNear(actual, expected, message) {
  assert.ok(Math.abs(actual.x - expected.x) < 1e-12 && Math.abs(actual.y - expected.y) < 1e-12,
    `${message}: ${JSON.stringify(actual)} != ${JSON.stringify(expected)}`);
}

test('a marker glides from the previous to the latest position over the update interval, then rests', () => {
  const motion = new SatelliteMotion();
  const a = altazToDisc(30, 90);
  const b = altazToDisc(40, 100);
  motion.update([sat('ISS', 30, 90)], 1000);
  assertNear(at(motion, 1000).ISS, a, 'the first position is shown at once');
  motion.update([sat('ISS', 40, 100)], 4000);
  assertNear(at(motion, 4000).ISS, a, 'starts where it was');
  assertNear(at(motion, 5500).ISS, { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 }, 'halfway after half the interval');
  assertNear(at(motion, 7000).ISS, b, 'arrives after one interval');
  assertNear(at(motion, 60_000).ISS, b, 'stays at the last position the server sent');
  assert.equal(motion.isMoving(6000), true);
  assert.equal(motion.isMoving(7000), false);
});

test('an update during a glide continues from the drawn position, without a jump', () => {
  const motion = new SatelliteMotion();
  motion.update([sat('ISS', 30, 90)], 0);
  motion.update([sat('ISS', 40, 100)], 3000);
  const before = at(motion, 4500).ISS;
  motion.update([sat('ISS', 50, 110)], 4500);
  assertNear(at(motion, 4500).ISS, before, 'same place just after the update');
  assertNear(at(motion, 4500 + 1500 + 1).ISS, altazToDisc(50, 110), 'arrives after the new interval');
});

test('satellites that rise appear at once, those that set disappear, and a long gap jumps', () => {
  const motion = new SatelliteMotion();
  motion.update([sat('ISS', 30, 90), sat('HST', 5, 200)], 0);
  motion.update([sat('ISS', 40, 100), sat('CSS', 10, 300)], 3000);
  const shown = at(motion, 3000);
  assert.deepEqual(Object.keys(shown).sort(), ['CSS', 'ISS']);
  assertNear(shown.CSS, altazToDisc(10, 300), 'a new satellite is drawn where the server puts it');
  motion.update([sat('ISS', 60, 140)], 3000 + 20_000);
  assertNear(at(motion, 3000 + 20_000).ISS, altazToDisc(60, 140), 'after a 20 s gap the marker jumps');
});

test('two satellites of the same name keep their own tracks', () => {
  const motion = new SatelliteMotion();
  motion.update([sat('DEB', 10, 10), sat('DEB', 50, 200)], 0);
  motion.update([sat('DEB', 12, 12), sat('DEB', 52, 202)], 3000);
  const [first, second] = motion.positionsAt(3000);
  assertNear(first, altazToDisc(10, 10), 'first');
  assertNear(second, altazToDisc(50, 200), 'second');
});

test('the projection puts the zenith in the centre, north up, east left, the horizon on the rim', () => {
  const cases = [
    [90, 0, { x: 0, y: 0 }],
    [0, 0, { x: 0, y: -1 }],
    [0, 90, { x: -1, y: 0 }],
    [0, 180, { x: 0, y: 1 }],
    [0, 270, { x: 1, y: 0 }],
    [45, 90, { x: -0.5, y: 0 }],
    [-1.5, 270, { x: 1, y: 0 }], // just below the horizon: on the rim
  ];
  for (const [alt, az, expected] of cases) assertNear(altazToDisc(alt, az), expected, `alt ${alt} az ${az}`);
});
