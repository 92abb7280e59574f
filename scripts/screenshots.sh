#!/usr/bin/env bash
# Pictures of the desktop for docs/screenshots/, all taken by this one script:
#   screenshot_tour (tests/app/screenshot_tour/, a program beside the tests) runs the real main
#   window under Xvfb against the logger simulator on a demo network and a generated data file:
#     main-window.png       the main window at its first-start size with the expanded explorer
#     session-terminal.png  a connected session whose terminal shows a status reply
#     login-dialog.png      the supervisor login dialog
#     procwin-mdi.png       a processing window filling the MDI area
#     window-tile.png       Window, Tile with the session and the processing window
#     status-window.png     the logger's status window with its memory card (after a supervisor login)
#     realtime-chart.png    the raw real-time chart of four channels after an hour and more of
#                           packets from a second simulator running 240 times faster
#     realtime-data.png     the raw real-time data sheet of the same session
#     about-box.png         the about box
#     init-window.png       the initialisation window of the connected logger, its clock running
#     init-window-recovery.png  the same in the recovery mode after a power loss (the clock only)
#     power-loss-dialog.png the "Power Loss on LUMLOG" dialog of a logger with a memory card
#     profile-channels.png  the profile window's channel grid (a profile the logger does not run)
#     profile-memory.png    the same window's memory estimate for the logger's 1 MB card
#     profile-datafiles.png the Data Files page of a profile holding data files, with the preview
#     profile-trend.png     the profile window's "Trend & Completeness" page: the calibration trend of
#                           seven generated weeks with a V0 drift after their Langley report
#     profile-completeness.png  the same page's completeness calendar
#     profile-aod.png       the same page's aerosol optical depth of the newest data file
#     logger-window.png     the logger window of the demo logger (its first page)
#     site-window.png       the site window of the demo logger's site (its position in D M S)
#     site-local-noon.png   the same window's local-noon page: this year's report as a calendar
#     site-contact.png      the same window's contact page with its MAPI tab
#     logger-jobs.png       the logger window's "Attendant Jobs" page with three demo jobs
#     job-schedule.png, job-options.png, job-maintenance.png, job-postprocessing.png, job-lastlog.png
#                           the job editor's five pages on the nightly demo job
#     network-window.png    the network window after a time-server check (a loopback server of the tour)
#     network-webs.png      the same window's Web Servers page: an entry whose server runs here, one
#                           of another computer
#     network-contact.png   the same window's contact page with its SMTP tab
#     web-server-dialog.png the dialog of a web-server entry (never stored)
#     test-run.png          the "LUMLOG Attendant" runner window after a Test Run of the demo logger's
#                           job (download from the card and day merge)
#     test-run-session.png  the main window during that Test Run, the job's session window beside it
#     comm-profile-port.png the communication profile of the simulator (a tcp:// device server)
#     comm-profile-terminal.png  its terminal page with the sample drawn by the session's terminal
#     wizard-network.png, wizard-site.png, wizard-logger.png, wizard-finish.png
#                           the creation wizard's four pages (the logger page with the calibration
#                           files beside the data file found)
#     wizard-channels.png   the wizard's channel page
#     wizard-status.png     the "Wizard Status" window at the logger step (a network made beside the data)
#   screenshot_tour --dial, on a second network whose logger dials lumlogsim's simulated modem:
#     dial-status.png       the Dial Status window as the call connects, after two busy attempts
#     download-status.png   the Download Status window of a Receive Data, mid-transfer
#   procwin_probe shots (bench/procwin/): procwin-main.png, procwin-raw.png, procwin-langley.png,
#     procwin-calibrated.png (the pages of a processing window)
#   test_app's SolarPlotScreenshots: raw-chart.png, solar-plot.png, langley-am.png,
#     calibrated-chart.png (the chart and plot pages)
#   test_app's SplitMergeScreenshots: split-merge-log.png (the "Data File Split/Merge Wizard" after a
#     day merge of two disagreeing downloads, its first error line selected), split-parameters.png
#     (the "Merge/Split Parameters" dialog), board-layout.png (the
#     "LUMLOG-2 Board Layout" window at the drawing's own size)
#   test_app's PelEditorScreenshots: pel-editor.png (a coloured program with a function hint open
#     and a compile fault marked), pel-editor-channels.png (its channel grid)
#   test_webserver's BrowserTest (headless Chromium on lumlogw serving a generated network):
#     web-network.png (the network page), web-profile.png (a profile page)
# The demo files live in a fixed folder, so that pictures showing their paths stay the same.
#   ./scripts/screenshots.sh [OUTPUT-DIR]      (default docs/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || [ -f build/Makefile ] || ./scripts/build.sh
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
cmake --build build -j"$(nproc)" --target lumlogm lumlog lumlogsim screenshot_tour procwin_probe test_app \
  test_webserver
bin="$(pwd)/build/tools"
shots="$(realpath -m "${1:-docs/screenshots}")"
work="${TMPDIR:-/tmp}/lumlogm-screenshots"
rm -rf "$work"
mkdir -p "$work"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

"$bin/lumlogsim" --tcp 0 --lat 40.0 --lon -105.25 --card-kb 1024 --card-used 215000 > "$work/sim.txt" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -q "^TCP " "$work/sim.txt" && break; sleep 0.1; done
sim=$(sed -n 's/^TCP //p' "$work/sim.txt" | head -n 1)

# A second simulator for the raw real-time pages, 240 times faster, placed where the sun is in the
# morning now, so that its scans show the morning's rise whatever the hour of the run.
rtlon=$(( (8 - 10#$(date -u +%H)) * 15 ))
if [ "$rtlon" -lt -180 ]; then rtlon=$((rtlon + 360)); fi
"$bin/lumlogsim" --tcp 0 --speed 240 --lat 40.0 --lon "$rtlon" > "$work/rtsim.txt" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -q "^TCP " "$work/rtsim.txt" && break; sleep 0.1; done
rtsim=$(sed -n 's/^TCP //p' "$work/rtsim.txt" | head -n 1)

net="$work/Front Range Network"
nf=$(./scripts/demo-network.sh "$net" "$sim")

# Three clear days with a few gaps, its Solar Info and calibration program; angle-corrected at open.
data="$work/Data"
mkdir -p "$data"
xmd="$data/20240601-000000.xmd"
"$bin/lumlog" synth --out "$xmd" --lat 40.0 --lon -105.25 --start 2024-06-01 --days 3 --gaps 3 >/dev/null
"$bin/lumlog" solinfo "$xmd" --out "$data/site.sol" >/dev/null
"$bin/lumlog" pel sample "$xmd" --out "$data/site.cal" >/dev/null
printf '[SolvaneOptions]\r\nAutoAngleCorr=1\r\n' > "$data/profile.ini"

# A settings store of its own: tips off and no window placement (the first start's size).
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME/LUMLOG"
cat > "$XDG_CONFIG_HOME/LUMLOG/LUMLOGM.conf" <<CONF
[Window%20State]
Tip=false
Last%20Item=Front Range Network\\Boulder\\Roof
CONF

mkdir -p "$shots"
xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" \
  env QT_QPA_PLATFORM=xcb build/tests/screenshot_tour "$nf" "$shots" "$xmd" --realtime-sim "$rtsim"

# A field visit by dial-up: a second simulator behind a modem that is busy twice, its card sent at
# the call's 33,600 bps.
"$bin/lumlogsim" --modem --link "$work/modem" --connect-speed 33600 --baud 33600 --lat 40.125 \
  --lon -105.237 --card-kb 512 --card-used 60000 --fault modem-busy=2 > "$work/modem.txt" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "$work/modem" ] && break; sleep 0.1; done
visit="$work/Field Visit"
vf="$visit/lumlog.net"
"$bin/lumlog" net new "$visit" >/dev/null
"$bin/lumlog" net add comm "$vf" "Sim modem" "CommPort=Sim modem ($work/modem)" >/dev/null
"$bin/lumlog" net add phone "$vf" "Table Mountain modem" Number=3035551234 Retries=5 RetryPause=3 >/dev/null
"$bin/lumlog" net add site "$vf" "Table Mountain" Latitude=40.125 Longitude=105.237 >/dev/null
"$bin/lumlog" net add logger "$vf" "Table Mountain/North" "CommProfile=Sim modem" \
  "PhoneEntry=Table Mountain modem" UserPassword=lumlog PCMCIASize=512 LUMLOGProfile=Default >/dev/null
"$bin/lumlog" net add profile "$vf" "Table Mountain/North/Default" >/dev/null
xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" \
  env QT_QPA_PLATFORM=xcb build/tests/screenshot_tour "$vf" "$shots" --dial 'Table Mountain\North'

QT_QPA_PLATFORM=offscreen build/bench/procwin_probe shots "$shots"
LUMLOG_SCREENSHOT_DIR="$shots" QT_QPA_PLATFORM=offscreen build/tests/test_app \
  --gtest_filter='SolarPlotScreenshots.*:SplitMergeScreenshots.*:PelEditorScreenshots.*'
LUMLOG_SCREENSHOT_DIR="$shots" tests/support/hermetic-run.sh build/tests/test_webserver \
  --gtest_filter='BrowserTest.*'
ls -l "$shots"
