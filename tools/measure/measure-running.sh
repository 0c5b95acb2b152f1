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
# PAGES=all instead takes every page and edit (see page_tour below) and
# measures the main thread's longest block for each step, then the
# application switches with each page open, the resident memory idle and
# after every page has been opened; then the same steps in
# ZurevEdaveTrivialWindow, a plain Qt window, as the baseline of this run
# (BASELINE=0 leaves it out), and PROFILE_STEPS under perf. Lines "block LABEL MS" and "switches LABEL
# MEDIAN MAX" are what tools/measure/summarize-blocks.sh reads. Clicks are
# at points of a 1600x1000 screen's window (CLICK_* below); the journal's
# points hold for today's entry as the fill tool writes it, so each run
# takes a fresh copy of the filled home (the saved words lengthen it).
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

# The pages by their shortcuts, in the sidebar's order.
page_keys=(today=ctrl+1 timeline=ctrl+4 dailyReview=ctrl+5 habitReview=ctrl+shift+r health=ctrl+6 footprints=ctrl+7
  workLearn=ctrl+8 memory=ctrl+2 ask=ctrl+3 progress=ctrl+9 database=ctrl+0 sources=ctrl+shift+d)
# Points of the main window (1280x820 on a 1600x1000 screen) for the steps a
# key does not reach; one set empty leaves its steps out.
CLICK_REVIEW_30="${CLICK_REVIEW_30-917,57}"         # 每日复盘: the 近 30 天 segment
CLICK_REVIEW_7="${CLICK_REVIEW_7-851,57}"
CLICK_PROGRESS_365="${CLICK_PROGRESS_365-917,57}"   # 进展: the 365 天 segment
CLICK_PROGRESS_30="${CLICK_PROGRESS_30-808,57}"
CLICK_TIMELINE_ITEM="${CLICK_TIMELINE_ITEM-650,750}" # 时间线: the day's first item (opens the inspector)
CLICK_INSPECTOR_CLOSE="${CLICK_INSPECTOR_CLOSE-1248,48}"
CLICK_JOURNAL_OPEN="${CLICK_JOURNAL_OPEN-311,476}"   # 时间线, today with an entry: 编辑日记
CLICK_JOURNAL_FIELD="${CLICK_JOURNAL_FIELD-600,560}"
CLICK_JOURNAL_SAVE="${CLICK_JOURNAL_SAVE-911,627}"   # 保存, shown once the text changed
TOURS="${TOURS:-3}"
PAGE_SWITCHES="${PAGE_SWITCHES:-6}"

# Runs ZurevEdaveWindowProbe keys and prints "block LABEL MS" for each step.
blocks() {
  PROBE_UNCHANGED_OK=1 "$probe" keys "$@" | tee -a "${PROBE_LOG:-/dev/null}" |
    awk '/longest_block_ms/ {sub(":", "", $1); print "block " $1 " " $NF}'
}
# "NAME=click:POINT", nothing when POINT is unset.
click_step() { [ -z "$2" ] || echo "$1=click:$2"; }

# Every measured step on the window TITLE of process PID (KIND app or baseline):
# TOURS rounds of every page (the first opens each page), the resident memory
# after the first, the day moves, the settings window, Review 7/30 days,
# Progress 30/365 days, the inspector on an item of the heavy day, a quick
# note, a journal save and an annotation, then PAGE_SWITCHES application
# switches with each page open.
page_tour() {
  local pid=$1 title=$2 kind=$3
  local window
  window=$(xdotool search --onlyvisible --name "$title" | head -1)
  xdotool windowactivate --sync "$window"
  echo "memory idle ($kind): $(memory "$pid")"
  for tour in $(seq 1 "$TOURS"); do
    local steps=()
    for key in "${page_keys[@]}"; do steps+=("tour$tour-$key"); done
    blocks "$title" "${steps[@]}"
    [ "$tour" = 1 ] && echo "memory after every page ($kind): $(memory "$pid")"
  done
  # Day moves on the timeline: three back (onto the heavy day when it is
  # two days back), three forward.
  blocks "$title" toTimeline=ctrl+4 dayBack1=ctrl+Left dayBack2=ctrl+Left dayBack3=ctrl+Left \
    dayForward1=ctrl+Right dayForward2=ctrl+Right dayForward3=ctrl+Right
  # The settings window opens over the main one and closes with Control-W.
  blocks "$title" settingsOpen=ctrl+comma
  sleep 1
  xdotool key --clearmodifiers ctrl+w
  sleep 1
  xdotool windowactivate --sync "$window"
  if [ "$kind" = app ]; then
    mapfile -t review < <(click_step review30 "$CLICK_REVIEW_30"; click_step review7 "$CLICK_REVIEW_7")
    mapfile -t progress < <(click_step progress365 "$CLICK_PROGRESS_365"; click_step progress30 "$CLICK_PROGRESS_30")
    [ ${#review[@]} = 0 ] || blocks "$title" reviewPage=ctrl+5 "${review[@]}"
    [ ${#progress[@]} = 0 ] || blocks "$title" progressPage=ctrl+9 "${progress[@]}"
    # The heavy day is two days back: its first item opens the inspector.
    if [ -n "$CLICK_TIMELINE_ITEM" ]; then
      blocks "$title" toTimeline=ctrl+4 heavyDay1=ctrl+Left heavyDay2=ctrl+Left "inspectorHeavy=click:$CLICK_TIMELINE_ITEM" \
        "inspectorClose=click:$CLICK_INSPECTOR_CLOSE" back1=ctrl+Right back2=ctrl+Right
    fi
  fi
  # A quick note: the sheet, its text, Control-Return saves it. A journal
  # entry: today's on the timeline, its editor, a few words, 保存.
  blocks "$title" toToday=ctrl+1
  PROBE_STEP_LIMIT_MS=4000 blocks "$title" quickNoteOpen=ctrl+n "quickNoteType=type:probe note" quickNoteSave=ctrl+Return
  if [ "$kind" = app ] && [ -n "$CLICK_JOURNAL_SAVE" ]; then
    blocks "$title" toTimeline=ctrl+4 "journalOpen=click:$CLICK_JOURNAL_OPEN"
    PROBE_STEP_LIMIT_MS=4000 blocks "$title" "journalField=click:$CLICK_JOURNAL_FIELD" \
      "journalType=type:probe journal" "journalSave=click:$CLICK_JOURNAL_SAVE"
  fi
  echo "memory after the edits ($kind): $(memory "$pid")"
  for key in "${page_keys[@]}"; do
    blocks "$title" "$key" >/dev/null
    xdotool windowactivate --sync "$window"
    "$probe" switches "$title" other-window "$PAGE_SWITCHES" 1 |
      awk -v page="${key%%=*}" '/median_after_switch_ms/ {m = $2} /longest_after_switch_ms/ {x = $2} END {print "switches " page " " m " " x}'
    xdotool windowactivate --sync "$window"
  done
  # PROFILE_STEPS="ctrl+1 ctrl+0 ...": those steps again under perf, into
  # PROFILE_OUT (tools/measure/inclusive-profile.sh reads it).
  if [ "$kind" = app ] && [ -n "${PROFILE_STEPS:-}" ]; then
    perf record -F 999 --call-graph dwarf,32768 -p "$pid" -o "${PROFILE_OUT:-perf.data}" >/dev/null 2>&1 &
    local recording=$!
    sleep 1
    # shellcheck disable=SC2086
    blocks "$title" $PROFILE_STEPS
    kill -INT $recording
    wait $recording
    echo "profile: ${PROFILE_OUT:-perf.data}, main thread $pid"
  fi
}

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
if [ "${PAGES:-1}" = all ]; then
  page_tour "$pid" 沃岚日记 app
elif [ "${PAGES:-1}" != 0 ]; then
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

if [ "${PAGES:-1}" = all ] && [ "${BASELINE:-1}" != 0 ]; then
  echo "== baseline: ZurevEdaveTrivialWindow, the same steps"
  "${TRIVIAL:-$build/tools/ZurevEdaveTrivialWindow}" >/dev/null 2>&1 &
  trivial=$!
  "$probe" startup trivial-window 30 >/dev/null
  sleep 2
  page_tour "$trivial" trivial-window baseline
  kill -TERM $trivial
  wait $trivial
fi
