#!/usr/bin/env bash
# The bot soak: ROOMS rooms of BOTS bots each (6 x 10 by default), one `fraybox --bots` process per room, on one
# `fraybox-server`, for SECONDS (600). Prints the resident memory of the server and of every bot process every
# 30 s, then each room's report summary. Usage: bench/bots/soak_bots.sh [BUILD_DIR] [ROOMS] [BOTS] [SECONDS]
set -u
build=${1:-build}
rooms=${2:-6}
bots=${3:-10}
seconds=${4:-600}
out=$(mktemp -d /tmp/fraybox_soak.XXXXXX)
port=$(python3 -c "import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])")
"$build/fraybox-server" --port "$port" > "$out/server.log" 2>&1 &
server=$!
sleep 0.5
pids=()
for r in $(seq 1 "$rooms"); do
  ALSOFT_DRIVERS=null FRAY_PREFS_PATH="$out/prefs$r.json" "$build/fraybox" --bots "$bots" --server "127.0.0.1:$port" \
    --room "Soak $r" --duration "$seconds" --report "$out/report$r.json" > "$out/bots$r.out" 2> "$out/bots$r.err" &
  pids+=($!)
done
rss() { awk '/VmRSS/ {print $2}' "/proc/$1/status" 2>/dev/null || echo -; }
printf "%6s %10s" "t (s)" "server kB"
for r in $(seq 1 "$rooms"); do printf " %9s" "room$r kB"; done
echo
start=$(date +%s)
while :; do
  t=$(( $(date +%s) - start ))
  printf "%6d %10s" "$t" "$(rss "$server")"
  for p in "${pids[@]}"; do printf " %9s" "$(rss "$p")"; done
  echo
  alive=0
  for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && alive=1; done
  [ "$alive" = 0 ] && break
  sleep 30
done
status=0
for i in "${!pids[@]}"; do
  wait "${pids[$i]}"; rc=$?
  r=$((i + 1))
  echo "room $r: exit $rc; $(grep '^scoreboard' "$out/bots$r.out")"
  python3 -c "import json,sys; b=json.load(open(sys.argv[1]))['bots']; print('  %d bots, %d kills, %d deaths, %d shots, %d hits, %d pickups, %d errors' % (len(b), *[sum(x[k] for x in b) for k in ('kills','deaths','shots','hits','pickups','errors')]))" "$out/report$r.json" || status=1
  [ "$rc" = 0 ] || status=1
done
kill -0 "$server" 2>/dev/null && echo "server: still running" || { echo "server: gone"; status=1; }
kill "$server"
echo "logs in $out"
exit $status
