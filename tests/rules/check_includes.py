#!/usr/bin/env python3
"""Fails when a source under src/, tests/, fuzz/ or bench/ includes a path that climbs
out of its folder ("../"): such an include is found beside the file whatever the layer's
header folders are, so it passes through the layer wall."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
climb = re.compile(r'^\s*#\s*include\s*[<"][^>"]*\.\./')
found = []
for folder in ("src", "tests", "fuzz", "bench"):
    for path in sorted((root / folder).rglob("*")):
        if path.suffix not in (".cpp", ".hpp", ".h", ".cc"):
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            if climb.match(line):
                found.append(f"{path.relative_to(root)}:{number}: {line.strip()}")
print("\n".join(found) if found else "no include climbs out of its folder")
sys.exit(1 if found else 0)
