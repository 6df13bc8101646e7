#!/usr/bin/env python3
"""Both windows used as a new user uses them, on a desktop with a window manager:
files dragged from outside through a real XDND source onto every control, the file
chooser driven by typing, and windows closed in the middle of a long conversion.
Every conversion through a window must write what the command-line twin writes.

usage: desktop_test.py ORVELANT PELLION ORVELANT_CLI PELLION_CLI EXAMPLES_DIR
Runs on $DISPLAY (an Xvfb server without a window manager: it starts openbox).
"""
import os
import struct
import subprocess
import sys
import tempfile
import time
import unittest

import xdesktop

ORVELANT, PELLION, ORVELANT_CLI, PELLION_CLI, EXAMPLES = map(os.path.abspath, sys.argv[1:6])
desktop = None


# Each control by its place in the window's client area (left, top, width, height);
# the group boxes and the window itself by a point on them that no control covers.
ORVELANT_CONTROLS = {
    "Select": (271, 159, 78, 29),
    "Options group box": (150, 9, 19, 123),
    "PitchBend": (18, 28, 132, 20),
    "PitchBendVib": (18, 46, 132, 20),
    "Panpot": (18, 65, 132, 20),
    "Velocity": (18, 84, 132, 20),
    "ProgramChange": (18, 102, 132, 20),
    "Bar / DeltaTime group box": (186, 80, 142, 40),
    "Reset": (186, 28, 58, 20),
    "scroll bar": (186, 56, 142, 20),
    "number box": (270, 28, 58, 22),
    "memo": (9, 140, 254, 48),
    "window margin": (355, 100, 18, 40),
}
PELLION_CONTROLS = {
    "開く": (192, 60, 73, 29),
    "memo": (9, 9, 176, 80),
    "window margin": (270, 10, 24, 40),
}


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def long_s98(path, blocks):
    """A version-3 S98 log of one YM2608 that keys a note on and off `blocks` times."""
    header = b"S983" + struct.pack("<7I", 10, 1000, 0, 0, 0x30, 0, 1)
    device = struct.pack("<4I", 4, 7987200, 0, 0)
    block = bytes([0x00, 0xA4, 0x22, 0x00, 0xA0, 0x69, 0x00, 0x28, 0xF0, 0xFF,
                   0x00, 0x28, 0x00, 0xFF])
    with open(path, "wb") as f:
        f.write(header + device + block * blocks + b"\xFD")


def long_vgm(path, blocks):
    """A VGM 1.50 log of a YM2612 that keys a note on and off `blocks` times."""
    block = bytes([0x52, 0xA4, 0x22, 0x52, 0xA0, 0x69, 0x52, 0x28, 0xF0, 0x70,
                   0x52, 0x28, 0x00, 0x70])
    body = block * blocks + b"\x66"
    header = bytearray(0x40)
    header[0:4] = b"Vgm "
    struct.pack_into("<I", header, 0x04, 0x40 + len(body) - 4)
    struct.pack_into("<I", header, 0x08, 0x150)
    struct.pack_into("<I", header, 0x2C, 7670453)
    struct.pack_into("<I", header, 0x34, 0x40 - 0x34)
    with open(path, "wb") as f:
        f.write(bytes(header) + body)


class Program:
    """One of the window programs, started as the desktop starts it: in the home folder."""

    def __init__(self, path, instance, home):
        env = dict(os.environ, HOME=home)
        self.process = subprocess.Popen([path], cwd=home, env=env)
        # A first start on a fresh machine may build font caches: wait longer than for a chooser.
        self.window = desktop.window_of(instance, seconds=90)
        if self.window is None:
            running = self.process.poll() is None
            self.process.kill()
            shown = [w.get_wm_class() for w in desktop.clients()]
            raise RuntimeError(f"{instance} showed no window (running: {running}; managed: {shown})")
        self.instance = instance
        xdesktop.wait_for(lambda: desktop.origin(self.window) != (0, 0), 5)

    def point(self, place):
        """Root position of the middle of a place in the client area."""
        left, top = desktop.origin(self.window)
        x, y, w, h = place
        return left + x + w // 2, top + y + h // 2

    def close(self):
        if self.process.poll() is None:
            desktop.close_window(self.window)
        try:
            self.process.wait(30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise


class DesktopTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="orv_desktop_")
        self.dir = self.tmp.name
        self.home = os.path.join(self.dir, "home")
        os.makedirs(self.home)
        self.programs = []

    def tearDown(self):
        for p in self.programs:
            if p.process.poll() is None:
                p.process.kill()
                p.process.wait()
        self.tmp.cleanup()

    def start(self, path, instance):
        p = Program(path, instance, self.home)
        self.programs.append(p)
        return p

    def cli(self, tool, source, extension, flags=()):
        out = os.path.join(self.dir, "cli")
        os.makedirs(out, exist_ok=True)
        subprocess.run([tool, *flags, "-o", out, source], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        name = os.path.splitext(os.path.basename(source))[0] + extension
        with open(os.path.join(out, name), "rb") as f:
            return f.read()

    def assert_converted(self, output, source, tool, flags=()):
        self.assertTrue(xdesktop.wait_for(lambda: os.path.exists(output), 30), f"{output} was not written")
        with open(output, "rb") as f:
            self.assertEqual(f.read(), self.cli(tool, source, os.path.splitext(output)[1], flags), output)

    def drop_on_every_control(self, path, instance, controls, example, extension, tool):
        program = self.start(path, instance)
        drops = os.path.join(self.dir, "drops")
        k = 0
        for name, place in controls.items():
            for ungrab in (True, False):
                k += 1
                with self.subTest(control=name, ungrab_before_drop=ungrab):
                    source = xdesktop.copy_to(os.path.join(EXAMPLES, example), drops,
                                              f"drop{k}{os.path.splitext(example)[1]}")
                    accepted, delivered = desktop.drag_files([source], program.point(place), ungrab_before_drop=ungrab)
                    self.assertTrue(accepted, "the drop was refused")
                    self.assertTrue(delivered, "the window did not take the dropped data")
                    self.assert_converted(os.path.splitext(source)[0] + extension, source, tool)
        program.close()
        self.assertEqual(program.process.returncode, 0)

    # ---- drops

    def test_orvelant_converts_a_file_dropped_on_every_control(self):
        self.drop_on_every_control(ORVELANT, "orvelant", ORVELANT_CONTROLS, "opna_demo.s98", ".mid", ORVELANT_CLI)

    def test_pellion_converts_a_file_dropped_on_every_control(self):
        self.drop_on_every_control(PELLION, "pellion", PELLION_CONTROLS, "md_demo.vgm", ".s98", PELLION_CLI)

    def test_several_files_dropped_at_once_all_convert(self):
        program = self.start(ORVELANT, "orvelant")
        files = [xdesktop.copy_to(os.path.join(EXAMPLES, "opna_demo.s98"), os.path.join(self.dir, "many"), n)
                 for n in ("one.s98", "two words.s98", "three.s98")]
        accepted, delivered = desktop.drag_files(files, program.point(ORVELANT_CONTROLS["memo"]))
        self.assertTrue(accepted and delivered)
        for f in files:
            self.assert_converted(os.path.splitext(f)[0] + ".mid", f, ORVELANT_CLI)
        program.close()

    # ---- clicks and drops while a window is busy

    def test_drop_and_select_during_a_conversion_wait_their_turn(self):
        program = self.start(ORVELANT, "orvelant")
        folder = os.path.join(self.dir, "busy")
        os.makedirs(folder)
        long_source = os.path.join(folder, "long.s98")
        long_s98(long_source, 8_000_000)  # a few seconds of converting
        busy_from = cpu_seconds(program.process.pid)
        self.assertEqual(desktop.drag_files([long_source], program.point(ORVELANT_CONTROLS["memo"])), (True, True))
        self.assertTrue(xdesktop.wait_for(lambda: cpu_seconds(program.process.pid) - busy_from > 0.3, 30),
                        "the conversion did not start")
        self.assertFalse(os.path.exists(os.path.join(folder, "long.mid")), "the conversion ended too soon")
        # A drop and a click on "Select" while it runs: both wait their turn.
        dropped = xdesktop.copy_to(os.path.join(EXAMPLES, "opna_demo.s98"), folder, "dropped.s98")
        self.assertEqual(desktop.drag_files([dropped], program.point(ORVELANT_CONTROLS["Options group box"])),
                         (True, True))
        picked = xdesktop.copy_to(os.path.join(EXAMPLES, "opna_demo.s98"), folder, "picked.s98")
        desktop.click(*program.point(ORVELANT_CONTROLS["Select"]))
        self.assertFalse(os.path.exists(os.path.join(folder, "dropped.mid")))
        self.assert_converted(os.path.join(folder, "long.mid"), long_source, ORVELANT_CLI)
        self.assert_converted(os.path.join(folder, "dropped.mid"), dropped, ORVELANT_CLI)
        # Then the chooser of the click opens.
        chooser = desktop.window_of("orvelant", exclude={program.window.id}, seconds=30)
        self.assertIsNotNone(chooser, "the chooser of the waiting click never opened")
        time.sleep(0.5)  # its first paint and the focus
        desktop.xdotool("key", "--clearmodifiers", "ctrl+a", "BackSpace")
        desktop.xdotool("type", "--delay", "15", picked)
        desktop.xdotool("key", "Return")
        self.assert_converted(os.path.join(folder, "picked.mid"), picked, ORVELANT_CLI)
        program.close()
        self.assertEqual(program.process.returncode, 0)

    # ---- message boxes

    def open_error_box(self, program, place):
        """Drops a corrupt .vgz onto pellion at `place`, which fails with an error; returns
        the message box that opens, its frame's root rectangle and the pointer."""
        bad = os.path.join(self.dir, "bad", "bad.vgz")
        os.makedirs(os.path.dirname(bad), exist_ok=True)
        with open(bad, "wb") as f:
            f.write(b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03garbagegarbage")
        self.assertEqual(desktop.drag_files([bad], program.point(place)), (True, True))
        box = desktop.window_of("pellion", exclude={program.window.id})
        self.assertIsNotNone(box, "no message box opened")
        time.sleep(0.5)  # mapped and placed by the window manager
        x, y = desktop.origin(box)
        g = box.get_geometry()
        pointer = desktop.root.query_pointer()
        return box, (x, y, g.width, g.height), (pointer.root_x, pointer.root_y)

    def test_error_box_opens_away_from_the_pointer_and_enter_closes_it(self):
        program = self.start(PELLION, "pellion")
        for name in ("開く", "memo"):
            with self.subTest(dropped_on=name):
                box, (x, y, w, h), (px, py) = self.open_error_box(program, PELLION_CONTROLS[name])
                self.assertEqual(box.get_wm_name(), "Pellion")
                self.assertFalse(x <= px < x + w and y <= py < y + h,
                                 f"the pointer {px},{py} is over the box at {x},{y} {w}x{h}")
                desktop.xdotool("key", "Return")
                self.assertTrue(xdesktop.wait_for(
                    lambda: box.id not in {c.id for c in desktop.clients()}, 10), "Enter left the box open")
        # The window still converts.
        good = xdesktop.copy_to(os.path.join(EXAMPLES, "md_demo.vgm"), os.path.join(self.dir, "after"), "good.vgm")
        self.assertEqual(desktop.drag_files([good], program.point(PELLION_CONTROLS["memo"])), (True, True))
        self.assert_converted(os.path.splitext(good)[0] + ".s98", good, PELLION_CLI)
        program.close()
        self.assertEqual(program.process.returncode, 0)

    def test_close_button_during_the_error_box_closes_both(self):
        program = self.start(PELLION, "pellion")
        box, _, _ = self.open_error_box(program, PELLION_CONTROLS["memo"])
        desktop.close_window(program.window)
        try:
            program.process.wait(20)
        except subprocess.TimeoutExpired:
            self.fail("the program still runs: its close button did nothing while the box was open")
        self.assertEqual(program.process.returncode, 0)

    # ---- the mouse wheel

    def bar_of(self, midi):
        """The window's "Bar / DeltaTime" as the tempo of the MIDI file it wrote tells it
        (a quarter note lasts bar / 384 s)."""
        self.assertTrue(xdesktop.wait_for(lambda: os.path.exists(midi), 30), f"{midi} was not written")
        with open(midi, "rb") as f:
            data = f.read()
        at = data.index(b"\xff\x51\x03") + 3
        return round(int.from_bytes(data[at:at + 3], "big") * 384 / 1e6)

    def test_wheel_moves_the_bar_only_over_the_scroll_bar(self):
        program = self.start(ORVELANT, "orvelant")
        x, y, w, h = ORVELANT_CONTROLS["scroll bar"]
        # A click on each arrow: the bar back at 192, and the focus on it.
        desktop.click(*program.point((x, y, h, h)))
        desktop.click(*program.point((x + w - h, y, h, h)))
        # Five notches down (button 5) over each other part of the window.
        for name in ("memo", "Select", "PitchBend", "Reset", "number box", "window margin"):
            desktop.move_pointer(*program.point(ORVELANT_CONTROLS[name]))
            desktop.xdotool("click", "--repeat", "5", "--delay", "20", "5")
        folder = os.path.join(self.dir, "wheel")
        source = xdesktop.copy_to(os.path.join(EXAMPLES, "opna_demo.s98"), folder, "a.s98")
        self.assertEqual(desktop.drag_files([source], program.point(ORVELANT_CONTROLS["memo"])), (True, True))
        # The 30 notches moved the bar 30 positions when it took the wheel from anywhere; on
        # a loaded machine an arrow held a moment longer may step once more.
        bar = self.bar_of(os.path.splitext(source)[0] + ".mid")
        self.assertLessEqual(abs(bar - 192), 1, "the wheel moved the bar from outside it")
        self.assert_converted(os.path.splitext(source)[0] + ".mid", source, ORVELANT_CLI, ["--bar", str(bar)])
        # Over the bar itself each notch is one position.
        desktop.move_pointer(*program.point(ORVELANT_CONTROLS["scroll bar"]))
        desktop.xdotool("click", "--repeat", "5", "--delay", "20", "5")
        source = xdesktop.copy_to(source, folder, "b.s98")
        self.assertEqual(desktop.drag_files([source], program.point(ORVELANT_CONTROLS["memo"])), (True, True))
        self.assert_converted(os.path.splitext(source)[0] + ".mid", source, ORVELANT_CLI, ["--bar", str(bar + 5)])
        program.close()

    def test_dropped_folder_converts_its_files_as_the_cli_does(self):
        for path, instance, example, extension, tool in (
                (ORVELANT, "orvelant", "opna_demo.s98", ".mid", ORVELANT_CLI),
                (PELLION, "pellion", "md_demo.vgm", ".s98", PELLION_CLI)):
            with self.subTest(program=instance):
                program = self.start(path, instance)
                folder = os.path.join(self.dir, "folder-" + instance)
                top = xdesktop.copy_to(os.path.join(EXAMPLES, example), folder, "top" + os.path.splitext(example)[1])
                deep = xdesktop.copy_to(os.path.join(EXAMPLES, example), os.path.join(folder, "sub"),
                                        "deep" + os.path.splitext(example)[1])
                self.assertEqual(desktop.drag_files([folder], program.point((9, 9, 100, 40))), (True, True))
                self.assert_converted(os.path.splitext(top)[0] + extension, top, tool)
                self.assert_converted(os.path.splitext(deep)[0] + extension, deep, tool)
                program.close()
                self.assertEqual(program.process.returncode, 0)

    # ---- the file chooser, typed into

    def type_into_chooser(self, program, *entries):
        """Opens the chooser with "Select" and types each entry into its name field,
        cleared first, each followed by Enter."""
        desktop.click(*program.point(ORVELANT_CONTROLS["Select"]))
        chooser = desktop.window_of("orvelant", exclude={program.window.id})
        self.assertIsNotNone(chooser, "no chooser opened")
        time.sleep(0.5)  # its first paint and the focus
        for text in entries:
            desktop.xdotool("key", "--clearmodifiers", "ctrl+a", "BackSpace")
            desktop.xdotool("type", "--delay", "15", text)
            desktop.xdotool("key", "Return")
            time.sleep(0.3)

    def test_chooser_takes_a_typed_path_and_a_name_relative_to_the_folder_shown(self):
        program = self.start(ORVELANT, "orvelant")
        example = os.path.join(EXAMPLES, "opna_demo.s98")
        deep = os.path.join(self.dir, "first", "second level", "third")
        typed = xdesktop.copy_to(example, deep, "typed.s98")
        named = xdesktop.copy_to(example, deep, "named.s98")
        later = xdesktop.copy_to(example, deep, "later.s98")
        # The same names in the home folder, the programs' working folder: never taken.
        for name in ("named.s98", "later.s98"):
            xdesktop.copy_to(example, self.home, name)

        # A whole path typed in one go.
        self.type_into_chooser(program, typed)
        self.assert_converted(os.path.splitext(typed)[0] + ".mid", typed, ORVELANT_CLI)
        # A folder typed, then a bare name in the folder it shows.
        self.type_into_chooser(program, os.path.dirname(os.path.dirname(deep)) + "/", "second level/third/named.s98")
        self.assert_converted(os.path.splitext(named)[0] + ".mid", named, ORVELANT_CLI)
        # Opened again it shows the last file's folder, where a bare name is looked up.
        self.type_into_chooser(program, "later.s98")
        self.assert_converted(os.path.splitext(later)[0] + ".mid", later, ORVELANT_CLI)
        self.assertEqual([n for n in os.listdir(self.home) if n.endswith(".mid")], [])
        program.close()

    # ---- closing during a conversion

    def close_during_conversion(self, path, instance, controls, make_input, name):
        program = self.start(path, instance)
        folder = os.path.join(self.dir, "long")
        os.makedirs(folder)
        source = os.path.join(folder, name)
        make_input(source)
        before = sorted(os.listdir(folder))
        busy_from = cpu_seconds(program.process.pid)
        accepted, delivered = desktop.drag_files([source], program.point(controls["window margin"]))
        self.assertTrue(accepted and delivered)
        # The conversion has started once the program keeps a core busy.
        self.assertTrue(xdesktop.wait_for(lambda: cpu_seconds(program.process.pid) - busy_from > 0.5, 30),
                        "the conversion did not start")
        self.assertEqual(sorted(os.listdir(folder)), before, "the conversion ended before the window closed")
        program.close()
        self.assertEqual(program.process.returncode, 0)
        self.assertEqual(sorted(os.listdir(folder)), before)

    def test_closing_orvelant_during_a_conversion_writes_nothing(self):
        self.close_during_conversion(ORVELANT, "orvelant", ORVELANT_CONTROLS, lambda p: long_s98(p, 10_000_000), "long.s98")

    def test_closing_pellion_during_a_conversion_writes_nothing(self):
        self.close_during_conversion(PELLION, "pellion", PELLION_CONTROLS, lambda p: long_vgm(p, 24_000_000), "long.vgm")


if __name__ == "__main__":
    desktop = xdesktop.Desktop()
    try:
        unittest.main(argv=sys.argv[:1] + sys.argv[6:], verbosity=2)
    finally:
        desktop.close()
