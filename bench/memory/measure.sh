#!/usr/bin/env bash
# Peak memory of the command lines on hostile inputs, as the memory table of docs/proof.md:
#   bench/memory/measure.sh BUILD_DIR [BYTES]
# BYTES is the size of the dense logs (default 64 MiB). Peak memory is the maximum
# resident set /usr/bin/time -v reports; the bound is the input size plus three times
# the outputs' size plus 64 MB a job, a VGM converted by orvelant-cli counting three
# times (itself and its S98 image, at most twice its size).
set -euo pipefail
build=$(realpath "${1:?usage: measure.sh BUILD_DIR [BYTES]}")
here=$(cd "$(dirname "$0")" && pwd)
orv="$build/src/cli/orvelant-cli"
pel="$build/src/cli/pellion-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$here/hostile_logs.py" "$work/in" "${2:-$((64 << 20))}"
mkdir "$work/two"
cp --sparse=always "$work/in/sparse.s98" "$work/two/a.s98"
cp --sparse=always "$work/in/sparse.s98" "$work/two/b.s98"

mb() { awk -v b="$1" 'BEGIN { printf "%.1f MB", b / 1e6 }'; }
echo "| input | command | input size | output size | peak memory | bound |"
echo "|---|---|---|---|---|---|"
row() {  # label, cli, options, inputs...
  local label=$1 cli=$2 opts=$3
  shift 3
  rm -rf "$work/out" && mkdir "$work/out"
  local in=0 f
  for f in "$@"; do in=$((in + $(stat -c %s "$f"))); done
  # shellcheck disable=SC2086
  /usr/bin/time -v -o "$work/time" "$cli" $opts -o "$work/out" "$@" >"$work/lines" 2>/dev/null ||
    { echo "$label $opts failed: $(cat "$work/lines")" >&2; return 1; }
  local rss out jobs=1 inputs=$in
  rss=$(awk -F': ' '/Maximum resident/ { print $2 * 1024 }' "$work/time")
  out=$(find "$work/out" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
  [[ $opts == *"-j 2"* ]] && jobs=2
  [[ $cli == "$orv" && $1 == *.vgm ]] && inputs=$((3 * in))
  echo "| $label | \`$(basename "$cli")${opts:+ $opts}\` | $(mb "$in") | $(mb "$out") | $(mb "$rss") | $(mb $((inputs + 3 * out + jobs * 64000000))) |"
}
row "sparse S98, 4 GiB - 1" "$orv" "" "$work/in/sparse.s98"
row "two sparse S98" "$orv" "-j 2" "$work/two/a.s98" "$work/two/b.s98"
for opts in "" "--tracks --preview" "--voices wopn" \
            "--tracks --preview --voices wopn,opm,dmp --meta --loop-markers --drums --bar auto --quantize"; do
  row "YM2608 rhythm S98" "$orv" "$opts" "$work/in/rhythm.s98"
done
row "YM2612 VGM" "$pel" "" "$work/in/ym2612.vgm"
row "YM2612 VGM" "$pel" "--all-chips --tags" "$work/in/ym2612.vgm"
row "YM2612 VGM" "$orv" "" "$work/in/ym2612.vgm"
