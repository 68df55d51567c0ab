#!/usr/bin/env python3
"""Where a control of a program's window is on the screen, read from `tbx gui TARGET windows --json` on stdin.

usage: window_point.py WINDOW-TITLE (title=TEXT | id=N | usage=N) [centre | bounds]

  title=TEXT  the control with that title
  id=N        the control with that control ID
  usage=N     the visible key of the editor's keyboard with that HID usage (keys have no ID; their value is
              the usage)
Prints "X Y" of the control's middle (centre, the default) or "LEFT TOP RIGHT BOTTOM" (bounds), in global
coordinates. Exit status 1 when the window or the control is not there, 2 for bad arguments.
"""
import json
import sys


def matches(control, key, value):
    if key == "title":
        return control["title"] == value
    if key == "id":
        return control["id"] == value
    return (control["id"] == 0 and control["kind"] != "push button" and control["visible"]
            and control["value"] == value)


def main(argv):
    if len(argv) not in (3, 4) or "=" not in argv[2] or (len(argv) == 4 and argv[3] not in ("centre", "bounds")):
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    title = argv[1]
    key, value = argv[2].split("=", 1)
    if key not in ("title", "id", "usage"):
        print(f"window_point.py: unknown selector {key}", file=sys.stderr)
        return 2
    if key != "title":
        try:
            value = int(value, 0)
        except ValueError:
            print(f"window_point.py: {key} takes a number: {value}", file=sys.stderr)
            return 2
    windows = [w for w in json.load(sys.stdin) if w["title"] == title]
    if not windows:
        print(f"window_point.py: no window \"{title}\"", file=sys.stderr)
        return 1
    controls = [c for c in windows[0]["controls"] if matches(c, key, value)]
    if not controls:
        print(f"window_point.py: no control {key}={value} in \"{title}\"", file=sys.stderr)
        return 1
    b = controls[0]["bounds"]
    if len(argv) == 4 and argv[3] == "bounds":
        print(b["left"], b["top"], b["right"], b["bottom"])
    else:
        print((b["left"] + b["right"]) // 2, (b["top"] + b["bottom"]) // 2)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
