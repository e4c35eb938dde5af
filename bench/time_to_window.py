#!/usr/bin/python3
"""Starts a program and prints the milliseconds until its window named NAME is viewable. One X
connection polled every 2 ms (through libX11), so the probe itself costs the X server nothing
worth measuring, unlike a new client per poll.

    time_to_window.py NAME PROGRAM [ARGUMENTS...]     (DISPLAY names the X server)
The program is left running; its process id is printed after the time."""
import ctypes
import ctypes.util
import subprocess
import sys
import time

IS_VIEWABLE = 2
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


class WindowAttributes(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int),
        ("y", ctypes.c_int),
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("border_width", ctypes.c_int),
        ("depth", ctypes.c_int),
        ("visual", ctypes.c_void_p),
        ("root", ctypes.c_ulong),
        ("class_", ctypes.c_int),
        ("bit_gravity", ctypes.c_int),
        ("win_gravity", ctypes.c_int),
        ("backing_store", ctypes.c_int),
        ("backing_planes", ctypes.c_ulong),
        ("backing_pixel", ctypes.c_ulong),
        ("save_under", ctypes.c_int),
        ("colormap", ctypes.c_ulong),
        ("map_installed", ctypes.c_int),
        ("map_state", ctypes.c_int),
        ("all_event_masks", ctypes.c_long),
        ("your_event_mask", ctypes.c_long),
        ("do_not_propagate_mask", ctypes.c_long),
        ("override_redirect", ctypes.c_int),
        ("screen", ctypes.c_void_p),
    ]


def viewable_window_named(x11, display, name):
    root = x11.XDefaultRootWindow(display)
    root_return, parent_return = ctypes.c_ulong(), ctypes.c_ulong()
    children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    if not x11.XQueryTree(
        display,
        root,
        ctypes.byref(root_return),
        ctypes.byref(parent_return),
        ctypes.byref(children),
        ctypes.byref(count),
    ):
        return False
    try:
        for i in range(count.value):
            title = ctypes.c_char_p()
            if x11.XFetchName(display, children[i], ctypes.byref(title)) and title.value:
                matches = title.value.decode("utf-8", "replace") == name
                x11.XFree(title)
                attributes = WindowAttributes()
                if matches and x11.XGetWindowAttributes(
                    display, children[i], ctypes.byref(attributes)
                ):
                    if attributes.map_state == IS_VIEWABLE:
                        return True
        return False
    finally:
        if children:
            x11.XFree(children)


def main():
    name, command = sys.argv[1], sys.argv[2:]
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 4
    x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
    x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
    x11.XFree.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the display")
    # A window can go away between the listing and the question about it (a program's short-
    # lived windows); Xlib's default handler would end this program on the error.
    ignore_errors = ERROR_HANDLER(lambda display, error: 0)
    x11.XSetErrorHandler(ignore_errors)
    start = time.monotonic()
    program = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while not viewable_window_named(x11, display, name):
        if program.poll() is not None:
            sys.exit(f"{command[0]} ended with {program.returncode} before its window showed")
        time.sleep(0.002)
    print(round((time.monotonic() - start) * 1000), program.pid)


if __name__ == "__main__":
    main()
