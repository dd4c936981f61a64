#!/bin/sh
# Answers the window's file chooser as a user does: a click at X Y in the window titled "Quellorin"
# (where the page's button opens the chooser), then FILE typed into the chooser's location field and
# Enter. Used by the window tests and bench/form_jar_upload.sh; bare Xvfb has no window manager, so
# the chooser is given the keyboard's focus by hand.
#   tests/gui/choose_file.sh X Y FILE
#   tests/gui/choose_file.sh settings DIR
# The second form writes the chooser's settings for a program run with GSETTINGS_BACKEND=keyfile and
# XDG_CONFIG_HOME=DIR: it opens in the program's working folder instead of the recent files, from
# which the location field comes up only after the dialog has changed its view, and keys typed
# meanwhile were dropped on a loaded machine.
# The path is typed in front of a placeholder, which is then removed: typed at the end of the field,
# the chooser's inline completion races the keys and swallowed one. The chooser takes Enter only
# once it has looked the path up, which it does not show, so Enter goes to the chooser alone, again
# and again, until it closes.
set -u
if [ "$1" = settings ]; then
  mkdir -p "$2/glib-2.0/settings"
  printf "[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n" >"$2/glib-2.0/settings/keyfile"
  exit 0
fi
titles='^(Select File|파일 선택)$'
window=$(xdotool search --sync --name '^Quellorin$' | head -n 1)
xdotool mousemove --window "$window" "$1" "$2" click 1
dialog=$(timeout 120 xdotool search --sync --onlyvisible --name "$titles" | head -n 1)
if [ -z "$dialog" ]; then
  echo "choose_file.sh: no file chooser came up" >&2
  exit 1
fi
xdotool windowfocus --sync "$dialog" key --clearmodifiers ctrl+l type '*'
xdotool key Home
xdotool type --delay 0 "$3"
xdotool key End BackSpace
tries=0
while xdotool search --onlyvisible --name "$titles" >/dev/null 2>&1; do
  if [ "$tries" -ge 600 ]; then
    echo "choose_file.sh: the file chooser did not take $3" >&2
    exit 1
  fi
  if [ $((tries % 5)) -eq 0 ]; then xdotool key --window "$dialog" Return 2>/dev/null; fi
  tries=$((tries + 1))
  sleep 0.2
done
