// What the server's status says about its satellite data, in words for the badge.

// Element sets lose accuracy by the day: beyond this age the badge warns.
export const OLD_SATELLITE_DATA_DAYS = 3;

// status: the document of /api/v1/status. whenText(ms): a time as the page shows it.
// Returns { amber, text, noData }: amber when the visitor should know something,
// text the words for it, noData when the server holds no element sets at all.
export function satelliteDataHealth(status, whenText) {
  const tle = status?.tle;
  if (!tle) return { amber: false, text: '', noData: false };
  const refusal = refusalWords(tle);
  if (tle.count === 0) {
    const failing = refusal ? ` · ${refusal}` : tle.last_attempt_ok === false ? ' · download failing' : '';
    return { amber: true, text: `no satellite data yet${failing}`, noData: true };
  }
  const words = [];
  const ageDays = tle.epoch_age_days?.newest;
  if (typeof ageDays === 'number' && ageDays > OLD_SATELLITE_DATA_DAYS) {
    const days = Math.floor(ageDays);
    words.push(`satellite data ${days} days old`);
  }
  if (refusal) {
    words.push(refusal);
  } else if (tle.last_attempt_ok === false) {
    const since = tle.failing_since_utc ?? tle.last_attempt_utc;
    words.push(since ? `satellite download failing since ${whenText(Date.parse(since))}` : 'satellite download failing');
  }
  return { amber: words.length > 0, text: words.join(' · '), noData: false };
}

// The source said no: a person has to look (the address, the source's usage policy). Nothing when
// it did not.
function refusalWords(tle) {
  const times = tle.refusals_in_a_row === 1 ? 'once' : `${tle.refusals_in_a_row} times`;
  if (tle.state === 'stopped') return `element-set source refused ${times}: downloads stopped`;
  if (tle.state === 'refused') return `element-set source refused ${times}`;
  return '';
}
