// Time texts of the page. Local time is the browser's time zone, which on a kiosk
// is the zone of the machine standing at the observer's place.

const localTime = new Intl.DateTimeFormat(undefined, {
  hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23',
});
const localShortTime = new Intl.DateTimeFormat(undefined, { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' });
const localDate = new Intl.DateTimeFormat(undefined, { weekday: 'short', day: 'numeric', month: 'short' });
const localZone = new Intl.DateTimeFormat(undefined, { timeZoneName: 'short' });
const utcTime = new Intl.DateTimeFormat(undefined, {
  hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23', timeZone: 'UTC',
});
const utcDate = new Intl.DateTimeFormat(undefined, { day: 'numeric', month: 'short', timeZone: 'UTC' });

export const formatLocalTime = (date) => localTime.format(date);
export const formatLocalShortTime = (date) => localShortTime.format(date);
export const formatLocalDate = (date) => localDate.format(date);
export const formatUtcTime = (date) => utcTime.format(date);
export const formatUtcDate = (date) => utcDate.format(date);

export function localZoneName(date) {
  return localZone.formatToParts(date).find((p) => p.type === 'timeZoneName')?.value ?? '';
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
