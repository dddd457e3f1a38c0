#!/usr/bin/env bash
# Writes the seed corpus of every fuzz target into OUT_DIR/<target>/: the hand-written seeds of
# tests/fuzz/corpus/ and seeds cut from the project's own data (element sets of tests/data, the
# example configuration, the first stars of the catalogue). Existing files in OUT_DIR stay, so a
# corpus that grew in earlier runs is kept.
#   tests/fuzz/make-seed-corpus.sh OUT_DIR
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${1:?usage: $0 OUT_DIR}"
seeds="$root/tests/fuzz/corpus"
data="$root/tests/data"

for target in tle_text element_set omm_csv omm_json config star_catalog passes_query http_date url; do
  mkdir -p "$out/$target"
  cp "$seeds/$target"/* "$out/$target/"
done

# The Range header seeds, each for an empty, a one-byte and a 10,000-byte file (the size comes first,
# 8 bytes little-endian).
mkdir -p "$out/byte_range"
for header in "$seeds"/byte_range/*; do
  name="$(basename "$header")"
  { printf '\x00\x00\x00\x00\x00\x00\x00\x00'; cat "$header"; } > "$out/byte_range/$name-size-0"
  { printf '\x01\x00\x00\x00\x00\x00\x00\x00'; cat "$header"; } > "$out/byte_range/$name-size-1"
  { printf '\x10\x27\x00\x00\x00\x00\x00\x00'; cat "$header"; } > "$out/byte_range/$name-size-10000"
done

# Element-set text: the first sets of the visual group three at a time, as downloaded (CRLF), and
# the verification sets with their extra columns.
for part in 0 1 2 3; do
  sed -n "$((part * 9 + 1)),$((part * 9 + 9))p" "$data/visual.tle" > "$out/tle_text/visual-$part"
done
head -n 12 "$data/SGP4-VER.TLE" > "$out/tle_text/verification-head"

# OMM records: the header and the first sets of the visual group as CSV (CRLF), the first objects of
# its JSON form, and the renumbered new objects in both forms.
head -n 4 "$data/visual.csv" > "$out/omm_csv/visual-head.csv"
cp "$data/new-objects.csv" "$out/omm_csv/new-objects.csv"
{ head -n 38 "$data/visual.json"; echo "}]"; } > "$out/omm_json/visual-head.json"
cp "$data/new-objects.json" "$out/omm_json/new-objects.json"

# One element set per seed ("name", line 1, line 2): every verification set (cut to 69 columns),
# near-earth sets of the visual group and deep-space sets (mean motion below 6.4 revolutions a
# day) of the active group.
# write_sets PREFIX MAX_COUNT MAX_MEAN_MOTION: three-line sets on standard input, one file each.
write_sets() {
  tr -d '\r' | awk -v prefix="$out/element_set/$1" -v most="$2" -v below="$3" '
    /^1 / { line1 = $0; next }
    /^2 / {
      if (n < most && substr($0, 53, 11) + 0 < below) {
        file = sprintf("%s-%02d", prefix, ++n)
        printf "%s\n%s\n%s\n", name, line1, substr($0, 1, 69) > file
        close(file)
      }
      next
    }
    { name = $0 }'
}
write_sets verification 100 100 < "$data/SGP4-VER.TLE"
write_sets visual 10 100 < "$data/visual.tle"
write_sets deep-space 10 6.4 < "$data/active.tle"

cp "$root/config.example.toml" "$out/config/example.toml"

# The first catalogue stars, and the first named ones.
{ head -n 21 "$root/data/hipparcos_full.json" | sed '$ s/,$//'; echo ']'; } > "$out/star_catalog/first-stars.json"
{
  echo '['
  awk '/^\{/ && !/"name":null/ { print; if (++n == 10) exit }' "$root/data/hipparcos_full.json" | sed '$ s/,$//'
  echo ']'
} > "$out/star_catalog/named-stars.json"
