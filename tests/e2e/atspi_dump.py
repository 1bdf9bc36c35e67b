#!/usr/bin/python3
"""Prints, as JSON, the accessible tree of the running application whose process id is given, as
AT-SPI shows it to an assistive tool: each object's role, name, description, states and children
(a list's own items are counted, not listed). Run with the session bus of the application's
session in DBUS_SESSION_BUS_ADDRESS.

    atspi_dump.py <pid>
"""

import json
import sys

import pyatspi

SKIPPED = {"list", "table", "tree", "tree table"}


def node(acc, depth=0):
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


def main():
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
