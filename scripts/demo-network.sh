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
# Summer, the logger's profile, logs what the simulator logs: the seven filter channels, channels 8
# and 9 all the time and channel 10 in daytime.
"$bin/lumlog" net add profile "$nf" Boulder/Roof/Summer Logging8=1 Logging9=1 Logging10=2 >/dev/null
for p in Winter "Langley campaign"; do "$bin/lumlog" net add profile "$nf" "Boulder/Roof/$p" >/dev/null; done
# The simulated head's Solar Info and calibration program in Summer's folder, made for a reference
# file with the simulator's settings; the Solar Info also names the auxiliary channels (columns 0, 1
# and 23), so that the PEL Program Editor finds a channel for every column the profile logs.
summer="$net/Boulder/Roof/Summer"
"$bin/lumlog" synth --out "$summer/reference.tmp" --start 2020-01-01 --days 1 --lat 40.0 --lon -105.25 \
  --channels 7 --aux 2 --daytime-aux 1 --record 60 --sample 15 >/dev/null
"$bin/lumlog" solinfo "$summer/reference.tmp" --out "$summer/Roof.sol" >/dev/null
"$bin/lumlog" pel sample "$summer/reference.tmp" --out "$summer/Roof.cal" >/dev/null
rm -f "$summer/reference.tmp"
sed -i '0,/^END/s//Aux_8 0 -1 -1 NOLANG\nAux_9 1 -1 -1 NOLANG\nAux_10 23 -1 -1 NOLANG\nEND/' "$summer/Roof.sol"
"$bin/lumlog" net add logger "$nf" Boulder/Mesa CommProfile="Serial 19200" >/dev/null
"$bin/lumlog" net add site "$nf" "Table Mountain" Latitude=40.125 Longitude=105.237 >/dev/null
"$bin/lumlog" net add logger "$nf" "Table Mountain/North" CommProfile="Serial 19200" \
  "PhoneEntry=Table Mountain modem" >/dev/null
"$bin/lumlog" net add site "$nf" Golden Latitude=39.74 Longitude=105.18 >/dev/null
echo "$nf"
