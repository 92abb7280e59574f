#!/usr/bin/env bash
# The main job on the built-in simulated logger and sample data, end to end:
#   build; start the logger simulator (its memory card holds a week of generated clear-sky
#   records) and a local SMTP sink; create a demo network with `lumlog net`; run an Attendant job
#   with `lumlogm -job` (connect, status, download, unpack, day merge, Langley report, calibrated
#   output, mail); print where the outputs are and a summary of the Langley results.
#   ./scripts/demo.sh [OUTPUT-DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
out="$(realpath -m "${1:-out/demo}")"
bin="$(pwd)/build/tools"
rm -rf "$out"; mkdir -p "$out"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }

echo "== Logger simulator (a week of 1-minute records on its 1 MB memory card)"
"$bin/lumlogsim" --tcp 0 --lat 40.0 --lon -105.25 --card-kb 1024 --card-used 215000 --speed 20 \
  > "$out/lumlogsim.txt" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -q "^TCP " "$out/lumlogsim.txt" && break; sleep 0.1; done
sim=$(sed -n 's/^TCP //p' "$out/lumlogsim.txt" | head -n 1)
echo "   listening on $sim"

echo "== SMTP sink on loopback"
smtp_port=$(free_port)
mkdir -p "$out/mail"
(cd "$out/mail" && exec /usr/bin/python3 -u -m aiosmtpd -n -c aiosmtpd.handlers.Mailbox "$out/mail/box" \
  -l "127.0.0.1:$smtp_port") > "$out/mail/aiosmtpd.txt" 2>&1 &
pids+=($!)
sleep 1

echo "== Demo network"
net="$out/network"
"$bin/lumlog" net new "$net" >/dev/null
nf="$net/lumlog.net"
"$bin/lumlog" net add comm "$nf" Simulator "CommPort=tcp://$sim" >/dev/null
"$bin/lumlog" net add site "$nf" Boulder Latitude=40.0 Longitude=105.25 TimeZoneIndex=0 TimeZoneOffset=-420 \
  SMTPServer="127.0.0.1:$smtp_port" SMTPSender=attendant@localhost SMTPRecipients=scientist@localhost >/dev/null
"$bin/lumlog" net add logger "$nf" Boulder/Roof CommProfile=Simulator UserPassword=lumlog \
  SupervisorPassword=super PCMCIASize=1024 LUMLOGProfile=Summer >/dev/null
"$bin/lumlog" net add profile "$nf" Boulder/Roof/Summer >/dev/null
"$bin/lumlog" net add job "$nf" Boulder/Roof/Daily ConnectRetry=2 ConnectRetryWait=5 AutoDownloadRetry=2 \
  AutoDayMerge=1 PostDownloadedLangley=1 PostDownloadedCalib=1 EmailSite=1 \
  "EmailSubject=LUMLOG Attendant: %S/%Y/%J %C %E" >/dev/null
"$bin/lumlog" net show "$nf"

profile="$net/Boulder/Roof/Summer"
echo "== Solar Info and Calibration Info of the simulated head"
# Written for a reference file with the simulator's acquisition settings (same unit and head,
# same columns); the job finds them in the profile folder.
"$bin/lumlog" synth --out "$out/reference.xmd" --start 2020-01-01 --days 1 --lat 40.0 --lon -105.25 \
  --channels 7 --aux 2 --daytime-aux 1 --record 60 --sample 15 >/dev/null
"$bin/lumlog" solinfo "$out/reference.xmd" --out "$profile/Roof.sol"
"$bin/lumlog" pel sample "$out/reference.xmd" --out "$profile/Roof.cal"

echo "== Attendant job: lumlogm -job $nf 'Boulder\\Roof\\Daily'"
"$bin/lumlogm" -job "$nf" 'Boulder\Roof\Daily' > "$out/job-run.txt" 2>&1 || true
cat "$out/job-run.txt" | tr -d '\r'

echo
echo "== Outputs"
echo "Job log:        $net/Boulder/Roof/jobDaily.log"
echo "Logger log:     $net/Boulder/Roof/lumlog.log"
echo "Profile folder: $profile"
ls -l "$profile" | sed 's/^/  /'
lan=$(ls "$profile"/*.lan 2>/dev/null | tail -n 1 || true)
if [ -n "$lan" ]; then
  echo
  echo "== Langley report ($lan): accepted half-day fits per channel"
  echo "   (generated with tau 0.22 0.15 0.10 0.07 0.05 0.04 and V0 3000 3200 3100 2900 2600 2400 for"
  echo "    filter channels 2..7; filter 1 is marked NOLANG in the Solar Info)"
  tr -d '\r' < "$lan" | awk -F'\t' 'NF >= 6 && $2 ~ /^[0-9]+$/ {
      n[$2]++; tau[$2] += $5; v0[$2] += $9 }
    END { for (c in n) printf "   channel offset %s: %d half days accepted, mean tau %.4f, mean V0 x r^2 %.1f\n", c, n[c], tau[c]/n[c], v0[c]/n[c] }' \
    | sort -t' ' -k5n
fi
echo
echo "== Mail received by the SMTP sink"
grep -h "^Subject:" "$out/mail/box/new/"* 2>/dev/null || echo "  (none)"
