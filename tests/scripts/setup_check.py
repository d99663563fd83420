#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""What scripts/setup.sh has apt-get install on a machine with nothing
installed yet: scripts/run.sh's set-up (no option) none of the tests' or the
benchmarks' packages, each option everything run.sh's set-up installs and its
own on top, each package once; and once they are all in, nothing.

    setup_check.py SETUP_SH

The script runs as a copy beside a JUCE tree marked complete, with apt-get,
dpkg-query and sudo replaced by stand-ins that keep a list of what is
installed: the machine's own packages are neither read nor touched.
"""
import os
import shutil
import subprocess
import sys
import tempfile

# Only the tests or the benchmarks use these: Ardour, valgrind and the
# 142 MB sound font above all.
NOT_FOR_RUN = {"ardour", "gdb", "valgrind", "fluid-soundfont-gm", "lintian", "libgtest-dev", "clang", "xvfb",
               "lilv-utils", "libsoundtouch-dev", "libbenchmark-dev", "espeak-ng", "sox", "fluidsynth", "jalv",
               "jackd2"}
# What each option must bring, beside run.sh's packages.
OWN = {
    "--tests": {"ardour", "gdb", "valgrind", "lintian", "libgtest-dev", "clang", "xvfb", "xauth", "lilv-utils",
                "sordi", "lv2-dev", "libsoundtouch-dev", "librubberband-dev", "libaubio-dev", "sox", "jalv", "jackd2"},
    "--bench": {"fluid-soundfont-gm", "fluidsynth", "sox", "espeak-ng", "imagemagick", "libbenchmark-dev",
                "libsoundtouch-dev", "librubberband-dev", "libaubio-dev"},
    "--screenshots": {"xvfb", "xauth", "xdotool", "imagemagick"},
}

STUBS = {
    "dpkg-query": """#!/bin/sh
# dpkg-query -W -f='${Status}' PACKAGE
for last; do :; done
grep -qxF "$last" "$STATE/installed" && printf 'install ok installed'
""",
    "apt-get": """#!/bin/sh
echo "$*" >> "$STATE/apt-get.log"
[ "$1" = install ] || exit 0
for p; do case "$p" in install|-*) ;; *) echo "$p" >> "$STATE/installed" ;; esac; done
""",
    "sudo": """#!/bin/sh
exec "$@"
""",
}

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


class Machine:
    def __init__(self, folder, setup):
        self.state = os.path.join(folder, "state")
        self.root = os.path.join(folder, "root")
        stubs = os.path.join(folder, "bin")
        for d in (self.state, os.path.join(self.root, "scripts"), os.path.join(self.root, "third_party", "juce"),
                  os.path.join(self.root, "patches"), stubs):
            os.makedirs(d)
        shutil.copy(setup, os.path.join(self.root, "scripts", "setup.sh"))
        with open(os.path.join(self.root, "third_party", "juce", ".mirovane-complete"), "w") as f:
            f.write("8.0.0\n")
        for name, text in STUBS.items():
            path = os.path.join(stubs, name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)
        self.env = dict(os.environ, STATE=self.state, PATH=stubs + os.pathsep + os.environ["PATH"])
        self.forget()

    def forget(self):
        """A machine again with nothing installed."""
        open(os.path.join(self.state, "installed"), "w").close()

    def setup(self, *options):
        """setup.sh's exit status, and the packages apt-get was asked to
        install in this run, in order (one list a call)."""
        open(os.path.join(self.state, "apt-get.log"), "w").close()
        done = subprocess.run(["bash", os.path.join(self.root, "scripts", "setup.sh"), *options], env=self.env,
                              capture_output=True, text=True)
        print("setup.sh %s: exit %d\n%s%s" % (" ".join(options), done.returncode, done.stdout, done.stderr))
        with open(os.path.join(self.state, "apt-get.log")) as f:
            installs = [line.split()[1:] for line in f if line.startswith("install ")]
        return done.returncode, [[p for p in call if not p.startswith("-")] for call in installs]


def main():
    with tempfile.TemporaryDirectory(prefix="mirovane-setup-") as folder:
        machine = Machine(folder, sys.argv[1])

        status, installs = machine.setup()
        check(status == 0 and len(installs) == 1, "run.sh's set-up installs in one apt-get call")
        run = set(installs[0]) if installs else set()
        check(run and not run & NOT_FOR_RUN, "run.sh's set-up installs none of %s" % sorted(run & NOT_FOR_RUN))

        every = list(OWN)
        for option in every:
            machine.forget()
            status, installs = machine.setup(option)
            got = set(installs[0]) if status == 0 and installs else set()
            check(run <= got, "%s installs run.sh's packages too, lacks %s" % (option, sorted(run - got)))
            check(OWN[option] <= got,
                  "%s installs its own packages, lacks %s" % (option, sorted(OWN[option] - got)))
            if option != "--tests":
                check("ardour" not in got and "valgrind" not in got,
                      "%s installs neither Ardour nor valgrind" % option)

        machine.forget()
        status, installs = machine.setup(*every)
        asked = installs[0] if status == 0 and installs else []
        check(asked and len(asked) == len(set(asked)),
              "every option at once asks for each package once: %s" % asked)
        for options in ([], *([option] for option in every), every):
            status, installs = machine.setup(*options)
            check(status == 0 and not installs, "a second %s run installs nothing: %s" % (options, installs))

        machine.forget()
        status, installs = machine.setup("--test")
        check(status != 0 and not installs, "an unknown option stops before installing")

    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
