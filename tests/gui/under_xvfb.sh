#!/bin/sh
# Runs a test program on a fresh Xvfb display; skips (77) only where Xvfb is not installed.
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "SKIP: xvfb-run is not installed, so the window tests cannot run (scripts/setup installs it)"
  exit 77
fi
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$@"
