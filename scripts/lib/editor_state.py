#!/usr/bin/env python3
"""What a program shows, read from `tbx gui TARGET windows --json` on stdin.

usage: editor_state.py

Prints one word on the first line, then details:
  alert    an alert is up (a window of the alert classes): its texts, one a line, then "buttons: A, B"
  dialog   a modal dialog is up (e.g. the editor's "Keyboard Switches" of a first run): its title
  window   a document window is up: its title
  none     no visible window
Exit status 2 when the input is not a window list.
"""
import json
import sys

ALERT_CLASSES = (1, 2)   # kAlertWindowClass, kMovableAlertWindowClass
MODAL_CLASSES = (3, 4)   # kModalWindowClass, kMovableModalWindowClass


def texts(window):
    """The alert's static texts top to bottom, and its button titles."""
    controls = [c for c in window.get("controls", []) if c.get("visible", True)]
    controls.sort(key=lambda c: (c["bounds"]["top"], c["bounds"]["left"]))
    lines = [c["title"] for c in controls if c["kind"] != "push button" and c["title"]]
    buttons = [c["title"] for c in controls if c["kind"] == "push button"]
    return lines, buttons


def main():
    try:
        windows = json.load(sys.stdin)
        visible = [w for w in windows if w["visible"]]
    except (ValueError, TypeError, KeyError) as e:
        print(f"editor_state.py: not a window list ({e})", file=sys.stderr)
        return 2
    for w in visible:  # front to back: the frontmost alert or dialog is the one that holds the program
        if w["class"] in ALERT_CLASSES:
            lines, buttons = texts(w)
            print("alert")
            for line in lines:
                print(line.replace("\r", "\n"))
            if buttons:
                print("buttons: " + ", ".join(buttons))
            return 0
        if w["class"] in MODAL_CLASSES:
            print("dialog")
            print(w["title"])
            return 0
    if visible:
        print("window")
        print(visible[0]["title"])
    else:
        print("none")
    return 0


if __name__ == "__main__":
    sys.exit(main())
