// The "Tonight" card's words from almanac documents, run directly in Node: which
// night to ask for, an ordinary winter night, a polar day with no darkness, a night
// with no planet to see, the Moon's evening, and a request that failed.

import { afterEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { setTimeZone } from '../../static/js/time-format.js';
import { almanacQuery, moonText, passText, tonightLines } from '../../static/js/tonight.js';

// An event as the almanac writes it, from a local time in Helsinki's winter (+02:00).
const winter = (local) => ({ utc: new Date(`${local}+02:00`).toISOString().replace('.000', ''), local: `${local}+02:00` });
// The same in summer (+03:00).
const summer = (local) => ({ utc: new Date(`${local}+03:00`).toISOString().replace('.000', ''), local: `${local}+03:00` });

const planet = (name, visible) => ({
  name, rise: null, transit: null, set: null, all_day: null, magnitude: 0.5, elongation_deg: 90,
  visible_tonight: Boolean(visible), visible: visible ?? null,
});

// 2026-12-18 in Helsinki: long dark night, Jupiter and Saturn up, Moon setting in the evening.
const WINTER_NIGHT = {
  date: '2026-12-18', time_zone: 'Europe/Helsinki', observer: { latitude_deg: 60.17, longitude_deg: 24.94 },
  sun: {
    rise: winter('2026-12-18T09:23:40'), transit: winter('2026-12-18T12:18:30'), set: winter('2026-12-18T15:12:55'),
    all_day: null,
    civil_twilight: { begin: winter('2026-12-18T08:32:10'), end: winter('2026-12-18T16:04:20'), all_day: null },
    nautical_twilight: { begin: null, end: null, all_day: null },
    astronomical_twilight: { begin: null, end: null, all_day: null },
  },
  night: { dark_from: winter('2026-12-18T16:04:20'), dark_until: winter('2026-12-19T08:32:50'), all_night: null },
  moon: {
    rise: winter('2026-12-18T11:05:00'), transit: winter('2026-12-18T15:40:00'), set: winter('2026-12-18T20:15:59'),
    all_day: null, phase_angle_deg: 118.0, illuminated_fraction: 0.265, phase_name: 'waxing crescent', age_days: 4.6,
  },
  planets: [
    planet('Mercury'), planet('Venus'), planet('Mars'),
    planet('Jupiter', {
      from: winter('2026-12-18T18:40:00'), until: winter('2026-12-19T08:32:50'),
      best: { time: winter('2026-12-19T03:10:00'), altitude_deg: 52.4, azimuth_deg: 180.2, direction: 'S' },
    }),
    planet('Saturn', {
      from: winter('2026-12-18T16:04:20'), until: winter('2026-12-18T21:45:00'),
      best: { time: winter('2026-12-18T17:30:00'), altitude_deg: 24.6, azimuth_deg: 160.0, direction: 'SSE' },
    }),
  ],
};

// 2026-06-20 in Helsinki: the Sun sets but never reaches −6°; no planet in a dark sky.
const POLAR_DAY = {
  ...WINTER_NIGHT,
  date: '2026-06-20',
  sun: {
    ...WINTER_NIGHT.sun, rise: summer('2026-06-20T03:54:00'), set: summer('2026-06-20T22:50:00'),
    civil_twilight: { begin: null, end: null, all_day: 'above' },
  },
  night: { dark_from: null, dark_until: null, all_night: 'light' },
  moon: {
    rise: null, transit: null, set: null, all_day: 'above', phase_angle_deg: 10.0,
    illuminated_fraction: 0.992, phase_name: 'full moon', age_days: 14.9,
  },
  planets: ['Mercury', 'Venus', 'Mars', 'Jupiter', 'Saturn'].map((name) => planet(name)),
};

// Texts compared with plain spaces: the card keeps its phrases together with no-break ones.
const plain = (text) => text.replace(/[\u00a0\u202f]/g, ' ').replaceAll('\u2060', '');
const texts = ({ lines, note }) => ({ lines: lines.map((l) => `${l.key}: ${plain(l.text + (l.detail ?? ''))}`), note });

afterEach(() => setTimeZone('UTC'));

describe('tonight card', () => {
  test('asks for the previous date before local noon, for today (no query) from noon on', () => {
    setTimeZone('Europe/Helsinki');
    const cases = [
      ['2026-12-18T22:30:00Z', '?date=2026-12-18', '00:30 on the 19th: the night of the 18th is under way'],
      ['2026-12-19T09:59:59Z', '?date=2026-12-18', '11:59:59: still the morning after'],
      ['2026-12-19T10:00:00Z', '', 'noon: the coming night'],
      ['2026-12-18T21:59:59Z', '', '23:59:59: the evening'],
      ['2027-01-01T05:00:00Z', '?date=2026-12-31', 'new year morning: the year before'],
      ['2026-03-01T05:00:00Z', '?date=2026-02-28', 'the morning of the 1st of March'],
    ];
    for (const [utc, query, what] of cases) assert.equal(almanacQuery(Date.parse(utc)), query, what);
    setTimeZone('America/New_York');
    assert.equal(almanacQuery(Date.parse('2026-12-19T13:00:00Z')), '?date=2026-12-18', '08:00 on the 19th in New York');
    assert.equal(almanacQuery(Date.parse('2026-12-19T03:00:00Z')), '', '22:00 on the 18th in New York');
  });

  test('a winter night: sunset, darkness, the Moon, each planet one can see, the next pass', () => {
    setTimeZone('Europe/Helsinki');
    const part = { fromMs: Date.parse('2026-12-19T03:10:04Z'), untilMs: Date.parse('2026-12-19T03:13:34Z'), start: { dir: 'NW' } };
    const pass = passText('ISS (ZARYA)', part, Date.parse('2026-12-18T20:00:00Z'));
    const shown = texts(tonightLines({ doc: WINTER_NIGHT, failure: '', retry: '' }, pass));
    assert.deepEqual(shown, {
      lines: [
        'sunset: Sunset 15:12',
        'dark: Dark 16:04 – 08:32',
        'moon: Moon sets 20:15 · 27% lit, waxing crescent',
        'planet: Jupiter 18:40 – 08:32 S, 52° high at 03:10',
        'planet: Saturn 16:04 – 21:45 SSE, 25° high at 17:30',
        'pass: ISS (ZARYA) Sat, Dec 19 05:10 in the NW, 3 min 30 s',
      ],
      note: '',
    });
    // The page's own zone writes the times, as everywhere on the page.
    setTimeZone('UTC');
    assert.equal(plain(tonightLines({ doc: WINTER_NIGHT, failure: '' }, null).lines[0].text), 'Sunset 13:12');
  });

  test('a polar day: no darkness and no planet, said in words; no made-up time', () => {
    setTimeZone('Europe/Helsinki');
    const shown = texts(tonightLines({ doc: POLAR_DAY, failure: '', retry: '' }, passText('ISS (ZARYA)', null, 0)));
    assert.deepEqual(shown.lines, [
      'sunset: Sunset 22:50',
      'dark: No darkness tonight: the Sun stays above −6°',
      'moon: Moon up all day · 99% lit, full moon',
      'planet: No bright planet to see tonight',
      'pass: ISS (ZARYA): no visible pass coming',
    ]);
    const noSunset = { ...POLAR_DAY, sun: { ...POLAR_DAY.sun, set: null, rise: null, all_day: 'above' } };
    assert.equal(tonightLines({ doc: noSunset, failure: '' }, null).lines[0].text, 'The Sun does not set');
    const polarNight = {
      ...WINTER_NIGHT, sun: { ...WINTER_NIGHT.sun, set: null, rise: null, all_day: 'below' },
      night: { dark_from: null, dark_until: null, all_night: 'dark' },
    };
    assert.deepEqual(tonightLines({ doc: polarNight, failure: '' }, null).lines.slice(0, 2).map((l) => l.text),
      ['The Sun does not rise', 'Dark all night']);
  });

  test('the Moon: its last rise or set of the afternoon and evening, else whether it is up', () => {
    setTimeZone('Europe/Helsinki');
    const moon = (rise, set, allDay = null) => ({
      rise: rise && winter(`2026-12-18T${rise}`), set: set && winter(`2026-12-18T${set}`), transit: null,
      all_day: allDay, illuminated_fraction: 0.5, phase_name: 'first quarter',
    });
    const cases = [
      [moon('21:14:00', '10:02:00'), 'Moon rises 21:14', 'rises in the evening, set in the morning'],
      [moon('13:00:00', '19:30:00'), 'Moon sets 19:30', 'both after noon: the later one, as the night finds it'],
      [moon('13:00:00', '12:30:00'), 'Moon rises 13:00', 'set just after noon, up again soon after'],
      [moon('09:00:00', null), 'Moon up, sets after midnight', 'rose in the morning, no set that day'],
      [moon('09:00:00', '11:00:00'), 'Moon rises after midnight', 'rose and set before noon'],
      [moon(null, '06:00:00'), 'Moon rises after midnight', 'set in the morning, no rise that day'],
      [moon(null, null, 'below'), 'Moon below the horizon all day', 'down all day'],
    ];
    for (const [m, expected, what] of cases) {
      assert.equal(plain(moonText('2026-12-18', m)), `${expected} · 50% lit, first quarter`, what);
    }
  });

  test('a failed request: the last almanac stays with a note, or the card says it is unavailable', () => {
    setTimeZone('Europe/Helsinki');
    const pass = passText('ISS (ZARYA)', null, 0);
    const first = tonightLines({ doc: null, failure: 'server error 503', retry: 'retrying at 20:05' }, pass);
    assert.deepEqual(texts(first), {
      lines: ['pass: ISS (ZARYA): no visible pass coming'],
      note: 'Almanac unavailable (server error 503), retrying at 20:05',
    });
    const later = tonightLines({ doc: WINTER_NIGHT, failure: 'server not reachable', retry: 'retrying at 20:05' }, null);
    assert.equal(later.lines.length, 5, 'the last almanac still shown');
    assert.equal(later.note, 'Not updated (server not reachable), retrying at 20:05');
    // Before the passes are known the card names no pass.
    assert.equal(passText(null, null, 0), null);
    assert.deepEqual(tonightLines({ doc: null, failure: '', retry: '' }, null), { lines: [], note: '' });
  });
});
