#!/usr/bin/env bash
# The cost of a `fraybox --bots` process per bot: BOTS bots (12) in one room of a `fraybox-server` on PORT
# (a free one when not given) for 40 s, three runs. Each run samples the process's utime+stime from
# /proc/PID/stat between 10 s and 30 s, and its VmRSS at 30 s; prints each run and the medians as
# "bot cpu: X ms per bot per second" and "bot memory: Y MB per bot". Each run's line also has the bots' kills,
# deaths, shots and hits, so two builds' play can be compared.
# Usage: bench/bots/bots_cost.sh [BUILD_DIR] [BOTS] [PORT]
set -u
build=${1:-build}
bots=${2:-12}
port=${3:-}
if [ -z "$port" ]; then
  port=$(python3 -c "import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])")
fi
out=$(mktemp -d /tmp/fraybox_botcost.XXXXXX)
"$build/fraybox-server" --port "$port" > "$out/server.log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null' EXIT
sleep 0.5
tick=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
cpus=()
mems=()
for run in 1 2 3; do
  ALSOFT_DRIVERS=null FRAY_PREFS_PATH="$out/prefs$run.json" "$build/fraybox" --bots "$bots" \
    --server "127.0.0.1:$port" --room "CpuRoom$run" --duration 40 > "$out/bots$run.out" 2> "$out/bots$run.err" &
  pid=$!
  sleep 10
  c0=$(cpu "$pid")
  sleep 20
  c1=$(cpu "$pid")
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  wait "$pid"
  c=$(python3 -c "print('%.1f' % (($c1 - $c0) * 1000.0 / $tick / 20 / $bots))")
  m=$(python3 -c "print('%.1f' % ($rss / 1024.0 / $bots))")
  # The bots' play, to compare runs of two builds: the scoreboard and the shots and hits of all of them.
  play=$(awk '/ shots, / {for (i = 1; i < NF; ++i) {if ($(i + 1) ~ /^shots/) s += $i; if ($(i + 1) ~ /^hits/) h += $i}}
              END {printf "%d shots, %d hits", s, h}' "$out/bots$run.out")
  echo "run $run: $c ms CPU per bot per second, $m MB per bot ($rss kB RSS); $(grep '^scoreboard' "$out/bots$run.out"); $play"
  cpus+=("$c")
  mems+=("$m")
done
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
echo "bot cpu: $(median "${cpus[@]}") ms per bot per second"
echo "bot memory: $(median "${mems[@]}") MB per bot"
