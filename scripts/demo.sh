#!/usr/bin/env bash
# The main job on built-in sample data: generate a week of logger data, unpack it, print its
# header report and write its ASCII table.   ./scripts/demo.sh [OUTPUT-DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
out="${1:-out/demo}"
mkdir -p "$out"
bin=build/tools
echo "== Generating a week of 1-minute records from a clear-sky model"
"$bin/lumlog" synth --out "$out/sample.xmd" --days 7 --start 2026-06-01 --seed 1
echo "== Unpacking, header report, ASCII table"
"$bin/lumlog" unpack "$out/sample.xmd" --ascii "$out/sample.txt"
echo
echo "Outputs in $out:"
ls -l "$out"
echo "First lines of the ASCII table:"
head -n 3 "$out/sample.txt" | tr -d '\r'
