#!/usr/bin/env bash
# Start-up figure of the desktop: a network of 100 sites x 10 loggers, then lumlogm under Xvfb
# from its start to the first painted explorer (LUMLOGM_EXIT_AFTER_PAINT), five runs.
#   ./scripts/bench-desktop.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bin="$(pwd)/build/tools"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
net="$work/Big"
"$bin/lumlog" net new "$net" >/dev/null
for s in $(seq -w 1 100); do
  for l in $(seq -w 1 10); do
    mkdir -p "$net/Site $s/Logger $l"
    printf '[LUMLOG]\r\nCommProfile=Default\r\n' > "$net/Site $s/Logger $l/lumlog.ini"
  done
  printf '[SITE]\r\nLatitude=40\r\n' > "$net/Site $s/site.ini"
done
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME/LUMLOG"
printf '[Window%%20State]\nTip=false\nLeft=0\nTop=0\nWidth=1200\nHeight=760\nWindowState=0\n' \
  > "$XDG_CONFIG_HOME/LUMLOG/LUMLOGM.conf"
xvfb-run -a -s "-screen 0 1280x800x24" bash -c "
  for i in 1 2 3 4 5; do
    LUMLOGM_EXIT_AFTER_PAINT=1 QT_QPA_PLATFORM=xcb '$bin/lumlogm' '$net/lumlog.net' 2>/dev/null
  done"
