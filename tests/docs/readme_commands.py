#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""The README's commands, run as a user would type them.

Every ```sh block in the README carries a comment on the line above it,
which GitHub does not show:

    <!-- runs -->                          run it; it must exit 0
    <!-- runs; makes: out.wav plot.png -->  ... and leave these, new or rewritten, not empty
    <!-- runs; removes: ~/.lv2/X.lv2 -->    ... and leave these gone
    <!-- not run: why -->                   never run (it needs root, a sound card, a DAW, ...)

A ```sh block without one fails the check, so no example goes unchecked by
oversight, and so does a block that draws a warning from the renderer: an
example shows a command as it should be given. The blocks marked to run run
in the README's order, each in its own `bash -e -o pipefail`, in one
scratch folder that stands for the source folder (`build` there is this
build) with a scratch HOME, so nothing of the real home is read or changed.
The folder starts as `scripts/run.sh` leaves the source folder for the
README: `demo/` holds the demo's melody and MIDI files, made by
`scripts/demo_material.py`; every other input the README makes itself. The
build's renderer is on PATH, LV2_PATH holds the build's LV2 bundle, and
`play` sounds on ALSA's null device.

    readme_commands.py --readme README.md --build BUILD_DIR --scratch DIR
"""
import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "scripts")
WARNING = "mirovane-render: warning:"

MARKER = re.compile(r"^<!--\s*(runs\b.*?|not run:.*?)\s*-->\s*$")
FENCE = re.compile(r"^```\s*(\S*)\s*$")


class Block:
    def __init__(self, line, marker, code):
        self.line = line  # the fence's line in the README, from 1
        self.marker = marker
        self.code = code
        self.runs = marker is not None and marker.startswith("runs")
        self.makes, self.removes = [], []
        if self.runs:
            for clause in marker.split(";")[1:]:
                name, _, paths = clause.partition(":")
                name = name.strip()
                if name not in ("makes", "removes") or not paths.strip():
                    raise SystemExit("README.md:%d: %r is neither 'makes: PATHS' nor 'removes: PATHS'"
                                     % (line - 1, clause.strip()))
                getattr(self, name).extend(shlex.split(paths))

    def title(self):
        first = next((l for l in self.code.splitlines() if l.strip() and not l.startswith("#")), "")
        return first if len(first) <= 90 else first[:87] + "..."


def blocks(readme):
    """Every fenced ```sh block, with the marker on the line above it."""
    found, lines = [], readme.splitlines()
    i = 0
    while i < len(lines):
        fence = FENCE.match(lines[i])
        if not fence:
            i += 1
            continue
        start, language = i, fence.group(1)
        i += 1
        while i < len(lines) and not FENCE.match(lines[i]):
            i += 1
        if language == "sh":
            above = MARKER.match(lines[start - 1]) if start > 0 else None
            found.append(Block(start + 1, above.group(1) if above else None, "\n".join(lines[start + 1:i]) + "\n"))
        i += 1
    return found


def artefact(build, name):
    with open(os.path.join(build, "artefacts.sh")) as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            if key == name:
                return value.strip("'")
    raise SystemExit("readme_commands: %s/artefacts.sh names no %s" % (build, name))


def stamp(path):
    try:
        s = os.stat(path)
        return (s.st_mtime_ns, s.st_ino, s.st_size)
    except FileNotFoundError:
        return None


def size(path):
    if os.path.isdir(path) and not os.path.islink(path):
        return sum(os.path.getsize(os.path.join(d, n)) for d, _, names in os.walk(path) for n in names)
    return os.path.getsize(path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--readme", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--scratch", required=True)
    args = parser.parse_args()
    build = os.path.abspath(args.build)

    with open(args.readme, encoding="utf-8") as f:
        found = blocks(f.read())
    unmarked = [b for b in found if b.marker is None]
    for b in unmarked:
        print("FAIL README.md:%d: a ```sh block with neither <!-- runs --> nor <!-- not run: why --> above it: %s"
              % (b.line, b.title()))
    torun = [b for b in found if b.runs]
    if not torun:
        print("FAIL README.md: no block is marked <!-- runs -->")

    for tool in ("sox", "play"):
        if shutil.which(tool) is None:
            sys.exit("readme_commands: the README's examples use %s, which is not installed (Debian's sox)" % tool)

    scratch = os.path.abspath(args.scratch)
    shutil.rmtree(scratch, ignore_errors=True)
    home, work = os.path.join(scratch, "home"), os.path.join(scratch, "work")
    os.makedirs(home)
    os.makedirs(work)
    os.symlink(build, os.path.join(work, "build"))
    os.makedirs(os.path.join(work, "demo"))
    subprocess.run([sys.executable, os.path.join(SCRIPTS, "demo_material.py"), os.path.join(work, "demo")], check=True)

    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_") and k not in ("LV2_PATH", "AUDIODRIVER")}
    env.update(HOME=home, PATH=os.path.join(build, "render") + os.pathsep + os.environ.get("PATH", ""),
               LV2_PATH=os.path.dirname(artefact(build, "lv2_bundle").rstrip("/")), AUDIODEV="null",
               PAGER="cat", MANPAGER="cat")

    def where(path):
        path = os.path.join(home, path[2:]) if path.startswith("~/") else path
        return os.path.join(work, path)

    passed, failed = 0, len(unmarked) + (0 if torun else 1)
    for b in torun:
        before = {p: stamp(where(p)) for p in b.makes}
        try:
            done = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", b.code], cwd=work, env=env,
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300)
            problems = [] if done.returncode == 0 else ["exit status %d" % done.returncode]
            output = done.stdout + done.stderr
            problems += ["the renderer warned: " + line.strip() for line in output.splitlines() if WARNING in line]
        except subprocess.TimeoutExpired as timeout:
            problems, output = ["still running after %d s" % timeout.timeout], ""
        for p in b.makes:
            now = stamp(where(p))
            if now is None:
                problems.append("made no %s" % p)
            elif now == before[p]:
                problems.append("left %s as it was" % p)
            elif size(where(p)) == 0:
                problems.append("made %s empty" % p)
        for p in b.removes:
            if os.path.lexists(where(p)):
                problems.append("left %s in place" % p)
        if problems:
            failed += 1
            print("FAIL README.md:%d: %s" % (b.line, "; ".join(problems)))
            print("  " + b.code.rstrip().replace("\n", "\n  "))
            if output.strip():
                print("  output:\n    " + output.rstrip().replace("\n", "\n    "))
        else:
            passed += 1
            print("ok   README.md:%d: %s" % (b.line, b.title()))
    skipped = [b for b in found if b.marker and not b.runs]
    for b in skipped:
        print("--   README.md:%d: %s (%s)" % (b.line, b.title(), b.marker))
    print("%d passed, %d failed" % (passed, failed))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
