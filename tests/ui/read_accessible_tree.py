#!/usr/bin/python3
"""Reads the program's window as a screen reader does, through AT-SPI.

Waits up to 20 seconds for a window titled by the first argument, then
prints one line a control, tab-separated: its role, its name, its text
(the current entry of a list, what a text box holds) and the names of the
controls that label it. Exits 1 when no such window appears.
"""
import sys
import time

import pyatspi


def text_of(accessible):
    try:
        return accessible.queryText().getText(0, -1)
    except NotImplementedError:
        return ""


def labels_of(accessible):
    names = []
    for relation in accessible.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            names += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return ",".join(names)


def window_titled(title):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        application = desktop.getChildAtIndex(i)
        if application is None:
            continue
        for j in range(application.childCount):
            window = application.getChildAtIndex(j)
            if window is not None and window.name == title:
                return window
    return None


def main():
    title = sys.argv[1]
    deadline = time.monotonic() + 20
    window = window_titled(title)
    while window is None and time.monotonic() < deadline:
        time.sleep(0.2)
        window = window_titled(title)
    if window is None:
        print("no window titled", title, file=sys.stderr)
        return 1
    for i in range(window.childCount):
        control = window.getChildAtIndex(i)
        role = control.getRoleName()
        if role in ("combo box", "text"):
            print("\t".join([role, control.name, text_of(control), labels_of(control)]))
    return 0


sys.exit(main())
