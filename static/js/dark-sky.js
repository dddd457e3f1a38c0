// The Sun's altitude below which the sky counts as dark: the end of civil twilight. Night mode
// (night=auto), star names on the chart, and "in daylight" for a pass all use it; the server
// holds a pass visible by the same limit.
export const DARK_SKY_SUN_ALT_DEG = -6;
