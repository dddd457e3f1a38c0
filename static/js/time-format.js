// Time texts of the page, in the page's time zone: the observer's zone when the
// server knows it (or the one the address names), else the browser's.

let formats = makeFormats(undefined);

function makeFormats(timeZone) {
  const local = (options) => new Intl.DateTimeFormat(undefined, { ...options, timeZone });
  return {
    time: local({ hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23' }),
    shortTime: local({ hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }),
    date: local({ weekday: 'short', day: 'numeric', month: 'short' }),
    zone: local({ timeZoneName: 'short' }),
    dayKey: local({ year: 'numeric', month: '2-digit', day: '2-digit' }),
    hour: local({ hour: 'numeric', hourCycle: 'h23' }),
    utcTime: new Intl.DateTimeFormat(undefined, {
      hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23', timeZone: 'UTC',
    }),
    utcDate: new Intl.DateTimeFormat(undefined, { day: 'numeric', month: 'short', timeZone: 'UTC' }),
    utcDayKey: new Intl.DateTimeFormat(undefined, { year: 'numeric', month: '2-digit', day: '2-digit', timeZone: 'UTC' }),
  };
}

// Sets the zone of the local times (an IANA name); returns false, and keeps the
// zone, when the browser does not know the name.
export function setTimeZone(name) {
  try {
    formats = makeFormats(name);
    return true;
  } catch {
    return false;
  }
}

// The IANA name of the zone in use.
export const timeZoneName = () => formats.time.resolvedOptions().timeZone;

export const formatLocalTime = (date) => formats.time.format(date);
export const formatLocalShortTime = (date) => formats.shortTime.format(date);
export const formatLocalDate = (date) => formats.date.format(date);
export const formatUtcTime = (date) => formats.utcTime.format(date);
export const formatUtcDate = (date) => formats.utcDate.format(date);

// Whether the date is another day in UTC than in the local zone.
export const utcDayDiffers = (date) => formats.dayKey.format(date) !== formats.utcDayKey.format(date);

// The local date as "2026-12-18" and the hour of the day (0 to 23).
export function localDateText(date) {
  const part = (type) => formats.dayKey.formatToParts(date).find((p) => p.type === type).value;
  return `${part('year')}-${part('month')}-${part('day')}`;
}
export const localHour = (date) => Number(formats.hour.formatToParts(date).find((p) => p.type === 'hour').value);

// "14:02" on the same local day as `today`, else "16 Dec 14:02".
export function formatLocalWhen(date, today) {
  const time = formatLocalShortTime(date);
  return formats.dayKey.format(date) === formats.dayKey.format(today) ? time : `${formatLocalDate(date)} ${time}`;
}

// The zone's short name at that date ("EDT", "GMT+9").
export function localZoneName(date) {
  return formats.zone.formatToParts(date).find((p) => p.type === 'timeZoneName')?.value ?? '';
}

// "6 min 05 s", "45 s", with no-break spaces so that a duration never splits.
export function formatDuration(seconds) {
  const s = Math.max(0, Math.round(seconds));
  const m = Math.floor(s / 60);
  return (m > 0 ? `${m} min ${String(s % 60).padStart(2, '0')} s` : `${s} s`).replaceAll(' ', '\u00a0');
}

// Countdown text: "2 d 3 h", "3 h 12 min", "12:05" (minutes and seconds below an hour).
export function formatCountdown(ms) {
  const total = Math.max(0, Math.floor(ms / 1000));
  const d = Math.floor(total / 86400);
  const h = Math.floor((total % 86400) / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  if (d > 0) return `${d} d ${h} h`;
  if (h > 0) return `${h} h ${String(m).padStart(2, '0')} min`;
  return `${m}:${String(s).padStart(2, '0')}`;
}

// Milliseconds since the epoch of an RFC 3339 text. The fraction of the second is
// cut to milliseconds first, since longer fractions are not part of the date
// format every browser must read.
export function parseUtc(text) {
  return Date.parse(text.replace(/(\.\d{3})\d+/, '$1'));
}
