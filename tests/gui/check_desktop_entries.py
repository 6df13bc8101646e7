#!/usr/bin/env python3
"""Checks each window's desktop entry against the files the build installs: the entry
names its program, its icon and its window class, and the icon exists as SVG and in
every PNG size, each PNG as large as its folder says.

usage: check_desktop_entries.py SOURCE_DIR PROGRAM... (exit status 1 on a mismatch)
"""
import os
import struct
import sys

source, programs = sys.argv[1], sys.argv[2:]
sizes = (16, 24, 32, 48, 64, 128, 256)
faults = []
for program in programs:
    path = os.path.join(source, "share", "applications", f"{program}.desktop")
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    entry = dict(line.split("=", 1) for line in lines if "=" in line and not line.startswith("#"))
    for key, want in (("Exec", program), ("Icon", program), ("StartupWMClass", program), ("Type", "Application")):
        if entry.get(key) != want:
            faults.append(f"{path}: {key}={entry.get(key)}, expected {want}")
    icons = os.path.join(source, "share", "icons", "hicolor")
    if not os.path.isfile(os.path.join(icons, "scalable", "apps", f"{program}.svg")):
        faults.append(f"{program}: no scalable icon")
    for size in sizes:
        png = os.path.join(icons, f"{size}x{size}", "apps", f"{program}.png")
        try:
            with open(png, "rb") as f:
                head = f.read(24)
        except OSError:
            faults.append(f"{png}: missing")
            continue
        # PNG signature, then the IHDR chunk: width and height, big-endian.
        width, height = struct.unpack(">II", head[16:24])
        if head[:8] != b"\x89PNG\r\n\x1a\n" or (width, height) != (size, size):
            faults.append(f"{png}: not a {size}x{size} PNG ({width}x{height})")
for fault in faults:
    print(fault)
print(f"desktop entries: {len(programs)} checked, {len(faults)} faults")
sys.exit(1 if faults else 0)
