#!/usr/bin/python3
"""Starts a windowed program on the X display of $DISPLAY, waits for its
top-level window, prints the window's title, then asks the window to close
the way a window manager does (WM_DELETE_WINDOW) and waits for the program
to end. Exits with the program's exit code; 100 when no window showed, 101
when the program did not end after the close request.

    window_title.py TITLE_PREFIX PROGRAM [ARG...]

TITLE_PREFIX selects the window among the program's (Qt also makes hidden
helper windows); the title printed is the whole title of that window."""

import subprocess
import sys
import time

from Xlib import X, display, protocol


def window_title(d, window):
    utf8 = d.intern_atom("UTF8_STRING")
    prop = window.get_full_property(d.intern_atom("_NET_WM_NAME"), utf8)
    if prop is not None:
        value = prop.value
        return value.decode("utf-8") if isinstance(value, bytes) else str(value)
    name = window.get_wm_name()
    return name if isinstance(name, str) else ""


def find_window(d, prefix):
    for window in d.screen().root.query_tree().children:
        try:
            if window.get_attributes().map_state != X.IsViewable:
                continue
            title = window_title(d, window)
        except Exception:  # the window went away meanwhile
            continue
        if title.startswith(prefix):
            return window, title
    return None, None


def main():
    prefix, program = sys.argv[1], sys.argv[2:]
    proc = subprocess.Popen(program)
    d = display.Display()
    window = title = None
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and proc.poll() is None:
        window, title = find_window(d, prefix)
        if window is not None:
            break
        time.sleep(0.2)
    if window is None:
        print("no window titled %r showed" % prefix, flush=True)
        proc.kill()
        proc.wait()
        return 100
    print(title, flush=True)

    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    d.flush()
    try:
        return proc.wait(timeout=60)
    except subprocess.TimeoutExpired:
        print("the program did not end after its window was asked to close", flush=True)
        proc.kill()
        proc.wait()
        return 101


if __name__ == "__main__":
    sys.exit(main())
