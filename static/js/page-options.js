// Settings taken from the page address, for example /?sat=hubble&min_alt=20&days=5
//   sat      satellite whose passes the panel lists (part of its name, any case); default iss
//   min_alt  lowest peak altitude of a listed pass, degrees, 0 or more; default 10
//   days     how many days ahead to look, 1 to 30; default 3
//   visible  1: list only the passes that can be seen (satellite sunlit in a dark sky)
//   tz       time zone of the times shown (IANA name, e.g. Europe/Berlin); default the
//            observer's zone from the server, else the browser's
//   night    1: dim red night mode; auto: night mode while the Sun is below -6°
//   debug=1  loads test-hooks.js, which exposes window.kiosk, the hooks the browser
//            tests use (a kiosk never loads it)

const DEFAULTS = { satellite: 'iss', minAltitudeDeg: 10, days: 3, debug: false };

function number(text, fallback, min, max) {
  if (text === null || text.trim() === '') return fallback;
  const value = Number(text);
  if (!Number.isFinite(value)) return fallback;
  return Math.min(max, Math.max(min, value));
}

export function readPageOptions(search) {
  const query = new URLSearchParams(search);
  const sat = (query.get('sat') ?? '').trim();
  const night = query.get('night');
  return {
    satellite: sat === '' ? DEFAULTS.satellite : sat,
    minAltitudeDeg: number(query.get('min_alt'), DEFAULTS.minAltitudeDeg, 0, 90),
    days: number(query.get('days'), DEFAULTS.days, 1, 30),
    visibleOnly: query.get('visible') === '1',
    timeZone: (query.get('tz') ?? '').trim(),
    night: night === '1' ? 'on' : night === 'auto' ? 'auto' : 'off',
    debug: query.get('debug') === '1',
  };
}
