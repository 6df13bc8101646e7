"""A desktop driven from outside the programs, as a user and a file manager drive it:
a window manager (openbox) on the X display, the programs' windows found by their
window class, the real pointer moved with XTest, files dragged with the XDND protocol
(text/uri-list) from a source window of our own, and windows closed as the window
manager's close button closes them.

Needs python3-xlib, openbox and xdotool (Debian packages).
"""
import os
import shutil
import subprocess
import time
import urllib.parse

from Xlib import X, Xatom, display
from Xlib.ext import xtest
from Xlib.protocol import event

# The XDND version this source speaks: 4 has everything a drop of files needs.
XDND_VERSION = 4


def wait_for(what, seconds=20.0, step=0.05):
    """Polls what() until it gives a true value; returns it, or None after `seconds`."""
    end = time.monotonic() + seconds
    while True:
        value = what()
        if value or time.monotonic() > end:
            return value
        time.sleep(step)


def file_uri(path):
    return "file://" + urllib.parse.quote(os.path.abspath(path))


class Desktop:
    """The X display of $DISPLAY with openbox managing it."""

    def __init__(self):
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.d = display.Display()
        self.root = self.d.screen().root
        self.atom = lambda name: self.d.intern_atom(name)
        if not wait_for(self._wm_running):
            raise RuntimeError("openbox did not start")

    def _wm_running(self):
        prop = self.root.get_full_property(self.atom("_NET_SUPPORTING_WM_CHECK"), X.AnyPropertyType)
        return prop is not None and len(prop.value) > 0

    def close(self):
        self.d.close()
        self.wm.terminate()
        self.wm.wait(10)

    # ---- windows

    def clients(self):
        prop = self.root.get_full_property(self.atom("_NET_CLIENT_LIST"), X.AnyPropertyType)
        return [self.d.create_resource_object("window", w) for w in (prop.value if prop else [])]

    def window_of(self, instance, exclude=(), seconds=20.0):
        """The first managed window whose class instance is `instance`, waiting for it."""
        def find():
            for w in self.clients():
                try:
                    cls = w.get_wm_class()
                except Exception:  # gone meanwhile
                    continue
                if cls and cls[0] == instance and w.id not in exclude:
                    return w
            return None
        return wait_for(find, seconds)

    def origin(self, window):
        """Root position of the window's client area."""
        r = self.root.translate_coords(window, 0, 0)
        return r.x, r.y

    def close_window(self, window):
        """What the window manager's close button does: WM_DELETE_WINDOW."""
        msg = event.ClientMessage(window=window, client_type=self.atom("WM_PROTOCOLS"),
                                  data=(32, [self.atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        window.send_event(msg, event_mask=0)
        self.d.flush()

    # ---- pointer and keyboard

    def move_pointer(self, x, y):
        xtest.fake_input(self.d, X.MotionNotify, x=int(x), y=int(y))
        self.d.sync()

    def click(self, x, y, button=1):
        self.move_pointer(x, y)
        xtest.fake_input(self.d, X.ButtonPress, button)
        xtest.fake_input(self.d, X.ButtonRelease, button)
        self.d.sync()

    @staticmethod
    def xdotool(*args):
        subprocess.run(["xdotool", *args], check=True)

    # ---- XDND source

    def _aware_window_under_pointer(self):
        """The XDND-aware window under the pointer (the program's client window, below
        the window manager's frame), or None."""
        w = self.root
        while True:
            child = w.query_pointer().child
            if not child:
                return None
            prop = child.get_full_property(self.atom("XdndAware"), X.AnyPropertyType)
            if prop is not None:
                return child
            w = child

    def _send(self, target, kind, data):
        msg = event.ClientMessage(window=target, client_type=self.atom(kind), data=(32, (data + [0] * 5)[:5]))
        target.send_event(msg, event_mask=0)
        self.d.flush()

    def _next_event(self, accept, seconds=10.0):
        """The next event on our connection that accept(event) takes; None after `seconds`."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if self.d.pending_events():
                e = self.d.next_event()
                if accept(e):
                    return e
                self._serve(e)
            else:
                time.sleep(0.005)
        return None

    def _serve(self, e):
        """Answers a request for the dragged data."""
        if e.type != X.SelectionRequest or e.selection != self.atom("XdndSelection"):
            return False
        prop = e.property if e.property != X.NONE else e.target
        if e.target == self.atom("text/uri-list"):
            e.requestor.change_property(prop, e.target, 8, self._payload)
        else:
            prop = X.NONE  # refused: no other type was offered
        reply = event.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection,
                                      target=e.target, property=prop)
        e.requestor.send_event(reply, event_mask=0)
        self.d.flush()
        self.served += 1
        return True

    def drag_files(self, paths, to, start=(2, 2), steps=12, ungrab_before_drop=True):
        """Drags files as a file manager does: the pointer grabbed by the source from
        `start` (outside every program window) to `to` in root coordinates, crossing the
        window; XdndEnter/Position on every window it meets, then XdndDrop there. A GTK
        file manager lets the pointer go before it sends the drop, so the window sees the
        pointer enter the control under it first; ungrab_before_drop=False keeps the grab
        until the drop has finished.
        Returns (accepted, delivered): whether the last XdndStatus took the drop, and
        whether the target asked for the data and finished the drop."""
        self._payload = "".join(file_uri(p) + "\r\n" for p in paths).encode()
        self.served = 0
        source = self.root.create_window(-10, -10, 1, 1, 0, X.CopyFromParent, override_redirect=True)
        source.map()
        self.move_pointer(*start)
        grab = source.grab_pointer(False, X.ButtonReleaseMask | X.PointerMotionMask, X.GrabModeAsync,
                                   X.GrabModeAsync, X.NONE, X.NONE, X.CurrentTime)
        if grab != X.GrabSuccess:
            raise RuntimeError("the drag source could not grab the pointer")
        source.set_selection_owner(self.atom("XdndSelection"), X.CurrentTime)
        self.d.sync()
        uri_list = self.atom("text/uri-list")
        target, accepted, finished = None, False, False
        try:
            for k in range(1, steps + 1):
                x = start[0] + (to[0] - start[0]) * k // steps
                y = start[1] + (to[1] - start[1]) * k // steps
                self.move_pointer(x, y)
                under = self._aware_window_under_pointer()
                if (under.id if under else None) != (target.id if target else None):
                    if target:
                        self._send(target, "XdndLeave", [source.id])
                    target = under
                    if target:
                        self._send(target, "XdndEnter", [source.id, XDND_VERSION << 24, uri_list])
                if target:
                    self._send(target, "XdndPosition", [source.id, 0, (x << 16) | y, X.CurrentTime,
                                                        self.atom("XdndActionCopy")])
                    status = self._next_event(lambda e: e.type == X.ClientMessage
                                              and e.client_type == self.atom("XdndStatus"))
                    accepted = bool(status) and bool(status.data[1][1] & 1)
            if target is None:
                return False, False
            if not accepted:
                self._send(target, "XdndLeave", [source.id])
                return False, False
            if ungrab_before_drop:
                self.d.ungrab_pointer(X.CurrentTime)
                self.d.sync()
            self._send(target, "XdndDrop", [source.id, 0, X.CurrentTime])
            done = self._next_event(lambda e: e.type == X.ClientMessage
                                    and e.client_type == self.atom("XdndFinished"))
            finished = done is not None and self.served > 0
            return True, finished
        finally:
            self.d.ungrab_pointer(X.CurrentTime)
            source.destroy()
            self.d.sync()


def copy_to(src, folder, name):
    os.makedirs(folder, exist_ok=True)
    dst = os.path.join(folder, name)
    shutil.copyfile(src, dst)
    return dst
