#!/usr/bin/env bash
# Converts a set of logs under every option set and prints one checksum line per output,
# so two builds can be compared byte for byte:
#   tools/output_manifest.sh build-old > old.txt; tools/output_manifest.sh build-new > new.txt
#   diff old.txt new.txt
# Inputs: ../shared/corpus/ (when present) and COUNT generated logs per seed (COUNT default 60, SEEDS default "7 8").
set -euo pipefail
build=$(realpath "${1:?usage: output_manifest.sh BUILD_DIR}")
here=$(cd "$(dirname "$0")/.." && pwd)
corpus="$here/../shared/corpus"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The CLIs sit in src/cli/ (in src/orvelant/ and src/vgm/ in older builds).
orv="$build/src/cli/orvelant-cli"; [ -x "$orv" ] || orv="$build/src/orvelant/orvelant-cli"
pel="$build/src/cli/pellion-cli"; [ -x "$pel" ] || pel="$build/src/vgm/pellion-cli"

mkdir -p "$work/in"
for seed in ${SEEDS:-7 8}; do python3 "$here/../shared/tools/gen_logs.py" "$work/in" "${COUNT:-60}" "$seed" >/dev/null; done
[ -d "$corpus" ] && cp "$corpus"/*.s98 "$corpus"/*.vgm "$corpus"/*.vgz "$work/in/" 2>/dev/null || true

pellion_sets=("" "--all-chips" "--tags" "--all-chips --tags" "--fine-sync --drums --loop")
orvelant_sets=("" "--program-change" "--no-pitch-bend" "--no-pitch-bend-vib --no-panpot" "--velocity --bar 96"
               "--voice-bank --program-change" "--voice-bank" "--meta --bar 1024 --program-change"
               "--opl --tracks --preview --voices wopn,opm,dmp,wopl --loop-markers --meta"
               "--opl --bar auto --voices wopn --preview" "--opl --voice-bank --voices wopl,wopn"
               "--opl --bar auto --quantize --tracks --drums" "--bar 332 --quantize --loop-cc111 --program-change")
# Every VGM through pellion under each option set; the S98 outputs of the fullest set also feed orvelant.
for i in "${!pellion_sets[@]}"; do
  mkdir -p "$work/p$i"
  # shellcheck disable=SC2086
  "$pel" -j 1 ${pellion_sets[$i]} -o "$work/p$i" "$work/in"/*.vgm "$work/in"/*.vgz >/dev/null 2>&1 || true
done
mkdir -p "$work/s98"
cp "$work/in"/*.s98 "$work/s98/"
for f in "$work/p3"/*.s98; do cp "$f" "$work/s98/from_$(basename "$f")"; done
for i in "${!orvelant_sets[@]}"; do
  mkdir -p "$work/o$i"
  # shellcheck disable=SC2086
  "$orv" -j 1 ${orvelant_sets[$i]} -o "$work/o$i" "$work/s98"/*.s98 2>/dev/null | sed "s|$work|W|g" > "$work/lines_o$i.txt" || true
done
# The one-step VGM route under a full option set.
mkdir -p "$work/v"
"$orv" -j 1 --opl --tracks --preview --voices wopn,wopl --loop-markers --meta -o "$work/v" \
  "$work/in"/*.vgm "$work/in"/*.vgz >/dev/null 2>&1 || true
cd "$work"
find v p* o* lines_*  -type f | sort | xargs md5sum
