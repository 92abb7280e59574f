#!/usr/bin/env bash
# Pictures of the desktop for docs/screenshots/: starts the logger simulator and the real lumlogm
# under Xvfb on a demo network, walks through the windows (LUMLOGM_SCREENSHOTS) and saves
#   main-window.png       the main window with the expanded explorer
#   session-terminal.png  a connected session whose terminal shows a status reply
#   login-dialog.png      the supervisor login dialog
#   about-box.png         the about box
#   ./scripts/screenshots.sh [OUTPUT-DIR]      (default docs/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/tools/lumlogm ] || ./scripts/build.sh
bin="$(pwd)/build/tools"
shots="$(realpath -m "${1:-docs/screenshots}")"
work="$(mktemp -d)"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

"$bin/lumlogsim" --tcp 0 --lat 40.0 --lon -105.25 --card-kb 1024 --card-used 215000 > "$work/sim.txt" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -q "^TCP " "$work/sim.txt" && break; sleep 0.1; done
sim=$(sed -n 's/^TCP //p' "$work/sim.txt" | head -n 1)

net="$work/Front Range Network"
nf=$(./scripts/demo-network.sh "$net" "$sim")

# A settings store of its own: tips off, a fixed window placement, the demo network as the last one.
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME/LUMLOG"
cat > "$XDG_CONFIG_HOME/LUMLOG/LUMLOGM.conf" <<CONF
[General]
LastNet=$nf

[Window%20State]
Left=0
Top=0
Width=1200
Height=760
WindowState=0
Tip=false
Last%20Item=Front Range Network\\Boulder\\Roof
CONF

mkdir -p "$shots"
LUMLOGM_SCREENSHOTS="$shots" xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" \
  env QT_QPA_PLATFORM=xcb "$bin/lumlogm" "$nf"
ls -l "$shots"
