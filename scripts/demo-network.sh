#!/usr/bin/env bash
# Creates the desktop's demo network: the simulated logger "Roof" in Boulder reached over TCP,
# and a few more sites, loggers, profiles, a phone-book entry and communication profiles to browse.
#   ./scripts/demo-network.sh NETWORK-DIR SIMULATOR-ADDRESS(host:port)
set -euo pipefail
bin="$(cd "$(dirname "$0")/.." && pwd)/build/tools"
net="$1"; sim="$2"
nf="$net/lumlog.net"
"$bin/lumlog" net new "$net" >/dev/null
"$bin/lumlog" net add comm "$nf" Simulator "CommPort=tcp://$sim" >/dev/null
"$bin/lumlog" net add comm "$nf" "Serial 19200" "CommPort=Direct to COM1" >/dev/null
"$bin/lumlog" net add phone "$nf" "Table Mountain modem" Number=3035551234 >/dev/null
"$bin/lumlog" net add site "$nf" Boulder Latitude=40.0 Longitude=105.25 >/dev/null
"$bin/lumlog" net add logger "$nf" Boulder/Roof CommProfile=Simulator UserPassword=lumlog \
  PCMCIASize=1024 LUMLOGProfile=Summer >/dev/null
for p in Summer Winter "Langley campaign"; do "$bin/lumlog" net add profile "$nf" "Boulder/Roof/$p" >/dev/null; done
"$bin/lumlog" net add logger "$nf" Boulder/Mesa CommProfile="Serial 19200" >/dev/null
"$bin/lumlog" net add site "$nf" "Table Mountain" Latitude=40.125 Longitude=105.237 >/dev/null
"$bin/lumlog" net add logger "$nf" "Table Mountain/North" CommProfile="Serial 19200" \
  "PhoneEntry=Table Mountain modem" >/dev/null
"$bin/lumlog" net add site "$nf" Golden Latitude=39.74 Longitude=105.18 >/dev/null
echo "$nf"
