#!/usr/bin/env bash
# LUMLOG Manager on the simulated logger: builds, starts lumlogsim on a TCP port, creates the demo
# network (scripts/demo-network.sh) and starts lumlogm. On a first run answer the first-run question
# with No and open the network file this script prints; select Boulder > Roof, press Connect and
# type in the terminal (S 0 shows the logger's status). The simulator stops when lumlogm ends.
#   ./scripts/desktop-demo.sh [OUTPUT-DIR]      (default out/desktop-demo)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
out="$(realpath -m "${1:-out/desktop-demo}")"
bin="$(pwd)/build/tools"
rm -rf "$out"; mkdir -p "$out"
"$bin/lumlogsim" --tcp 0 --lat 40.0 --lon -105.25 --card-kb 1024 --card-used 215000 > "$out/lumlogsim.txt" 2>&1 &
simpid=$!
trap 'kill $simpid 2>/dev/null || true' EXIT
for _ in $(seq 50); do grep -q "^TCP " "$out/lumlogsim.txt" && break; sleep 0.1; done
sim=$(sed -n 's/^TCP //p' "$out/lumlogsim.txt" | head -n 1)
nf=$(./scripts/demo-network.sh "$out/Front Range Network" "$sim")
echo "== Simulated logger on $sim"
echo "== Demo network: $nf"
"$bin/lumlogm" || true
