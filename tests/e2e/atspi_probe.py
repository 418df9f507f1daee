# SPDX-License-Identifier: GPL-3.0-or-later
"""What a screen reader sees of one window: run with a Python that has pyatspi (Debian's python3-pyatspi).

    atspi_probe.py APPLICATION WINDOW-NAME

Prints one line per object of the window, "role<TAB>name<TAB>key", the window first (key: the key binding
of its first action, empty when it has none); exits 2 when the application or the window is not on the
accessibility bus.
"""

import sys

import pyatspi

SKIPPED = {"scroll bar", "filler", "panel", "viewport", "menu", "popup menu", "menu item", "separator",
           "list", "list item", "table cell", "tool tip", "unknown"}


def main():
    app_name, window_name = sys.argv[1], sys.argv[2]
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None or app.name != app_name:
            continue
        for window in app:
            if window is not None and window.name == window_name:
                print(f"{window.getRoleName()}\t{window.name}\t")
                walk(window)
                return 0
    return 2


def key(node):
    try:
        action = node.queryAction()
        return action.getKeyBinding(0) if action.nActions > 0 else ""
    except NotImplementedError:
        return ""


def walk(node):
    for child in node:
        if child is None:
            continue
        role = child.getRoleName()
        if child.getState().contains(pyatspi.STATE_SHOWING) and role not in SKIPPED:
            print(f"{role}\t{child.name}\t{key(child)}")
        if role not in SKIPPED:
            walk(child)


if __name__ == "__main__":
    sys.exit(main())
