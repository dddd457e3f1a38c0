// The page's clock, request pacing and data-health words, run directly in Node.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { PageClock } from '../../static/js/page-clock.js';
import { PacedTask } from '../../static/js/paced-task.js';
import { satelliteDataHealth } from '../../static/js/data-health.js';
import { PassesPanel, nextVisible } from '../../static/js/passes-panel.js';
import { PALETTES, SKY_KEYS, TEXT_BACKDROPS, skyColours } from '../../static/js/sky/styles.js';
import { setTimeZone } from '../../static/js/time-format.js';
import { compassPoint } from '../../static/js/projection.js';
import { lookText, visiblePart } from '../../static/js/pass-view.js';

setTimeZone('UTC');

describe('page clock', () => {
  // Shown seconds of the clock at every 50 ms from..to (monotonic ms).
  const secondsShown = (clock, from, to) => {
    const shown = [];
    for (let t = from; t <= to; t += 50) {
      const s = Math.floor(clock.at(t) / 1000);
      if (shown.at(-1) !== s) shown.push(s);
    }
    return shown;
  };
  const steps = (shown) => shown.slice(1).map((s, i) => s - shown[i]);

  test('has no time before the first snapshot, then runs on from it', () => {
    const clock = new PageClock();
    assert.equal(clock.at(1000), null);
    clock.sync(1_000_000_000, 5000);
    assert.equal(clock.at(5000), 1_000_000_000);
    assert.equal(clock.at(65_000), 1_000_060_000, 'keeps running without snapshots');
  });

  test('catches up with a server ahead without skipping or repeating a second', () => {
    const clock = new PageClock();
    clock.sync(0, 0);
    // Later snapshots show the page 2.5 s behind (a first snapshot that was old).
    for (let t = 6000; t <= 60_000; t += 3000) clock.sync(t + 2500, t);
    const shown = secondsShown(clock, 0, 70_000);
    assert.deepEqual([...new Set(steps(shown))], [1], 'every second shown once, in order');
    assert.ok(Math.abs(clock.at(70_000) - 72_500) < 1, `caught up: ${clock.at(70_000)}`);
  });

  test('ignores snapshots a little behind it, takes a large difference at once', () => {
    const cases = [
      { name: 'snapshot one period late', serverMs: 10_000 - 3000, expected: 10_000 },
      { name: 'server clock set ahead', serverMs: 10_000 + 60_000, expected: 70_000 },
      { name: 'server clock set back', serverMs: 10_000 - 60_000, expected: -50_000 },
    ];
    for (const { name, serverMs, expected } of cases) {
      const clock = new PageClock();
      clock.sync(0, 0);
      clock.sync(serverMs, 10_000);
      assert.equal(clock.at(10_000), expected, name);
    }
  });
});

// A clock and timers under the test's control.
function fakeTimers() {
  const timers = new Map();
  let id = 0;
  const clock = {
    nowMs: 0,
    now: () => clock.nowMs,
    setTimeout: (fn, ms) => {
      timers.set(++id, { fn, at: clock.nowMs + Math.max(0, ms) });
      return id;
    },
    clearTimeout: (timer) => timers.delete(timer),
    // Runs the timers due up to untilMs, in order, letting promises settle between.
    async advance(untilMs) {
      const settle = async () => {
        for (let i = 0; i < 10; i++) await Promise.resolve();
      };
      await settle();
      for (;;) {
        const due = [...timers].filter(([, t]) => t.at <= untilMs).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        timers.delete(due[0]);
        clock.nowMs = due[1].at;
        due[1].fn();
        await settle();
      }
      clock.nowMs = untilMs;
    },
  };
  return clock;
}

describe('paced task', () => {
  const pacing = { minIntervalMs: 60_000, backoffMinMs: 30_000, backoffMaxMs: 240_000 };

  test('asking again and again runs at most once per minimum interval', async () => {
    const clock = fakeTimers();
    const starts = [];
    const task = new PacedTask(async () => {
      starts.push(clock.nowMs);
      return { ok: true };
    }, pacing, clock);
    // As a page asking on every frame would.
    for (let t = 0; t < 300_000; t += 16) {
      task.schedule(0);
      await clock.advance(t);
    }
    assert.deepEqual(starts, [0, 60_000, 120_000, 180_000, 240_000]);
  });

  test('failures back off, doubling up to the limit; a success ends the back-off', async () => {
    const clock = fakeTimers();
    const starts = [];
    let failing = true;
    const task = new PacedTask(async () => {
      starts.push(clock.nowMs);
      return failing ? { ok: false } : { ok: true, nextMs: 600_000 };
    }, { ...pacing, minIntervalMs: 1000 }, clock);
    task.schedule(0);
    await clock.advance(500_000);
    assert.deepEqual(starts, [0, 30_000, 90_000, 210_000, 450_000]);
    assert.equal(task.retryAtMs, 450_000 + 240_000);
    failing = false;
    await clock.advance(700_000);
    assert.equal(starts.at(-1), 690_000);
    assert.equal(task.retryAtMs, null);
    await clock.advance(1_300_000);
    assert.deepEqual(starts.slice(-2), [690_000, 1_290_000], 'then the asked refresh interval');
  });

  test('a thrown error counts as a failure, and only one run is under way at a time', async () => {
    const clock = fakeTimers();
    let running = 0;
    let most = 0;
    let release;
    const task = new PacedTask(async () => {
      running += 1;
      most = Math.max(most, running);
      await new Promise((resolve) => { release = resolve; });
      running -= 1;
      throw new Error('network');
    }, { minIntervalMs: 0, backoffMinMs: 5000, backoffMaxMs: 5000 }, clock);
    task.schedule(0);
    await clock.advance(0);
    task.schedule(0);
    task.schedule(0);
    await clock.advance(10);
    assert.equal(most, 1);
    release();
    await clock.advance(20);
    assert.equal(task.retryAtMs, 5010);
  });
});

describe('satellite data health', () => {
  const when = (ms) => new Date(ms).toISOString().slice(11, 16);
  const tle = (fields) => ({
    tle: {
      count: 157, last_attempt_utc: '2026-12-16T14:02:00Z', last_attempt_ok: true, last_error: null,
      failing_since_utc: null, last_success_utc: '2026-12-16T14:02:00Z',
      epoch_age_days: { newest: 0.4, median: 1.1, oldest: 12.3 }, ...fields,
    },
  });

  test('words for each state of the element sets', () => {
    const cases = [
      { name: 'fresh', status: tle({}), amber: false, text: '' },
      { name: 'never any', status: tle({ count: 0, last_success_utc: null, epoch_age_days: null }), amber: true, text: 'no satellite data yet' },
      {
        name: 'none, failing',
        status: tle({ count: 0, last_attempt_ok: false, last_success_utc: null, epoch_age_days: null }),
        amber: true,
        text: 'no satellite data yet · download failing',
      },
      { name: 'old', status: tle({ epoch_age_days: { newest: 116.7, median: 120, oldest: 200 } }), amber: true, text: 'satellite data 116 days old' },
      {
        name: 'failing',
        status: tle({ last_attempt_ok: false, failing_since_utc: '2026-12-16T14:02:00Z', last_attempt_utc: '2026-12-16T15:10:00Z' }),
        amber: true,
        text: 'satellite download failing since 14:02',
      },
      {
        name: 'refused',
        status: tle({ last_attempt_ok: false, state: 'refused', refusals_in_a_row: 1 }),
        amber: true,
        text: 'element-set source refused once',
      },
      {
        name: 'stopped, nothing held',
        status: tle({ count: 0, last_attempt_ok: false, state: 'stopped', refusals_in_a_row: 3, epoch_age_days: null }),
        amber: true,
        text: 'no satellite data yet · element-set source refused 3 times: downloads stopped',
      },
      {
        name: 'stopped, old data',
        status: tle({ last_attempt_ok: false, state: 'stopped', refusals_in_a_row: 3, epoch_age_days: { newest: 5.2, median: 6, oldest: 9 } }),
        amber: true,
        text: 'satellite data 5 days old · element-set source refused 3 times: downloads stopped',
      },
      { name: 'a few days old is fine', status: tle({ epoch_age_days: { newest: 2.9, median: 3, oldest: 9 } }), amber: false, text: '' },
    ];
    for (const { name, status, amber, text } of cases) {
      const health = satelliteDataHealth(status, when);
      assert.equal(health.amber, amber, name);
      assert.equal(health.text, text, name);
    }
    assert.equal(satelliteDataHealth(tle({ count: 0 }), when).noData, true);
  });

  test('the age of the sets by the thresholds: fresh, dim beyond a week, unusable beyond 30 days', () => {
    const aged = (newest) => satelliteDataHealth(tle({ epoch_age_days: { newest, median: newest, oldest: newest } }), when);
    const cases = [[0.4, 'fresh', 0], [6.9, 'fresh', 6], [7.5, 'dim', 7], [9.2, 'dim', 9], [30, 'dim', 30], [30.5, 'unusable', 30], [116.7, 'unusable', 116]];
    assert.deepEqual(cases.map(([days]) => [days, aged(days).age, aged(days).ageDays]), cases);
    const failing = satelliteDataHealth(tle({ last_attempt_ok: false, failing_since_utc: '2026-12-16T14:02:00Z' }), when);
    assert.equal(failing.source, 'satellite download failing since 14:02');
  });
});

describe('passes panel headline', () => {
  // 22:31 UTC; the panel's times are written in UTC here.
  const NOW = Date.parse('2026-12-16T22:31:00Z');
  const at = (minutes) => new Date(NOW + minutes * 60_000).toISOString().replace(/\.000Z$/, 'Z');
  // A pass rising `rise` minutes from now for `length` minutes, seen from `from` to
  // `until` minutes from now, or not at all (unseen: 'shadow' or 'daylight').
  const pass = ({ rise, length = 6, from, until, unseen }) => ({
    rise: { utc: at(rise), dir: 'W' }, peak: { utc: at(rise + length / 2), dir: 'N', altitude_deg: 40 },
    set: { utc: at(rise + length), dir: 'E' },
    visible: !unseen, visible_from_utc: unseen ? null : at(from), visible_until_utc: unseen ? null : at(until),
    sun_altitude_at_peak_deg: unseen === 'daylight' ? 20 : -30, duration_s: length * 60,
    riseMs: NOW + rise * 60_000, peakMs: NOW + (rise + length / 2) * 60_000, setMs: NOW + (rise + length) * 60_000,
    visibleUntilMs: NOW + (unseen ? rise + length : until) * 60_000,
  });
  const panel = (passes) => Object.assign(
    new PassesPanel({ elements: {}, satellite: 'iss', minAltitudeDeg: 10, days: 3, visibleOnly: false, now: () => NOW }),
    { status: 'ok', name: 'ISS (ZARYA)', passes },
  );

  test('leads with the next pass one can see, not the next rise', () => {
    const shadow = pass({ rise: 60, unseen: 'shadow' });
    const cases = [
      { name: 'a pass in the shadow rises first', passes: [shadow, pass({ rise: 190, from: 192, until: 195 })], text: 'Visible in 3 h 12 min', lead: 1 },
      { name: 'seen now', passes: [pass({ rise: -3, from: -1, until: 2 }), shadow], text: 'Visible now · fades in 2:00', lead: 0 },
      { name: 'up, its visible part still to come', passes: [pass({ rise: -3, from: 1.5, until: 2 })], text: 'Visible in 1:30', lead: 0 },
      { name: 'up, its visible part over', passes: [pass({ rise: -3, from: -2, until: -1 }), pass({ rise: 1500, from: 1501, until: 1503 })], text: 'Visible in 1 d 1 h', lead: 1 },
      {
        name: 'none to see in the window',
        passes: [shadow, pass({ rise: 300, unseen: 'daylight' })],
        text: 'No visible pass of ISS (ZARYA) in the next 3 days; it passes unseen in daylight or in the Earth’s shadow',
        lead: null,
      },
    ];
    for (const { name, passes, text, lead } of cases) {
      const p = panel(passes);
      const upcoming = p.upcoming();
      assert.equal(p.countdownText(upcoming, true), text, name);
      assert.equal(nextVisible(upcoming, NOW), lead === null ? null : passes[lead], name);
    }
  });
  test('says where the satellite is: up, or below the horizon until its next rise', () => {
    const p = panel([pass({ rise: -20, unseen: 'shadow' }), pass({ rise: 934, unseen: 'shadow' }), pass({ rise: 2000, from: 2001, until: 2002 })]);
    const cases = [
      { name: 'up', sky: [{ name: 'ISS (ZARYA)', altitude_deg: 44.6, azimuth_deg: 22.7 }], text: /^up: 45° in the N$/ },
      // (The next day's rise with its date, written as the browser writes dates.)
      { name: 'another of a like name up', sky: [{ name: 'ISS DEB', altitude_deg: 30, azimuth_deg: 90 }], text: /^below the horizon — rises at \D*17\D* 14:05$/ },
      { name: 'below', sky: [], text: /^below the horizon — rises at \D*17\D* 14:05$/ },
    ];
    for (const { name, sky, text } of cases) {
      p.setSatellitesUp(sky);
      assert.match(p.whereText(p.upcoming()), text, name);
    }
  });
});

describe('passes panel with old element sets', () => {
  const NOW = Date.parse('2026-12-16T22:31:00Z');
  const soon = {
    rise: { utc: '2026-12-16T23:00:00Z', dir: 'W' }, set: { utc: '2026-12-16T23:06:00Z', dir: 'E' }, visible: true,
    visible_from_utc: '2026-12-16T23:01:00Z', visible_until_utc: '2026-12-16T23:04:00Z',
    riseMs: Date.parse('2026-12-16T23:00:00Z'), setMs: Date.parse('2026-12-16T23:06:00Z'), visibleUntilMs: Date.parse('2026-12-16T23:04:00Z'),
  };
  const panel = (dataHealth) => Object.assign(
    new PassesPanel({ elements: {}, satellite: 'iss', minAltitudeDeg: 10, days: 3, visibleOnly: false, now: () => NOW }),
    { status: 'ok', name: 'ISS (ZARYA)', passes: [soon], dataHealth },
  );

  test('cautions beside the passes from old sets, lists none from sets too old, names a failing source', () => {
    const cases = [
      { name: 'fresh', health: { age: 'fresh', ageDays: 1, source: '' }, data: '', countdown: 'Visible in 30:00', listed: 1 },
      {
        name: 'a week old, source failing',
        health: { age: 'dim', ageDays: 9, source: 'satellite download failing since 14:02' },
        data: 'from sets 9 days old: times may be off by minutes · satellite download failing since 14:02',
        countdown: 'Visible in 30:00',
        listed: 1,
      },
      {
        name: 'too old',
        health: { age: 'unusable', ageDays: 45, source: 'element-set source refused 3 times: downloads stopped' },
        data: 'element-set source refused 3 times: downloads stopped',
        countdown: 'No passes listed: the element sets are 45 days old, too old to predict from',
        listed: 0,
      },
    ];
    for (const c of cases) {
      const p = panel(c.health);
      assert.equal(p.dataText(), c.data, c.name);
      assert.equal(p.countdownText(p.upcoming(), true), c.countdown, c.name);
      assert.equal(p.upcoming().length, c.listed, c.name);
    }
  });
});

describe('passes panel of a satellite whose position cannot be computed', () => {
  const NOW = Date.parse('2026-12-16T22:31:00Z');
  const wirePass = {
    rise: { utc: '2026-12-16T23:00:00Z', dir: 'W' }, peak: { utc: '2026-12-16T23:03:00Z', dir: 'NW' },
    set: { utc: '2026-12-16T23:06:00Z', dir: 'E' }, visible: true,
    visible_from_utc: '2026-12-16T23:01:00Z', visible_until_utc: '2026-12-16T23:04:00Z', track: [],
  };
  const why = 'ISS (ZARYA): its position cannot be computed from its element set '
    + '(it may have re-entered, or the set is damaged), so no passes are listed';

  test('with each new list asks for the position; none listed while it is null, listed again when it is back', async () => {
    const asked = [];
    let answer; // per request: the passes' HTTP status, the position's altitude or HTTP status
    const saved = globalThis.fetch;
    const reply = (status, body) => ({ ok: status === 200, status, json: async () => body });
    globalThis.fetch = async (url) => {
      asked.push(url.split('?')[0]);
      if (url.includes('/passes?')) return reply(answer.passes, { satellite: 'ISS (ZARYA)', passes: [wirePass] });
      if (answer.position?.status) return reply(answer.position.status, {});
      return reply(200, { name: 'ISS (ZARYA)', altitude_deg: answer.position, azimuth_deg: answer.position });
    };
    const both = ['/api/v1/satellites/iss/passes', '/api/v1/satellites/iss'];
    try {
      const p = new PassesPanel({
        elements: { root: { dataset: {} }, title: {} }, satellite: 'iss', minAltitudeDeg: 10, days: 3, visibleOnly: false, now: () => NOW,
      });
      p.tick = () => {}; // no page here to write into
      const cases = [
        { name: 'position null', passes: 200, position: null, asked: both, countdown: why, listed: 0, withheld: 'no-position' },
        { name: 'the position request fails: the last answer stands', passes: 200, position: { status: 500 }, asked: both, countdown: why, listed: 0, withheld: 'no-position' },
        { name: 'the passes fail: no position asked', passes: 500, position: -12.3, asked: both.slice(0, 1), countdown: why, listed: 0, withheld: 'no-position' },
        { name: 'position back', passes: 200, position: -12.3, asked: both, countdown: 'Visible in 30:00', listed: 1, withheld: '' },
      ];
      for (const c of cases) {
        asked.length = 0;
        answer = c;
        await p.load();
        assert.deepEqual(asked, c.asked, `${c.name}: the requests of one refresh`);
        assert.equal(p.withheld(), c.withheld, c.name);
        assert.equal(p.countdownText(p.upcoming(), true), c.countdown, c.name);
        assert.equal(p.upcoming().length, c.listed, c.name);
        if (c.withheld) assert.equal(p.whereText(p.upcoming()), '', `${c.name}: not said to be below the horizon`);
      }
    } finally {
      globalThis.fetch = saved;
    }
  });
});

describe('compass points', () => {
  // The server's own cases for its `dir` (pi-kiosk/tests/passes_document_test.cpp):
  // the sector limits, just under them, and azimuths out of range.
  test('name the point the server names, at every sector limit', () => {
    const cases = [
      [0.0, 'N'], [22.5, 'N'], [22.9, 'N'], [22.999, 'N'], [23.0, 'NE'], [67.5, 'NE'], [67.99, 'NE'], [68.0, 'E'],
      [112.9, 'E'], [113.0, 'SE'], [157.9, 'SE'], [158.0, 'S'], [202.5, 'S'], [202.9, 'S'], [203.0, 'SW'],
      [247.9, 'SW'], [248.0, 'W'], [292.9, 'W'], [293.0, 'NW'], [337.0, 'NW'], [337.5, 'NW'], [337.99, 'NW'],
      [338.0, 'N'], [359.999, 'N'], [360.0, 'N'], [720.0, 'N'], [383.0, 'NE'], [-30.0, 'NW'], [-337.0, 'NE'],
      [-1e-20, 'N'], [NaN, 'N'], [Infinity, 'N'], [-Infinity, 'N'],
    ];
    assert.deepEqual(cases.map(([az]) => [az, compassPoint(az)]), cases);
  });
});

describe('where and when to look', () => {
  // A pass rising at 08:16:40 UTC, its track every 10 s climbing from the WSW over
  // the north; in the window 08:24:20 - 08:24:40 it crosses 23° of azimuth, the
  // limit of N and NE.
  const riseMs = Date.parse('2026-08-23T08:16:40Z');
  const track = [];
  for (let t = 0; t <= 620; t += 10) {
    track.push({ offset_s: t, altitude_deg: t <= 460 ? t / 46 - 0.4 : 9.6 + (t - 460) * 0.08, azimuth_deg: 23 + (t - 465) * 0.2 });
  }
  const utc = (ms) => new Date(ms).toISOString().slice(11, 19);
  const pass = (peakUtc, from, until) => ({
    riseMs, peakMs: Date.parse(peakUtc), setMs: riseMs + 620_000, visible: true, track,
    peak: { utc: peakUtc, altitude_deg: 24.6, azimuth_deg: 324.4, dir: 'NW' },
    visible_from_utc: from, visible_until_utc: until,
  });

  test('the visible part to the second: where it appears, where it fades, its highest point', () => {
    const cases = [
      {
        name: 'the peak before the visible part',
        pass: pass('2026-08-23T08:21:47Z', '2026-08-23T08:24:23Z', '2026-08-23T08:24:36Z'),
        text: 'appears 08:24:23 in the N at 10°, fades 08:24:36 in the NE at 11°',
      },
      {
        name: 'the peak inside it',
        pass: pass('2026-08-23T08:24:30Z', '2026-08-23T08:24:28Z', '2026-08-23T08:24:36Z'),
        text: 'appears 08:24:28 in the NE at 10°, fades 08:24:36 in the NE at 11°, highest 25° in the NW at 08:24:30',
      },
    ];
    for (const c of cases) {
      const part = visiblePart(c.pass);
      assert.equal(lookText(part, utc), c.text, c.name);
      // The bright piece of the arc runs from where it appears to where it fades.
      assert.deepEqual([part.track[0].ms, part.track.at(-1).ms], [part.fromMs, part.untilMs], c.name);
      assert.ok(part.track.slice(1, -1).every((p) => p.ms > part.fromMs && p.ms < part.untilMs), c.name);
    }
    assert.equal(visiblePart({ ...cases[0].pass, visible: false }), null);
  });

  // While the visible part is under way the panel takes over the screen, and gives
  // it back when that part ends.
  test('a pass under way: where it stands by the second, where it heads, how long it stays', () => {
    const seen = { ...pass('2026-08-23T08:21:47Z', '2026-08-23T08:24:23Z', '2026-08-23T08:24:36Z'), set: { dir: 'NE' } };
    const part = visiblePart(seen);
    let nowMs = 0;
    const banner = { textContent: '' };
    const calls = [];
    const p = new PassesPanel({
      elements: { overhead: banner }, satellite: 'iss', minAltitudeDeg: 10, days: 3, visibleOnly: false,
      now: () => nowMs, onOverhead: (on) => calls.push(on),
    });
    p.name = 'ISS (ZARYA)';
    const cases = [
      ['2026-08-23T08:24:22Z', ''],
      ['2026-08-23T08:24:23Z', 'ISS (ZARYA) overhead now: look N, 10° high, moving towards NE, 13 s left'],
      ['2026-08-23T08:24:35Z', 'ISS (ZARYA) overhead now: look NE, 11° high, moving towards NE, 1 s left'],
      ['2026-08-23T08:24:36Z', ''],
    ];
    for (const [at, text] of cases) {
      nowMs = Date.parse(at);
      p.showOverhead(seen, part);
      assert.equal(banner.textContent, text, at);
    }
    assert.deepEqual(calls, [true, false]);
  });
});

// The canvas's texts as WCAG 2 reckons contrast: each text colour over its backdrop
// (the page outside the disc, the bare sky, or a label's dark halo over the sky) for
// every sky colour of its mode, from full day to deep night; the red night mode
// draws its sky in reds at any hour.
describe('sky chart colours', () => {
  const parse = (css) => {
    const hex = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(css);
    if (hex) return [...hex.slice(1).map((h) => parseInt(h, 16)), 1];
    const [r, g, b, a = 1] = /^rgba?\(([^)]*)\)$/.exec(css)[1].split(',').map(Number);
    return [r, g, b, a];
  };
  const over = ([r, g, b, a], [R, G, B]) => [r * a + R * (1 - a), g * a + G * (1 - a), b * a + B * (1 - a)];
  const luminance = (rgb) => {
    const [r, g, b] = rgb.map((v) => {
      const c = v / 255;
      return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const ratio = (a, b) => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };

  test('every text on the chart at 4.5:1 or more over what is behind it, by day, by night and in red', () => {
    const altitudes = [...SKY_KEYS.map((k) => k.alt), -90];
    for (let alt = -20; alt <= 15; alt += 0.5) altitudes.push(alt);
    const low = [];
    for (const [mode, palette] of Object.entries(PALETTES)) {
      const skies = altitudes.flatMap((alt) => skyColours(alt, palette.night));
      for (const [name, backdrop] of Object.entries(TEXT_BACKDROPS)) {
        const behind = backdrop === 'page' ? [parse(palette.page).slice(0, 3)]
          : backdrop === 'sky' ? skies : skies.map((sky) => over(parse(palette.labelHalo), sky));
        const worst = Math.min(...behind.map((b) => ratio(over(parse(palette[name]), b), b)));
        if (worst < 4.5) low.push(`${mode} ${name} on ${backdrop}: ${worst.toFixed(2)}`);
      }
    }
    assert.deepEqual(low, []);
  });
});
