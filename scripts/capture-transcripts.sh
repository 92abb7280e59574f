#!/usr/bin/env bash
# Records the committed session transcripts from the simulator into tests/comm/transcripts/
# (each with "lumlog logger ... --capture"). Afterwards write their golden files with a reason:
#   LUMLOG_REGENERATE_GOLDEN="why" build/tests/test_comm --gtest_filter='Transcripts/*'
#   ./scripts/capture-transcripts.sh [BUILD-DIR]        (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
bin="$build/tools"
dest="tests/comm/transcripts"
work="$(mktemp -d)"
sim_pid=""
cleanup() { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$dest"

# Starts lumlogsim on a free TCP port with the given options; $sim is its address.
start_sim() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null || true
  "$bin/lumlogsim" --tcp 0 "$@" > "$work/sim.txt" 2>&1 &
  sim_pid=$!
  for _ in $(seq 50); do grep -q '^TCP ' "$work/sim.txt" && break; sleep 0.1; done
  sim=$(sed -n 's/^TCP //p' "$work/sim.txt" | head -n 1)
}

# A network whose logger Boulder/Roof is reached at the simulator's address.
make_net() {
  rm -rf "$work/net"
  "$bin/lumlog" net new "$work/net" >/dev/null
  nf="$work/net/lumlog.net"
  "$bin/lumlog" net add comm "$nf" Simulator "CommPort=tcp://$sim" >/dev/null
  "$bin/lumlog" net add site "$nf" Boulder Latitude=40.0 Longitude=105.25 >/dev/null
  "$bin/lumlog" net add logger "$nf" Boulder/Roof CommProfile=Simulator UserPassword=lumlog \
    SupervisorPassword=super "PCMCIASize=${1:-0}" LUMLOGProfile=Summer >/dev/null
  "$bin/lumlog" net add profile "$nf" Boulder/Roof/Summer >/dev/null
}

start_sim
"$bin/lumlog" logger status --port "tcp://$sim" --supervisor super --log "$work/log" \
  --capture "$dest/status-no-card.transcript" >/dev/null

start_sim --card-kb 2048 --card-used 300000
"$bin/lumlog" logger status --port "tcp://$sim" --supervisor super --log "$work/log" \
  --capture "$dest/status-card.transcript" >/dev/null

start_sim --buffer-bytes 2048 --fault xmodem-corrupt=3
make_net 0
"$bin/lumlog" logger download "$nf" Boulder/Roof --no-unpack --out "$work/buffer.xmd" \
  --capture "$dest/download-buffer.transcript" >/dev/null 2>&1

start_sim --fault lost-clock
"$bin/lumlog" logger settime --port "tcp://$sim" --supervisor super --log "$work/log" \
  --capture "$dest/power-loss-settime.transcript" >/dev/null 2>&1

start_sim --fault garbled --seed 7
"$bin/lumlog" logger status --port "tcp://$sim" --log "$work/log" \
  --capture "$dest/status-garbled.transcript" >/dev/null 2>&1 || true

start_sim --speed 15 --sample 15
make_net 0
"$bin/lumlog" logger realtime "$nf" Boulder/Roof --count 3 \
  --capture "$dest/realtime.transcript" >/dev/null 2>&1

ls -l "$dest"
