"""scripts/demo says what it does while it builds and converts, and ends by naming the
programs' paths and a command to try next, which runs."""
import os
import shlex
import subprocess
import sys
import tempfile

source, build = sys.argv[1], sys.argv[2]
failures = []
with tempfile.TemporaryDirectory() as tmp:
    env = dict(os.environ, BUILD=build, OUT=os.path.join(tmp, "out"))
    p = subprocess.run([os.path.join(source, "scripts/demo")], capture_output=True, text=True, env=env, timeout=1800)
    out = p.stdout
    if p.returncode != 0:
        failures.append(f"demo: exit {p.returncode}: {p.stderr[-500:]}")
    # The steps, in order, before their outputs.
    steps = ["== checking the Debian packages", "== building orvelant-cli and pellion-cli",
             "== converting examples/opna_demo.s98", "== converting examples/md_demo.vgm"]
    at = [out.find(s) for s in steps]
    if -1 in at or at != sorted(at):
        failures.append(f"demo: steps missing or out of order: {at}")
    for program in ("orvelant-cli", "pellion-cli"):
        path = os.path.join(build, "src/cli", program)
        if f"  {path} " not in out or not os.access(path, os.X_OK):
            failures.append(f"demo: does not name {path}")
    tail = out.split("Try next:\n")
    if len(tail) != 2 or not tail[1].strip():
        failures.append("demo: no command to try next")
    else:
        # The suggested command runs (its outputs into the test's folder).
        args = [os.path.join(tmp, "next") if a == "midi/" else a for a in shlex.split(tail[1].strip().splitlines()[0])]
        r = subprocess.run(args, capture_output=True, text=True, cwd=source)
        if r.returncode != 0 or "[Done]" not in r.stdout:
            failures.append(f"demo: the next command failed: {r.returncode} {r.stdout} {r.stderr}")
    for mid in ("opna_demo.mid", "md_demo.mid"):
        if not os.path.exists(os.path.join(tmp, "out", mid)):
            failures.append(f"demo: no {mid}")
print("\n".join(failures) if failures else "the demo says what it does and what to try next")
sys.exit(1 if failures else 0)
