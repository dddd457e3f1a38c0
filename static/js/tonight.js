// The words of the "Tonight" card, from the server's almanac document
// (/api/v1/almanac): sunset, when the sky is dark, the Moon, the planets one can
// see and the tracked satellite's next visible pass. Pure functions: the card
// (tonight-card.js) fetches and shows them. Times are written in the page's zone,
// as every other time of the page.
//
// An almanac's "tonight" runs from local noon of its date to local noon of the
// next day, so before noon the night under way is the previous date's.

import { formatDuration, formatLocalShortTime, formatLocalWhen, localDateText, localHour } from './time-format.js';

// The almanac to ask for at nowMs: today's (no query) from local noon on, the
// previous date's before it.
export function almanacQuery(nowMs) {
  const now = new Date(nowMs);
  if (localHour(now) >= 12) return '';
  const [y, m, d] = localDateText(now).split('-').map(Number);
  return `?date=${new Date(Date.UTC(y, m - 1, d - 1)).toISOString().slice(0, 10)}`;
}

const time = (event) => formatLocalShortTime(new Date(Date.parse(event.utc)));
// A phrase kept on one line: no-break spaces, and a dash held to what follows it
// (a word joiner: a line may otherwise break after a dash).
const together = (text) => text.replaceAll(' ', '\u00a0');
const span = (from, until) => `${time(from)}\u202f–\u2060\u202f${time(until)}`;

// "Sunset 16:12", or why there is none.
export function sunsetText(sun) {
  if (sun.set) return together(`Sunset ${time(sun.set)}`);
  if (sun.all_day === 'above') return 'The Sun does not set';
  if (sun.all_day === 'below') return 'The Sun does not rise';
  return 'No sunset today';
}

// "Dark 16:58 – 07:31": the Sun below -6°.
export function darknessText(night) {
  if (night.dark_from && night.dark_until) return together(`Dark ${span(night.dark_from, night.dark_until)}`);
  if (night.dark_from) return together(`Dark from ${time(night.dark_from)}`);
  if (night.dark_until) return together(`Dark until ${time(night.dark_until)}`);
  if (night.all_night === 'dark') return 'Dark all night';
  return 'No darkness tonight: the Sun stays above −6°';
}

// Whether an event falls in the afternoon or evening of the document's date (its
// part of tonight), by the observer's local time the document gives.
const tonightsPart = (date, event) => event && event.local.slice(0, 10) === date && Number(event.local.slice(11, 13)) >= 12;

// "Moon rises 22:14", "Moon sets 19:40", "Moon up, sets after midnight"…: the
// last rise or set of the afternoon and evening, which leaves the Moon as the
// night finds it.
function moonEventText(date, moon) {
  const evening = [['rises', moon.rise], ['sets', moon.set]]
    .filter(([, event]) => tonightsPart(date, event))
    .sort((a, b) => Date.parse(b[1].utc) - Date.parse(a[1].utc));
  if (evening.length > 0) return `Moon ${evening[0][0]} ${time(evening[0][1])}`;
  if (moon.all_day === 'above') return 'Moon up all day';
  if (moon.all_day === 'below') return 'Moon below the horizon all day';
  // Only morning events: the last of them says whether it is up this evening.
  const last = [['rose', moon.rise], ['set', moon.set]].filter(([, e]) => e)
    .sort((a, b) => Date.parse(b[1].utc) - Date.parse(a[1].utc))[0];
  if (!last) return 'Moon';
  return last[0] === 'rose' ? 'Moon up, sets after midnight' : 'Moon rises after midnight';
}

// "Moon rises 22:14 · 23% lit, waxing crescent".
export function moonText(date, moon) {
  const lit = `${Math.round(moon.illuminated_fraction * 100)}% lit, ${moon.phase_name}`;
  return `${together(moonEventText(date, moon))} · ${together(lit)}`;
}

// One line for each planet one can see tonight: "Saturn 19:40 – 01:10 S" (when it
// can be seen, and where it stands highest then) with the detail ", 42° high at
// 21:30" that a short screen leaves out; or that there is none.
export function planetLines(planets) {
  const seen = planets.filter((p) => p.visible_tonight && p.visible);
  if (seen.length === 0) return [{ key: 'planet', text: 'No bright planet to see tonight' }];
  return seen.map(({ name, visible: { from, until, best } }) => ({
    key: 'planet',
    text: together(`${name} ${span(from, until)} ${best.direction}`),
    detail: `, ${together(`${Math.round(best.altitude_deg)}° high`)} ${together(`at ${time(best.time)}`)}`,
  }));
}

// The tracked satellite's next visible pass, as the passes panel has it (pass and
// its visible part, see pass-view.js): "ISS (ZARYA) 05:10 in the N, 1 min 30 s";
// null before the panel has its passes.
export function passText(name, part, nowMs) {
  if (name === null) return null;
  if (!part) return `${name}: no visible pass coming`;
  const when = formatLocalWhen(new Date(part.fromMs), new Date(nowMs));
  const length = formatDuration((part.untilMs - part.fromMs) / 1000);
  return `${together(name)} ${together(`${when} in the ${part.start.dir},`)} ${length}`;
}

// The card's lines: [{ key, text, detail (optional) }], and a note when the document could not be had
// or renewed. state: { doc (the last document, or null), failure (why the last
// request failed, '' when it did not), retry (when it is tried again, as text) }.
export function tonightLines({ doc, failure, retry }, pass) {
  const lines = [];
  if (doc) {
    lines.push({ key: 'sunset', text: sunsetText(doc.sun) });
    lines.push({ key: 'dark', text: darknessText(doc.night) });
    lines.push({ key: 'moon', text: moonText(doc.date, doc.moon) });
    lines.push(...planetLines(doc.planets));
  }
  if (pass) lines.push({ key: 'pass', text: pass });
  let note = '';
  if (failure && !doc) note = `Almanac unavailable (${failure}), ${retry}`;
  else if (failure) note = `Not updated (${failure}), ${retry}`;
  return { lines, note };
}
