#!/usr/bin/env bash
# scripts/run end to end, as a newcomer runs it, with a build folder that is built already:
#   - its options: a missing value and an unknown option are usage errors; --help prints the usage text
#   - a build that fails shows its errors and says so (status 1)
#   - an editor held by an alert (a system too old) ends the script within a minute with the alert's text
#     (status 3) and a screenshot named after the root
#   - a headless run gets the editor ready (status 0) with the first run's switch dialog named; --fresh stops
#     the old world's editor and agent before it removes the root
#   - with an SDL display (Xvfb) the script stays, says where the editor is, and reports its end when the
#     display goes away
# Usage: scripts_run_test.sh BUILD-DIR
set -uo pipefail
build="$1"
top="$(cd "$(dirname "$0")/../../.." && pwd)"
run="$top/scripts/run"
tbx="$build/bin/tbx"
work=$(mktemp -d "${TMPDIR:-/tmp}/velkora-run-test-XXXXXX")
root="$work/world"
xvfb=""
cleanup() {
  TBX_ROOT="$root" "$tbx" stop --grace 1 >/dev/null 2>&1
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export TBX_DESKTOP_NOTIFICATIONS=off TBX_HOST_OPEN=off LANG=en_US.UTF-8
unset TBX_ROOT

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
# expect NAME STATUS WANTED OUTPUT-FILE TEXT...: the status, and each text found in the output.
expect() {
  local name="$1" status="$2" wanted="$3" out="$4"
  shift 4
  [ "$status" -eq "$wanted" ] || fail "$name: status $status, expected $wanted"
  for text in "$@"; do grep -qF -- "$text" "$out" || fail "$name: no \"$text\" in the output"; done
}
# The pid of the running program with a signature in the world, or nothing.
pid_of() {
  TBX_ROOT="$root" "$tbx" ps --json | python3 -c '
import json, sys
print(next((p["pid"] for p in json.load(sys.stdin) if p["signature"] == sys.argv[1]), ""))' "$1"
}

echo "== options"
"$run" --root >"$work/out" 2>&1
expect "--root without a value" $? 2 "$work/out" "scripts/run: --root needs a value" "Try scripts/run --help"
"$run" --nonsense >"$work/out" 2>&1
expect "an unknown option" $? 2 "$work/out" "scripts/run: unknown option: --nonsense"
"$run" --help >"$work/out" 2>&1
expect "--help" $? 0 "$work/out" "Usage: scripts/run [OPTIONS]" "--root DIR" "--fresh"
grep -q '^#' "$work/out" && fail "--help prints comment lines"

echo "== a build that fails"
mkdir -p "$work/broken" && : >"$work/broken/build.ninja"  # configured in appearance, no cache: cmake fails
"$run" --build "$work/broken" --root "$root" --no-editor >"$work/out" 2>&1
expect "a failed build" $? 1 "$work/out" "Error" "scripts: the build failed (the errors are above)"
[ -e "$root" ] && fail "a failed build went on to make the root"

echo "== an editor held by an alert"
# Each line with the second it came at: the wait for the editor must end within 30 s of its start, the whole run
# (setting the world up included; about 15 s on a quiet machine) within 90 s.
start=$SECONDS
timeout 120 "$run" --build "$build" --headless --fresh --root "$root" --system-version 10.1.4 2>&1 |
  while IFS= read -r line; do echo "$((SECONDS - start)) $line"; done >"$work/out"
status=${PIPESTATUS[0]}
took=$((SECONDS - start))
sed -n '/-- waiting/,$p' "$work/out"
expect "the alert" $status 3 "$work/out" "-- Velkora Installer stopped at an alert:" \
  "-- the installer refused this system" "-- Velkora for X stopped at an alert:" \
  "   | Velkora for X needs Mac OS X 10.1.5 or later." "buttons: OK" "gui PCxp key return" "stop"
waited=$(awk '/-- waiting up to/ {w = $1} /Velkora for X stopped at an alert/ {print $1 - w}' "$work/out")
[ -n "$waited" ] && [ "$waited" -le 30 ] || fail "the alert was reported ${waited:-never} s after the wait began"
[ $took -le 90 ] || fail "the run took $took s"
[ -s "$work/world-editor.png" ] || fail "no screenshot $work/world-editor.png"

echo "== a headless editor, then --fresh"
"$run" --build "$build" --headless --fresh --root "$root" >"$work/out" 2>&1
expect "a headless run" $? 0 "$work/out" "-- stopping the old world of $root" "Keyboard Switches" \
  "-- Velkora for X runs headless" "stop the world with: TBX_ROOT='$root'"
old_editor=$(pid_of PCxp) old_agent=$(pid_of PCxa)
[ -n "$old_editor" ] && [ -n "$old_agent" ] || fail "no editor ($old_editor) or agent ($old_agent) after the run"
"$run" --build "$build" --headless --fresh --root "$root" >"$work/out" 2>&1
expect "a second --fresh run" $? 0 "$work/out" "asked Velkora for X (pid $old_editor) to quit" "ioregd stopped"
for pid in $old_editor $old_agent; do
  kill -0 "$pid" 2>/dev/null && fail "the old world's process $pid runs on after --fresh"
done
new_editor=$(pid_of PCxp)
[ -n "$new_editor" ] && [ "$new_editor" != "$old_editor" ] || fail "no new editor after --fresh ($new_editor)"

echo "== an SDL display that goes away"
if ! command -v Xvfb >/dev/null; then
  echo "skipped: no Xvfb"
else
  Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$work/display" 2>/dev/null &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  if [ ! -s "$work/display" ]; then
    echo "skipped: Xvfb did not start within 10 s"
  else
    DISPLAY=":$(cat "$work/display")" "$run" --build "$build" --fresh --root "$root" >"$work/out" 2>&1 &
    runner=$!
    for _ in $(seq 600); do grep -q "runs in its own window" "$work/out" && break; sleep 0.1; done
    expect "the SDL window" 0 0 "$work/out" "-- Velkora for X runs in its own window on display :" \
      "quit it with File > Quit" "waiting for it to end"
    kill "$xvfb"
    xvfb=""
    for _ in $(seq 300); do kill -0 "$runner" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$runner" 2>/dev/null; then
      fail "scripts/run did not notice within 30 s that the editor lost its display"
      kill "$runner"
    fi
    wait "$runner"
    status=$?
    sed -n '/runs in its own window/,$p' "$work/out"
    [ "$status" -eq 1 ] || fail "scripts/run ended with status $status when the display went away"
    grep -qE -- "-- Velkora for X \(pid [0-9]+\) died: its display :[0-9]+ has gone" "$work/out" ||
      fail "the editor's death is not reported"
  fi
fi

[ $failures -eq 0 ] && echo "all passed"
exit $((failures > 0))
