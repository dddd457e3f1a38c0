// What the server's status says about its satellite data, in words for the badge.

// Element sets lose accuracy by the day. The page's thresholds, by the age of the
// newest set the server holds: beyond OLD the badge warns; beyond DIM the
// satellites are drawn dimmed and the passes carry a caution (their times may be
// off by minutes); beyond UNUSABLE no passes are listed and no satellites are
// drawn as current positions (they may be off by a whole orbit).
export const OLD_SATELLITE_DATA_DAYS = 3;
export const DIM_SATELLITE_DATA_DAYS = 7;
export const UNUSABLE_SATELLITE_DATA_DAYS = 30;

// status: the document of /api/v1/status. whenText(ms): a time as the page shows it.
// Returns { amber, text, noData, age, ageDays, source }: amber when the visitor
// should know something, text the words for it, noData when the server holds no
// element sets at all; age 'fresh', 'dim' or 'unusable' by the thresholds above,
// ageDays the whole days of the newest set, source the words on a failing source
// ('' when it is fine).
export function satelliteDataHealth(status, whenText) {
  const tle = status?.tle;
  if (!tle) return { amber: false, text: '', noData: false, age: 'fresh', ageDays: 0, source: '' };
  const refusal = refusalWords(tle);
  if (tle.count === 0) {
    const failing = refusal ? ` · ${refusal}` : tle.last_attempt_ok === false ? ' · download failing' : '';
    return { amber: true, text: `no satellite data yet${failing}`, noData: true, age: 'fresh', ageDays: 0, source: failing.slice(3) };
  }
  const words = [];
  const ageDays = tle.epoch_age_days?.newest;
  if (typeof ageDays === 'number' && ageDays > OLD_SATELLITE_DATA_DAYS) {
    const days = Math.floor(ageDays);
    words.push(`satellite data ${days} days old`);
  }
  let source = refusal;
  if (!refusal && tle.last_attempt_ok === false) {
    const since = tle.failing_since_utc ?? tle.last_attempt_utc;
    source = since ? `satellite download failing since ${whenText(Date.parse(since))}` : 'satellite download failing';
  }
  if (source) words.push(source);
  const age = typeof ageDays !== 'number' ? 'fresh'
    : ageDays > UNUSABLE_SATELLITE_DATA_DAYS ? 'unusable' : ageDays > DIM_SATELLITE_DATA_DAYS ? 'dim' : 'fresh';
  return {
    amber: words.length > 0, text: words.join(' · '), noData: false, age, ageDays: Math.floor(ageDays ?? 0), source,
  };
}

// The source said no: a person has to look (the address, the source's usage policy). Nothing when
// it did not.
function refusalWords(tle) {
  const times = tle.refusals_in_a_row === 1 ? 'once' : `${tle.refusals_in_a_row} times`;
  if (tle.state === 'stopped') return `element-set source refused ${times}: downloads stopped`;
  if (tle.state === 'refused') return `element-set source refused ${times}`;
  return '';
}
