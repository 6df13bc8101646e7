#!/usr/bin/env python3
"""Every option of both CLIs, as their --help prints it from the option tables, is
documented in the options reference (docs/cli.md); --help and the parser agree: each flag --help shows is
taken, and a flag no row has is refused as unknown."""
import pathlib
import re
import subprocess
import sys

orvelant, pellion, readme = sys.argv[1], sys.argv[2], pathlib.Path(sys.argv[3]).read_text()
failures = []
for program in (orvelant, pellion):
    shown = subprocess.run([program, "--help"], capture_output=True, text=True, check=True).stdout
    # An option line: two spaces, the flag, maybe its argument, then its help.
    flags = sorted(set(re.findall(r"^  (--[a-z0-9-]+)", shown, re.M)))
    if len(flags) < 5:
        failures.append(f"{program}: --help shows only {flags}")
    for flag in flags:
        if flag in ("--help", "--version"):
            continue
        if f"`{flag}" not in readme and f"{flag} " not in readme:
            failures.append(f"{program}: {flag} is not in docs/cli.md")
        # A flag the parser does not take stops with "unknown option".
        probe = subprocess.run([program, flag, "auto" if flag == "--bar" else "wopn", "/nonexistent-input"],
                               capture_output=True, text=True)
        if "unknown option" in probe.stderr:
            failures.append(f"{program}: {flag} is shown but refused: {probe.stderr.strip()}")
    probe = subprocess.run([program, "--no-such-option", "x"], capture_output=True, text=True)
    if probe.returncode != 2 or "unknown option --no-such-option" not in probe.stderr:
        failures.append(f"{program}: an unknown flag gave {probe.returncode}: {probe.stderr.strip()}")
print("\n".join(failures) if failures else "every option is documented and parsed")
sys.exit(1 if failures else 0)
