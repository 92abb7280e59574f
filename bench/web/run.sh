#!/usr/bin/env bash
# The web server beside nginx on loopback, measured with wrk.
#   bench/web/run.sh            requests/s, p99 latency and bytes/s at 1, 10 and 100 connections for
#                               the network page, a cached profile page and a 13 MB data file; the
#                               first request of an uncached one-year calibrated table beside
#                               `lumlog calibrate` on the same file
#   bench/web/run.sh soak       DURATION seconds (default 600) of 200 connections, idle and slow
#                               clients among them: the server keeps answering, its peak memory,
#                               every answer whole
# Environment: BUILD (default build), OUT (default out/bench-web), EACH (seconds per wrk run,
# default 10), DURATION (soak, default 600). nginx (nginx-light) runs from a private prefix and
# configuration on a free port and serves the same bytes as static files, saved from lumlogw.
# Where the site does not answer its pages yet, lumlogw's HTTP side is measured through the
# stand-in site (build/bench/web/lumlogw_bench_site) on the same files; LUMLOGW_POLLING_THREADS=N
# runs the stand-in with N polling threads instead of a thread per connection, for comparison;
# LUMLOGW_ARGS passes options to lumlogw (e.g. "--threads 2").
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build}
out=${OUT:-$root/out/bench-web}
each=${EACH:-10}
duration=${DURATION:-600}
mode=${1:-measure}
lumlog=$build/tools/lumlog
lumlogw=$build/tools/lumlogw
standin=$build/bench/web/lumlogw_bench_site
py=/usr/bin/python3
for tool in wrk nginx curl; do
  command -v $tool >/dev/null || { echo "$tool is missing: scripts/install-deps.sh installs it" >&2; exit 1; }
done
[ -x /usr/sbin/nginx ] && nginx=/usr/sbin/nginx || nginx=$(command -v nginx)

free_port() { $py -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT
wait_port() { for _ in $(seq 1 200); do curl -s -o /dev/null "http://127.0.0.1:$1/" && return 0; sleep 0.05; done; return 1; }

rm -rf "$out"; mkdir -p "$out"
# The network: one published profile with the one-year file of 1-minute records (13 MB), its
# Solar Info and the sample calibration program.
net=$out/net/Bench; nf=$net/lumlog.net; prof=$net/Boulder/Roof/Summer
wport=$(free_port)
"$lumlog" net new "$net" >/dev/null
"$lumlog" net add site "$nf" Boulder Latitude=40.0 Longitude=105.25 >/dev/null
"$lumlog" net add logger "$nf" Boulder/Roof >/dev/null
"$lumlog" net add web "$nf" Main Address=127.0.0.1 Port="$wport" MaxDataManagerObjects=5 >/dev/null
"$lumlog" net add profile "$nf" Boulder/Roof/Summer "Servers={Main}" >/dev/null
"$lumlog" synth --out "$prof/year.xmd" --start 2024-01-01 --days 366 --record 60 --sample 15 --channels 7 \
  --aux 4 --seed 2024 >/dev/null
"$lumlog" solinfo "$prof/year.xmd" --out "$prof/Roof.sol" >/dev/null
"$lumlog" pel sample "$prof/year.xmd" --out "$prof/Roof.cal" >/dev/null
cp "$prof/year.xmd" "$prof/second.xmd" # a second file whose table nobody has asked for

"$lumlogw" "$nf" Main ${LUMLOGW_ARGS:-} 2>"$out/lumlogw.log" & lpid=$!; pids+=($lpid)
wait_port "$wport" || { cat "$out/lumlogw.log"; exit 1; }
P=/p/Boulder/Roof/Summer
network_url=/ profile_url=$P/ file_url=$P/files/year.xmd
static=$out/static
mkdir -p "$static$P/files"
site_status=$(curl -s -o "$static/index.html" -w '%{http_code}' "http://127.0.0.1:$wport$network_url")
if [ "$site_status" = 200 ]; then
  server=lumlogw; sport=$wport; spid=$lpid
  curl -sf -o "$static$P/index.html" "http://127.0.0.1:$wport$profile_url"
  curl -sf -o /dev/null "http://127.0.0.1:$wport$profile_url" # the profile page is cached from here on
  curl -sf -o "$static$file_url" "http://127.0.0.1:$wport$file_url"
  cmp "$static$file_url" "$prof/year.xmd"
else
  # The site answers no pages yet: stand-in pages of the sizes the pages will have, served by
  # lumlogw's HTTP side from memory, and the data file from disk.
  server="lumlogw HTTP side (stand-in site)"
  $py - "$static/index.html" 12000 "$static$P/index.html" 90000 <<'PY'
import sys
for path, size in zip(sys.argv[1::2], sys.argv[2::2]):
    row = '<tr><td><a href="/p/Boulder/Roof/Summer/">Boulder / Roof / Summer</a></td><td>2024-12-31</td><td>100 %</td></tr>\n'
    body = '<!DOCTYPE html><html><head><meta charset="utf-8"><title>Bench</title></head><body><table>\n'
    while len(body) < int(size) - 30:
        body += row
    open(path, 'w').write(body + '</table></body></html>\n')
PY
  cp "$prof/year.xmd" "$static$file_url"
  sport=$(free_port)
  "$standin" "$static" "$sport" 2>"$out/standin.log" & spid=$!; pids+=($spid)
  wait_port "$sport" || { cat "$out/standin.log"; exit 1; }
fi

# nginx: a private prefix, the same bytes as static files, two workers (the machine's cores).
nport=$(free_port)
mkdir -p "$out/nginx/tmp"
cat >"$out/nginx/nginx.conf" <<NGINX
worker_processes 2;
pid $out/nginx/nginx.pid;
error_log $out/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on; tcp_nopush on; tcp_nodelay on;
  keepalive_requests 1000000;
  types { text/html html; application/octet-stream xmd; }
  default_type application/octet-stream;
  client_body_temp_path $out/nginx/tmp/body; proxy_temp_path $out/nginx/tmp/proxy;
  fastcgi_temp_path $out/nginx/tmp/fastcgi; uwsgi_temp_path $out/nginx/tmp/uwsgi; scgi_temp_path $out/nginx/tmp/scgi;
  server { listen 127.0.0.1:$nport; root $static; index index.html; }
}
NGINX
"$nginx" -e "$out/nginx/error.log" -p "$out/nginx" -c "$out/nginx/nginx.conf" -g 'daemon off;' & pids+=($!)
wait_port "$nport" || { cat "$out/nginx/error.log"; exit 1; }
for u in "$network_url" "$profile_url" "$file_url"; do # the same bytes from both
  cmp <(curl -sf "http://127.0.0.1:$sport$u") <(curl -sf "http://127.0.0.1:$nport$u")
done

# wrk's summary as "requests/s p99 bytes/s"; the p99 in ms.
wrk_run() { # CONNECTIONS URL [SECONDS]
  local c=$1 url=$2 s=${3:-$each} t=$(( $1 < 2 ? 1 : 2 ))
  wrk -t"$t" -c"$c" -d"${s}s" --latency --timeout 30s "$url" | tee -a "$out/wrk.log" | awk '
    function ms(v) { if (v ~ /us$/) return v/1000; if (v ~ /ms$/) return v+0; if (v ~ /m$/) return v*60000; return v*1000 }
    function bytes(v) { if (v ~ /GB$/) return v*1073741824; if (v ~ /MB$/) return v*1048576; if (v ~ /KB$/) return v*1024; return v+0 }
    / 99%/ { p99 = ms($2) } /^Requests\/sec/ { rps = $2 } /^Transfer\/sec/ { bps = bytes($2) }
    /Non-2xx|Socket errors/ { errors = errors " " $0 }
    END { printf "%.0f %.2f %.0f%s\n", rps, p99, bps, errors }'
}

if [ "$mode" = measure ]; then
  echo "== $server (port $sport) beside nginx $("$nginx" -v 2>&1 | sed 's/.*\///') (port $nport), wrk ${each} s per row"
  printf '| What | Connections | %s req/s | nginx req/s | ratio | %s p99 ms | nginx p99 ms | %s MB/s | nginx MB/s |\n' lumlogw lumlogw lumlogw
  printf '|---|---|---|---|---|---|---|---|---|\n'
  for what in network profile file; do
    case $what in network) u=$network_url;; profile) u=$profile_url;; file) u=$file_url;; esac
    for c in 1 10 100; do
      read -r lr lp lb lerr < <(wrk_run "$c" "http://127.0.0.1:$sport$u")
      read -r nr np nb nerr < <(wrk_run "$c" "http://127.0.0.1:$nport$u")
      printf '| %s | %d | %s | %s | %.2f | %s | %s | %.0f | %.0f |\n' "$what" "$c" "$lr" "$nr" \
        "$(echo "$lr / $nr" | bc -l)" "$lp" "$np" "$(echo "$lb / 1048576" | bc -l)" "$(echo "$nb / 1048576" | bc -l)"
      [ -z "${lerr}${nerr}" ] || echo "   errors: lumlogw:${lerr:- none} nginx:${nerr:- none}"
    done
  done
  if [ "$server" = lumlogw ]; then
    # The first request of the uncached table of second.xmd beside lumlog calibrate on the same file.
    first=$(curl -s -o "$out/table.txt" -w '%{http_code} %{time_total}' "http://127.0.0.1:$wport$P/table/second.xmd.txt")
    again=$(curl -s -o /dev/null -w '%{time_total}' "http://127.0.0.1:$wport$P/table/second.xmd.txt")
    start=$(date +%s.%N)
    "$lumlog" calibrate "$prof/second.xmd" --sol "$prof/Roof.sol" --cal "$prof/Roof.cal" --out "$out/calibrate.txt" -q
    cal=$(echo "$(date +%s.%N) - $start" | bc -l)
    echo "first request of the uncached table (status, s): $first; cached: $again s; lumlog calibrate: $(printf %.3f "$cal") s"
  else
    echo "calibrated table: not measured (the site does not answer its products yet)"
  fi
  echo "lumlogw peak memory: $(grep VmHWM /proc/$spid/status | awk '{print $2}') KB"
  exit 0
fi

# Soak: 170 wrk connections over the three URLs, 15 idle clients (connect, send nothing, reconnect
# when dropped) and 15 slow clients (a request sent a byte at a time, the file read 64 KB at a
# time), DURATION seconds; a probe every 5 s must be answered within 10 s. Every answer is checked
# whole: wrk's Lua counts pages without their end and files of the wrong length (and wrk itself
# counts connections that end inside an answer as read errors), the slow clients compare the file
# byte for byte.
echo "== soak: $server, $duration s, 200 connections"
sizes=$(for u in "$network_url" "$profile_url" "$file_url"; do stat -c %s "$static${u%/}$( [ "${u: -1}" = / ] && echo /index.html)"; done | tr '\n' ' ')
cat >"$out/soak.lua" <<LUA
local paths = {"$network_url", "$profile_url", "$file_url"}
local sizes = {$(echo $sizes | sed 's/ /, /g')}
counter, bad = 0, 0
local threads = {}
function setup(thread) table.insert(threads, thread) end
function init() counter = 0; bad = 0 end
function request()
  counter = counter + 1
  -- mostly pages, one request in ten the file
  local i = (counter % 10 == 0) and 3 or (counter % 2 + 1)
  wrk.path = paths[i]
  return wrk.format(nil, paths[i])
end
-- Whole: the data file with its size, a page up to its closing tag (the pages' texts change with
-- the time, ages of files for one, so their lengths do).
function response(status, headers, body)
  local whole = #body == sizes[3] or body:find("</html>%s*$") ~= nil
  if status ~= 200 or not whole then bad = bad + 1 end
end
function done(summary, latency, requests)
  local total = 0
  for _, t in ipairs(threads) do total = total + t:get("bad") end
  io.write(string.format("torn or failed answers: %d\n", total))
end
LUA
$py - "$sport" "$duration" "$file_url" "$static$file_url" >"$out/slow.log" 2>&1 <<'PY' & slow=$!
import hashlib, socket, sys, threading, time
port, duration, path, local = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3], sys.argv[4]
want = hashlib.sha256(open(local, 'rb').read()).hexdigest()
end = time.time() + duration
stats = {'idle_dropped': 0, 'slow_ok': 0, 'slow_bad': 0}
reasons = {}
lock = threading.Lock()
def idle():
    while time.time() < end:
        s = socket.create_connection(('127.0.0.1', port)); s.settimeout(duration + 60)
        try:
            if s.recv(1) == b'':
                with lock: stats['idle_dropped'] += 1
        except OSError:
            pass
        s.close()
def slow():
    while time.time() < end:
        s = socket.create_connection(('127.0.0.1', port)); s.settimeout(120)
        req = ('GET %s HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n' % path).encode()
        reason = None
        try:
            for i in range(0, len(req), 8):
                s.sendall(req[i:i + 8]); time.sleep(0.2)
            data = b''
            while True:
                chunk = s.recv(65536)
                if not chunk: break
                data += chunk; time.sleep(0.01)
            head, _, body = data.partition(b'\r\n\r\n')
            if not head.startswith(b'HTTP/1.1 200'):
                reason = 'answer ' + head[:40].decode('latin-1')
            elif hashlib.sha256(body).hexdigest() != want:
                reason = 'body of %d bytes differs' % len(body)
        except OSError as e:
            reason = 'connection: %s' % e
        with lock:
            stats['slow_bad' if reason else 'slow_ok'] += 1
            if reason: reasons[reason] = reasons.get(reason, 0) + 1
        s.close()
threads = [threading.Thread(target=idle) for _ in range(15)] + [threading.Thread(target=slow) for _ in range(15)]
for t in threads: t.start()
for t in threads: t.join()
print('idle clients dropped by the server: %(idle_dropped)d; slow whole files: %(slow_ok)d, wrong: %(slow_bad)d' % stats)
for reason, count in sorted(reasons.items(), key=lambda r: -r[1])[:5]:
    print('  %d x %s' % (count, reason))
PY
( end=$(( $(date +%s) + duration )); while [ "$(date +%s)" -lt "$end" ]; do
    curl -sf -o /dev/null --max-time 10 "http://127.0.0.1:$sport$network_url" && echo ok || echo fail; sleep 5; done ) >"$out/probe.log" & probe=$!
wrk -t2 -c170 -d"${duration}s" --latency --timeout 60s -s "$out/soak.lua" "http://127.0.0.1:$sport" | tee "$out/soak-wrk.log"
wait $slow $probe || true
cat "$out/slow.log"
echo "probes answered: $(grep -c ok "$out/probe.log") of $(wc -l <"$out/probe.log")"
echo "server peak memory (VmHWM): $(grep VmHWM /proc/$spid/status | awk '{print $2}') KB"
