#!/usr/bin/env bash
# LUMLOG Manager on the simulated logger: builds, starts lumlogsim on a TCP port, creates the demo
# network (scripts/demo-network.sh) and starts lumlogm. On a first run answer the first-run question
# with No and open the network file this script prints; select Boulder > Roof, press Connect and
# type in the terminal (S 0 shows the logger's status). A mail sink on loopback takes the mail of the
# network's contact (SMTP), so a job's Test Run can mail its report: the mails land in
# OUTPUT-DIR/mail/box/new. The profile Boulder/Roof/Summer is published on the web entry "Demo"
# (this computer, 127.0.0.1, a free port) and the network's web server lumlogw serves it there: the
# script prints the address to open in a browser. The simulator, the sink and the web server stop
# when lumlogm ends.
#   ./scripts/desktop-demo.sh [OUTPUT-DIR]      (default out/desktop-demo)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
out="$(realpath -m "${1:-out/desktop-demo}")"
bin="$(pwd)/build/tools"
rm -rf "$out"; mkdir -p "$out"
"$bin/lumlogsim" --tcp 0 --lat 40.0 --lon -105.25 --card-kb 1024 --card-used 215000 > "$out/lumlogsim.txt" 2>&1 &
simpid=$!
mkdir -p "$out/mail"
smtp_port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
(cd "$out/mail" && exec /usr/bin/python3 -u -m aiosmtpd -n -c aiosmtpd.handlers.Mailbox "$out/mail/box" \
  -l "127.0.0.1:$smtp_port") > "$out/mail/aiosmtpd.txt" 2>&1 &
sinkpid=$!
webpid=
trap 'kill $simpid $sinkpid $webpid 2>/dev/null || true' EXIT
for _ in $(seq 50); do grep -q "^TCP " "$out/lumlogsim.txt" && break; sleep 0.1; done
sim=$(sed -n 's/^TCP //p' "$out/lumlogsim.txt" | head -n 1)
nf=$(./scripts/demo-network.sh "$out/Front Range Network" "$sim")
"$bin/lumlog" net set "$nf" . "SMTPServer=127.0.0.1:$smtp_port" SMTPSender=attendant@localhost \
  SMTPRecipients=scientist@localhost >/dev/null
# The web entry "Demo" on this computer (the entry's host name is this computer's when it is made),
# on loopback only, publishing Summer; lumlogw serves it until lumlogm ends.
web_port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
"$bin/lumlog" net add web "$nf" Demo Address=127.0.0.1 "Port=$web_port" Enabled=1 \
  "FooterText=Front Range demo network" FooterEmail=scientist@localhost >/dev/null
"$bin/lumlog" net set "$nf" Boulder/Roof/Summer "Servers={Demo}" >/dev/null
# A week the logger recorded before the simulator's (as if received on an earlier visit), so that
# the web pages have health, charts and files to show before the first Receive Data.
summer="$out/Front Range Network/Boulder/Roof/Summer"
# Its Langley report starts the profile's calibration history, which the profile page draws.
earlier="$summer/$(date -u -d '7 days ago' +%Y%m%d)-060000"
"$bin/lumlog" synth --out "$earlier.xmd" --start "$(date -u -d '14 days ago' +%F)" --days 7 \
  --lat 40.0 --lon -105.25 --channels 7 --aux 2 --daytime-aux 1 --record 60 --sample 15 \
  --aerosol 0.08,1.3 >/dev/null
"$bin/lumlog" langley "$earlier.xmd" --sol "$summer/Roof.sol" --out "$earlier.lan" >/dev/null
"$bin/lumlog" trend "$summer" >/dev/null
"$bin/lumlogw" "$nf" Demo > "$out/lumlogw.txt" 2>&1 &
webpid=$!
web_url="http://127.0.0.1:$web_port/"
web_up=
for _ in $(seq 100); do
  if curl -fsS -o /dev/null --max-time 2 "$web_url" 2>/dev/null; then web_up=1; break; fi
  kill -0 "$webpid" 2>/dev/null || break
  sleep 0.1
done
echo "== Simulated logger on $sim"
echo "== Mail of the network's contact (SMTP 127.0.0.1:$smtp_port) lands in $out/mail/box/new"
echo "== Demo network: $nf"
if [ -n "$web_up" ]; then
  echo "== Web server (lumlogw, entry Demo) publishes Boulder/Roof/Summer at $web_url"
else
  echo "== The web server did not answer at $web_url (its output: $out/lumlogw.txt)" >&2
fi
"$bin/lumlogm" || true
