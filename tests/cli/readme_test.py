"""Every command block of the README runs as printed, as a newcomer would paste it from
the project folder after scripts/demo: each command exits 0, says no refusal or error,
and each MIDI file it writes holds notes (read back with mido). The set-up commands
(scripts/..., cmake) are checked to exist, not run."""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

import mido

source, cli_dir = sys.argv[1], sys.argv[2]
readme = open(os.path.join(source, "README.md"), encoding="utf-8").read()
blocks = re.findall(r"^```sh\n(.*?)^```", readme, re.S | re.M)
failures = []
if len(blocks) < 6:  # get started (2), convert your own files (3), recipes
    failures.append(f"README: only {len(blocks)} command blocks")


def files_in(top):
    """Each file under top with its size and time: a file replaced in place counts as written."""
    stamps = {}
    for d, _, names in os.walk(top):
        for name in names:
            st = os.stat(os.path.join(d, name))
            stamps[os.path.join(d, name)] = (st.st_size, st.st_mtime_ns)
    return stamps


with tempfile.TemporaryDirectory() as tmp:
    # A project folder whose build/src/cli is the build under test.
    shutil.copytree(os.path.join(source, "examples"), os.path.join(tmp, "examples"))
    os.makedirs(os.path.join(tmp, "build/src"))
    os.symlink(cli_dir, os.path.join(tmp, "build/src/cli"))
    for block in blocks:
        for line in block.strip().splitlines():
            words = shlex.split(line)
            if words[0].startswith("scripts/"):
                if not os.access(os.path.join(source, words[0]), os.X_OK):
                    failures.append(f"{line}: no such script")
                continue
            if words[0] == "cmake":
                build_root = os.path.dirname(os.path.dirname(cli_dir))
                known = subprocess.run(["cmake", "--build", build_root, "--target", "help"],
                                       capture_output=True, text=True).stdout
                # A build without the windows (-DORV_BUILD_GUI=OFF) has no window targets:
                # the source still has to define them.
                gui = open(os.path.join(source, "src/gui/CMakeLists.txt"), encoding="utf-8").read()
                for t in words[words.index("--target") + 1:]:
                    if f"... {t}\n" not in known and f"orv_window_program({t} " not in gui:
                        failures.append(f"{line}: no target {t}")
                continue
            if shutil.which(words[0]) is None and not words[0].startswith("build/"):
                print(f"skipped (no {words[0]} here): {line}")
                continue
            before = files_in(tmp)
            p = subprocess.run(line, shell=True, cwd=tmp, capture_output=True, text=True, timeout=600)
            said = p.stdout + p.stderr
            if p.returncode != 0 or re.search(r"error:|\b[1-9][0-9]* (refused|failed)", said):
                failures.append(f"{line}: exit {p.returncode}: {said[-400:]}")
                continue
            made = {path for path, stamp in files_in(tmp).items() if before.get(path) != stamp}
            if not made:
                failures.append(f"{line}: wrote nothing")
            for path in sorted(made):
                if path.endswith(".mid"):
                    notes = sum(1 for t in mido.MidiFile(path).tracks for m in t if m.type == "note_on" and m.velocity)
                    if notes == 0:
                        failures.append(f"{line}: {os.path.relpath(path, tmp)} has no notes")
            print(f"ok: {line} ({len(made)} files)")

for f in failures:
    print("FAIL", f)
sys.exit(1 if failures else 0)
