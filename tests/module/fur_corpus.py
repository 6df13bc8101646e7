#!/usr/bin/env python3
"""Every corpus tune with FM or PSG parts through orvelant-cli --furnace (VGM straight,
S98 as it is); a headless Furnace loads each module and renders it without an error line,
and the module's systems are the ones its reader names. Skips (77) without the corpus or
without a built Furnace (ORV_FURNACE, or the path given).

usage: fur_corpus.py ORVELANT_CLI CORPUS_DIR [FURNACE]
"""
import glob
import os
import subprocess
import sys
import tempfile
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fur_reader  # noqa: E402

SKIP = 77


def main():
    cli, corpus = sys.argv[1], sys.argv[2]
    furnace = os.environ.get("ORV_FURNACE") or (sys.argv[3] if len(sys.argv) > 3 else "")
    if not os.path.isdir(corpus):
        print("no corpus: skipped")
        return SKIP
    if not furnace or not os.access(furnace, os.X_OK):
        print("no Furnace built (../shared/tools/build-furnace; ORV_FURNACE): skipped")
        return SKIP
    inputs = sorted(p for ext in ("s98", "vgm", "vgz") for p in glob.glob(os.path.join(corpus, "*." + ext)))
    failures, modules = [], 0
    with tempfile.TemporaryDirectory() as tmp:
        home = os.path.join(tmp, "home")
        os.makedirs(home)
        env = {**os.environ, "HOME": home}
        for src in inputs:
            out = os.path.join(tmp, os.path.basename(src).replace(".", "_"))
            r = subprocess.run([cli, "--furnace", "--opl", "-o", out, src], capture_output=True, text=True)
            if r.returncode != 0:
                continue  # refused logs (no chips, bad data) are the CLI tests' business
            for fur in sorted(glob.glob(os.path.join(out, "*.fur"))):
                modules += 1
                name = os.path.relpath(fur, tmp)
                try:
                    song = fur_reader.read_fur(fur)
                except Exception as e:  # noqa: BLE001
                    failures.append(f"{name}: our reader: {e}")
                    continue
                wav = fur[:-4] + ".wav"
                try:
                    p = subprocess.run([furnace, "-loops", "0", "-output", wav, fur], capture_output=True, text=True,
                                       env=env, timeout=300)
                except subprocess.TimeoutExpired:
                    failures.append(f"{name}: Furnace did not finish in 300 s")
                    continue
                # The headless build has no translations: its text-domain line is no error of the module's.
                errors = [line for line in (p.stdout + p.stderr).splitlines()
                          if "[ERROR]" in line and "could not bind text domain" not in line]
                if p.returncode != 0 or errors or not os.path.exists(wav):
                    failures.append(f"{name}: Furnace exit {p.returncode}: {errors[:3]}")
                    continue
                with wave.open(wav) as w:
                    seconds = w.getnframes() / w.getframerate()
                if seconds <= 0:
                    failures.append(f"{name}: Furnace rendered nothing")
                print(f"{name}: systems {[hex(s) for s in song['systems']]}, "
                      f"{len(song['instruments'])} instruments, {seconds:.1f} s")
                os.remove(wav)
    if modules == 0:
        failures.append("no module written from the corpus")
    print("\n".join(failures) if failures else f"{modules} modules load and render")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
