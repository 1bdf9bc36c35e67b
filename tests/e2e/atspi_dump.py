#!/usr/bin/python3
"""Prints, as JSON, the accessible tree of the running application whose process id is given, as
AT-SPI shows it to an assistive tool: each object's role, name, description, states and children
(a list's own items are named, not walked). With --focus-after, runs the command given (a key
press) and prints instead the object that then takes the focus, with its parent's tree: how an
assistive tool meets a popup menu, which is no child of the application. Run with the session bus
of the application's session in DBUS_SESSION_BUS_ADDRESS.

    atspi_dump.py <pid>
    atspi_dump.py --focus-after <command...> -- <pid>
"""

import json
import subprocess
import sys

import pyatspi
from gi.repository import GLib

SKIPPED = {"list", "table", "tree", "tree table"}


def node(acc, depth=0):
    acc.clear_cache()  # what the application says now, not what was heard of before
    states = acc.getState()
    out = {
        "role": acc.getRoleName(),
        "name": acc.name or "",
        "description": acc.description or "",
        "states": sorted(pyatspi.stateToString(s) for s in states.getStates()),
        "children": [],
        "count": acc.childCount,
    }
    if out["role"] in SKIPPED or depth > 6:
        out["items"] = [acc.getChildAtIndex(i).name for i in range(min(acc.childCount, 50))]
        return out
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            out["children"].append(node(child, depth + 1))
    return out


def focus_after(command, pid):
    found = {}

    def on_focus(event):
        try:
            if event.detail1 != 1 or event.source.get_process_id() != pid:
                return
            found["focused"] = node(event.source)
            found["parent"] = node(event.source.parent)
        except Exception:  # an object gone meanwhile
            return
        pyatspi.Registry.stop()

    def run():
        subprocess.run(command, check=True)
        return False

    def give_up():
        pyatspi.Registry.stop()
        return False

    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    GLib.timeout_add(300, run)
    GLib.timeout_add(8000, give_up)
    pyatspi.Registry.start()
    json.dump(found or None, sys.stdout)
    return 0


def main():
    if sys.argv[1] == "--focus-after":
        split = sys.argv.index("--")
        return focus_after(sys.argv[2:split], int(sys.argv[split + 1]))
    pid = int(sys.argv[1])
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            json.dump(node(app), sys.stdout)
            return 0
    json.dump(None, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
