#!/usr/bin/env bash
# A 50 MB JAR of the user's own sent from the creation form in the real window (chosen in the
# window's file chooser, answered with xdotool as a user would by tests/gui/choose_file.sh; an
# upload, then the creation with its path), beside the same creation with the file given by its
# path, in turns RUNS times: the time from the file field's change to the reply, the longest stall
# of the page's timers, the slowest answer of the bridge meanwhile, the upload alone (of the chosen
# file, and of the same bytes as a File the page made, which the bridge sends in pieces), and the
# memory peaks of the program and of its web-view processes. Runs on its own Xvfb display. With
# BENCH_RESULTS set, every run's figures go to "$BENCH_RESULTS/form_jar_upload.txt".
#   bench/form_jar_upload.sh [BUILD-DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
if [ -z "${QUELLORIN_BENCH_DISPLAY:-}" ]; then
  exec env QUELLORIN_BENCH_DISPLAY=1 xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$0" "$build"
fi
size_mb=${SIZE_MB:-50}
runs=${RUNS:-5}
cmake --build "$build" --target quellorin test_fixtures >/dev/null
home=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT
pid=

# The page: the built front end with the bench script, and the JAR: the fake server with a stored
# entry of random bytes that makes up the size.
page="$home/page"
cp -r "$build/frontend-dist" "$page"
cp bench/pages/form-upload.js "$page/"
cp "$build/tests/fixtures/fake-server.jar" "$page/big.jar"
head -c "$(( size_mb * 1024 * 1024 ))" /dev/urandom >"$home/padding.bin"
(cd "$home" && zip -q -0 "$page/big.jar" padding.bin && rm padding.bin)
echo "window.QBENCH = { jarPath: \"$page/big.jar\", runs: $runs };" >"$page/config.js"
sed -i 's|</body>|<script src="./config.js"></script><script type="module" src="./form-upload.js"></script></body>|' "$page/index.html"

# Peak resident memory (kB) of the program and the sum over its web-view processes.
peaks() {
  local web=0 child kb
  for child in $(pgrep -P "$pid"); do
    # A child that has just ended has no VmHWM line while it waits to be reaped, or no file.
    kb=$(awk '/^VmHWM/ { print $2 }' "/proc/$child/status" 2>/dev/null || true)
    web=$(( web + ${kb:-0} ))
  done
  echo "program $(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status") kB, web-view processes $web kB"
}

fifo="$home/fifo"
mkfifo "$fifo"
# With the trace on the page's console lines come as they are written (without it they came only
# at the end here).
tests/gui/choose_file.sh settings "$home/config"
LOCALAPPDATA="$home" QUELLORIN_TEST_PAGE="$page" QUELLORIN_TEST_TRACE=1 NO_AT_BRIDGE=1 \
  GSETTINGS_BACKEND=keyfile XDG_CONFIG_HOME="$home/config" "$build/quellorin" >"$fifo" 2>&1 &
pid=$!
echo "a ${size_mb} MB JAR, custom core, real window, $runs runs:"
field() { sed "s/.*$1=\\([0-9]*\\).*/\\1/" <<<"$2"; }
# A window that cannot start, ends before the runs are done or stays silent for LINE_LIMIT seconds
# (120) ends the run with why.
line_limit=${LINE_LIMIT:-120}
no_line() {
  if (( $1 > 128 )); then
    echo "form_jar_upload: $build/quellorin wrote no line for $line_limit s" >&2
  else
    local status=0
    wait "$pid" || status=$?
    echo "form_jar_upload: $build/quellorin ended (status $status) before the runs were done: $last" >&2
  fi
  exit 1
}
path_ms= form_ms= form_stall= form_bridge= upload_ms= streamed_ms= last=
while :; do
  IFS= read -r -t "$line_limit" line || no_line $?
  last=$line
  [ -n "${BENCH_TRACE:-}" ] && echo "$line" >&2
  case $line in
    *"QBENCH path "*) path_line=${line#*QBENCH path }; echo "  as externalJarPath:     $path_line"
                      path_ms+="$(field ms "$path_line") "
                      echo "    memory peaks so far: $(peaks)" ;;
    *"QBENCH form "*) form_line=${line#*QBENCH form }; echo "  from the form (upload): $form_line"
                      form_ms+="$(field ms "$form_line") "; form_stall+="$(field stall "$form_line") "
                      form_bridge+="$(field bridge "$form_line") "
                      echo "    memory peaks so far: $(peaks)" ;;
    # The form's button clicked where the page says and the file picked in the real chooser.
    *"QBENCH choose "*) read -r x y <<<"${line#*QBENCH choose }"
                        { tests/gui/choose_file.sh "$x" "$y" "$page/big.jar" || kill -KILL "$pid"; } & ;;
    *"QBENCH upload "*) echo "  the upload alone:       ${line#*QBENCH upload } (the chosen file, copied)"
                        upload_ms+="$(field ms "${line#*QBENCH upload }") " ;;
    *"QBENCH streamed "*) echo "  the upload alone:       ${line#*QBENCH streamed } (a File the page made, in pieces)"
                          streamed_ms+="$(field ms "${line#*QBENCH streamed }") " ;;
    *"QBENCH failed"*) echo "$line" >&2; exit 1 ;;
    *"QBENCH done"*) break ;;
  esac
done <"$fifo"
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
awk -v f="$(median <<<"$form_ms")" -v p="$(median <<<"$path_ms")" -v s="$(median <<<"$form_stall")" \
  'BEGIN { printf "  medians: form %d ms, path %d ms, ratio form / path %.2f; page stall during the form %d ms\n", f, p, f / (p > 0 ? p : 1), s }'
if [ -n "${BENCH_RESULTS:-}" ]; then
  {
    echo "form_ms: $form_ms"
    echo "path_ms: $path_ms"
    echo "form_stall_ms: $form_stall"
    echo "form_bridge_ms: $form_bridge"
    echo "upload_ms: $upload_ms"
    echo "streamed_upload_ms: $streamed_ms"
  } >"$BENCH_RESULTS/form_jar_upload.txt"
fi
