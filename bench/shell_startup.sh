#!/usr/bin/env bash
# The desktop program's start-up: the time from process start to the page's first command (median
# of several runs), beside a minimal WebKitGTK page that does the same; and the resident memory of
# the program (and of its web-view processes) once idle, over several runs. Runs on its own Xvfb
# display. With BENCH_RESULTS set, every run's figures go to "$BENCH_RESULTS/shell_startup.txt".
#   bench/shell_startup.sh [BUILD-DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
if [ -z "${QUELLORIN_BENCH_DISPLAY:-}" ]; then
  exec env QUELLORIN_BENCH_DISPLAY=1 xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$0" "$build"
fi
runs=${RUNS:-7}
memory_runs=${MEMORY_RUNS:-5}
idle_seconds=${IDLE_SECONDS:-5}
cmake --build "$build" --target quellorin webkit_baseline >/dev/null
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export LOCALAPPDATA="$home" QUELLORIN_TEST_TRACE=1

pid=
# Starts a program and waits for a line of its standard error; prints the milliseconds it took. A
# program that cannot start, ends first or stays silent for START_LIMIT seconds (60) ends the run
# with its name and why.
start_until() {
  local marker=$1; shift
  local fifo="$home/fifo" limit=${START_LIMIT:-60} line last= start end= why= left status
  rm -f "$fifo"; mkfifo "$fifo"
  start=$(date +%s%N)
  local deadline=$(( SECONDS + limit ))
  "$@" 2>"$fifo" >/dev/null &
  pid=$!
  exec 3<"$fifo"
  while [ -z "$why" ]; do
    left=$(( deadline - SECONDS ))
    if (( left <= 0 )); then why=silent; break; fi
    if IFS= read -r -t "$left" line <&3; then
      case $line in *"$marker"*) end=$(date +%s%N); break ;; esac
      last=$line
    else
      status=$?
      if (( status > 128 )); then why=silent; else why=ended; fi
    fi
  done
  if [ -n "$why" ]; then
    exec 3<&-
    if [ "$why" = silent ]; then
      kill -KILL "$pid" 2>/dev/null || true
      echo "shell_startup: $1 wrote no \"$marker\" within $limit s" >&2
    else
      status=0
      wait "$pid" || status=$?
      echo "shell_startup: $1 ended (status $status) before it wrote \"$marker\": $last" >&2
    fi
    exit 1
  fi
  # Keep draining so the program never blocks on its error output.
  cat <&3 >/dev/null &
  exec 3<&-
  echo $(( (end - start) / 1000000 ))
}

stop() { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

series() {
  local marker=$1; shift
  start_until "$marker" "$@" >/dev/null; stop   # warm-up: data folders made, files in the page cache
  for _ in $(seq "$runs"); do start_until "$marker" "$@"; stop; done
}

# The child processes of a process (the web view's), read from /proc.
children() {
  local stat
  for stat in /proc/[0-9]*/stat; do
    awk -v parent="$1" '{ sub(/^.*\) /, ""); if ($2 == parent) print FILENAME }' "$stat" 2>/dev/null
  done | sed 's|/proc/\([0-9]*\)/stat|\1|' | tr '\n' ' '
}

# Resident and proportional memory (kB) of a process and of its child processes.
memory() {
  local pids="$1 $(children "$1")" rss=0 pss=0 own
  own=$(awk '/^VmRSS/ { print $2 }' "/proc/$1/status")
  for p in $pids; do
    rss=$(( rss + $(awk '/^VmRSS/ { print $2 }' "/proc/$p/status") ))
    pss=$(( pss + $(awk '/^Pss:/ { print $2 }' "/proc/$p/smaps_rollup") ))
  done
  echo "$own $rss $pss"
}

program_runs=$(series "page call invoke" "$build/quellorin" | tr '\n' ' ')
baseline_runs=$(series "first-call" "$build/bench/webkit_baseline" | tr '\n' ' ')
program=$(echo "$program_runs" | tr ' ' '\n' | grep . | median)
baseline=$(echo "$baseline_runs" | tr ' ' '\n' | grep . | median)
echo "start to first page command, median of $runs runs:"
echo "  quellorin (embedded front end):   ${program} ms  (runs: ${program_runs})"
echo "  minimal WebKitGTK page:           ${baseline} ms  (runs: ${baseline_runs})"

declare -A pss_runs rss_runs
for _ in $(seq "$memory_runs"); do
  for which in quellorin baseline; do
    if [ "$which" = quellorin ]; then
      start_until "page call invoke" "$build/quellorin" >/dev/null
    else
      start_until "first-call" "$build/bench/webkit_baseline" >/dev/null
    fi
    sleep "$idle_seconds"
    read -r own rss pss < <(memory "$pid")
    stop
    pss_runs[$which]+="$pss "
    rss_runs[$which]+="$rss "
    echo "memory ${idle_seconds} s after the first command ($which): program ${own} kB resident;" \
         "with its web-view processes ${rss} kB resident, ${pss} kB proportional"
  done
done

if [ -n "${BENCH_RESULTS:-}" ]; then
  {
    echo "start_ms_program: $program_runs"
    echo "start_ms_baseline: $baseline_runs"
    echo "pss_kb_program: ${pss_runs[quellorin]}"
    echo "pss_kb_baseline: ${pss_runs[baseline]}"
    echo "rss_kb_program: ${rss_runs[quellorin]}"
    echo "rss_kb_baseline: ${rss_runs[baseline]}"
  } >"$BENCH_RESULTS/shell_startup.txt"
fi
