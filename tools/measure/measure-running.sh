#!/usr/bin/env bash
# Measures the running Release application on a home filled by
# ZurevEdaveFillDataFolder, under Xvfb with a window manager (openbox):
#   tools/measure/measure-running.sh BUILD_DIR HOME_DIR [STARTS] [SWITCHES] [INTERVAL_S]
# For each start (the first after dropping the file cache when allowed):
# when the window appeared, its first painted frame and when it settled
# (ZurevEdaveWindowProbe startup), the resident memory once settled and its
# peak. Then, on the last start, SWITCHES application switches 2 s apart
# with the event loop's delay around each (ZurevEdaveWindowProbe switches),
# then SWITCHES switches INTERVAL_S apart without the probe (whose pings cost
# the application processor time of their own) and the application's
# processor time over them; last, a SIGTERM and the exit status. Between
# the two, pages opened by their shortcuts: how soon the window shows a
# change after the key and when it settles (ZurevEdaveWindowProbe keys;
# PAGES=0 leaves them out; MEASURE_DISPLAY=:N picks the display). Recording
# must be on in the home (the fill tool turns it on).
# Needs: Xvfb, openbox, xterm, xdotool.
set -uo pipefail
build="$(cd "$1" && pwd)"
home="$(cd "$2" && pwd)"
starts="${3:-3}"
switches="${4:-20}"
interval="${5:-10}"
app="$build/app/ZurevEdaveMac"
probe="${PROBE:-$build/tools/ZurevEdaveWindowProbe}"
display="${MEASURE_DISPLAY:-:$((90 + RANDOM % 9))}"

Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
export DISPLAY="$display"
sleep 1
openbox >/dev/null 2>&1 &
sleep 1

ticks=$(getconf CLK_TCK)
cpu_seconds() { awk -v t="$ticks" '{print ($14 + $15) / t}' "/proc/$1/stat"; }
memory() { awk '/VmRSS|VmHWM/ {printf "%s %d MB  ", $1, $2 / 1024}' "/proc/$1/status"; echo; }

for run in $(seq 1 "$starts"); do
  if [ "$run" = 1 ]; then
    sync
    if echo 3 >/proc/sys/vm/drop_caches 2>/dev/null; then echo "== start $run (file cache dropped)"; else echo "== start $run (file cache kept: cannot drop)"; fi
  else
    echo "== start $run (warm file cache)"
  fi
  HOME="$home" ZUREVEDAVE_KEYCHAIN=file QT_QPA_PLATFORM=xcb "$app" >/dev/null 2>&1 &
  pid=$!
  "$probe" startup 沃岚日记 120
  echo "memory after settling: $(memory $pid)"
  sleep 5
  echo "memory 5 s later:      $(memory $pid)"
  if [ "$run" != "$starts" ]; then
    kill -TERM $pid; wait $pid; echo "exit status $?"
  fi
done

# Another application that takes the focus (a clock does not). Started only
# now: before the application has painted, the probe would read the windows
# under it as its first frame.
xterm -T other-window >/dev/null 2>&1 &
other_pid=$!
trap 'kill $other_pid $xvfb 2>/dev/null' EXIT
sleep 1
echo "== $switches switches, 2 s apart, event-loop delay probe"
"$probe" switches 沃岚日记 other-window "$switches" 2
if [ "${PAGES:-1}" != 0 ]; then
  echo "== pages: timeline, three days back one by one, Today page, timeline, three days forward, Today page (where the switches below run)"
  xdotool windowactivate --sync "$(xdotool search --onlyvisible --name 沃岚日记 | head -1)"
  "$probe" keys 沃岚日记 ctrl+4 ctrl+Left ctrl+Left ctrl+Left ctrl+1 ctrl+4 ctrl+Right ctrl+Right ctrl+Right ctrl+1
fi
echo "== $switches switches, $interval s apart, processor time"
app_window=$(xdotool search --onlyvisible --name 沃岚日记 | head -1)
other_window=$(xdotool search --onlyvisible --name other-window | head -1)
before=$(cpu_seconds $pid)
for n in $(seq 1 "$switches"); do
  sleep "$interval"
  if [ $((n % 2)) = 1 ]; then xdotool windowactivate "$other_window"; else xdotool windowactivate "$app_window"; fi
done
sleep "$interval"
after=$(cpu_seconds $pid)
awk -v b="$before" -v a="$after" -v n="$switches" -v i="$interval" \
  'BEGIN {printf "application processor time %.3f s over %.0f s: %.3f %% of a core\n", a - b, (n + 1) * i, (a - b) / ((n + 1) * i) * 100}'
echo "memory after the switches: $(memory $pid)"
kill -TERM $pid
wait $pid
echo "exit status after SIGTERM: $?"
