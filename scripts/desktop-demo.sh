#!/usr/bin/env bash
# LUMLOG Manager on the simulated logger: builds, starts lumlogsim on a TCP port, creates the demo
# network (scripts/demo-network.sh) and starts lumlogm. On a first run answer the first-run question
# with No and open the network file this script prints; select Boulder > Roof, press Connect and
# type in the terminal (S 0 shows the logger's status). A mail sink on loopback takes the mail of the
# network's contact (SMTP), so a job's Test Run can mail its report: the mails land in
# OUTPUT-DIR/mail/box/new. The simulator and the sink stop when lumlogm ends.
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
trap 'kill $simpid $sinkpid 2>/dev/null || true' EXIT
for _ in $(seq 50); do grep -q "^TCP " "$out/lumlogsim.txt" && break; sleep 0.1; done
sim=$(sed -n 's/^TCP //p' "$out/lumlogsim.txt" | head -n 1)
nf=$(./scripts/demo-network.sh "$out/Front Range Network" "$sim")
"$bin/lumlog" net set "$nf" . "SMTPServer=127.0.0.1:$smtp_port" SMTPSender=attendant@localhost \
  SMTPRecipients=scientist@localhost >/dev/null
echo "== Simulated logger on $sim"
echo "== Mail of the network's contact (SMTP 127.0.0.1:$smtp_port) lands in $out/mail/box/new"
echo "== Demo network: $nf"
"$bin/lumlogm" || true
