#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""What an install places, against the set it should place: the two bundles
as the build made them, the Standalone app as `mirovane`, the renderer, a
compressed man page for each, the README, copyright and compressed
changelog, and nothing else.

    install_check.py --vst3 BUNDLE --lv2 BUNDLE prefix --cmake CMAKE --build DIR --scratch DIR
    install_check.py --vst3 BUNDLE --lv2 BUNDLE deb --cpack CPACK --config CPackConfig.cmake
                     --scratch DIR --version V --lv2ls LV2LS --uri URI --lintian LINTIAN

`prefix` runs `cmake --install` into a scratch prefix. `deb` builds the .deb
with CPack, reads its control fields and listing, has lintian check it (any
error fails), unpacks it into a scratch root where lilv must find the LV2
bundle, the renderer must run, the copyright file must be whole and the
changelog must name this version, then installs and removes it with dpkg
in a scratch root of its own (no root rights, nothing outside the scratch
folder touched).
"""
import argparse
import glob
import gzip
import os
import re
import shutil
import subprocess
import sys

failures = []
LICENSE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "LICENSE")


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def run(command, **kwargs):
    done = subprocess.run(command, capture_output=True, text=True, timeout=600, **kwargs)
    if done.returncode != 0:
        sys.exit("install_check: %s failed:\n%s%s" % (" ".join(command), done.stdout, done.stderr))
    return done.stdout


def expected(args, base):
    """Every file and folder under base (a prefix: "" or "usr")."""
    files = {"bin/mirovane", "bin/mirovane-render", "share/man/man1/mirovane.1.gz",
             "share/man/man1/mirovane-render.1.gz", "share/doc/mirovane/README.md",
             "share/doc/mirovane/copyright", "share/doc/mirovane/changelog.gz"}
    for bundle, into in ((args.vst3, "lib/vst3"), (args.lv2, "lib/lv2")):
        name = os.path.basename(bundle.rstrip("/"))
        for folder, _, names in os.walk(bundle):
            for n in names:
                files.add(os.path.join(into, name, os.path.relpath(os.path.join(folder, n), bundle)))
    paths = set()
    for f in files:
        path = os.path.join(base, f) if base else f
        while path:
            paths.add(path)
            path = os.path.dirname(path)
    return paths


def placed(root):
    """Every file and folder under root, relative to it."""
    paths = set()
    for folder, dirs, names in os.walk(root):
        for n in dirs + names:
            paths.add(os.path.relpath(os.path.join(folder, n), root))
    return paths


def compare(found, wanted, where):
    for p in sorted(wanted - found):
        check(False, "%s lacks %s" % (where, p))
    for p in sorted(found - wanted):
        check(False, "%s has %s, which it should not" % (where, p))


def prefix(args):
    shutil.rmtree(args.scratch, ignore_errors=True)
    run([args.cmake, "--install", args.build, "--prefix", args.scratch, "--strip"])
    found = placed(args.scratch)
    for required in ("lib/vst3/Mirovane.vst3", "lib/lv2/Mirovane.lv2", "bin/mirovane-render"):
        check(required in found, "the install places %s" % required)
    compare(found, expected(args, ""), "the install")
    print("placed in %s:" % args.scratch)
    for p in sorted(found):
        print("  " + p)


def control(deb):
    fields, last = {}, None
    for line in run(["dpkg-deb", "-f", deb]).splitlines():
        if line.startswith(" ") and last:
            fields[last] += "\n" + line
        elif ":" in line:
            last, value = line.split(":", 1)
            fields[last] = value.strip()
    return fields


def check_copyright(path):
    """The copyright file in Debian's machine-readable format, whole: every
    Files paragraph with its Copyright and License, every licence it names
    with a text, its own or a License paragraph's; Mirovane's own files under
    the AGPL whose text is LICENSE's."""
    paragraphs = []
    with open(path) as f:
        for block in f.read().strip("\n").split("\n\n"):
            fields, name = {}, None
            for line in block.split("\n"):
                if line.startswith(" ") and name:
                    fields[name].append("" if line == " ." else line[1:])
                else:
                    name, _, value = line.partition(":")
                    fields[name] = [value.strip()]
            paragraphs.append(fields)
    form = paragraphs[0].get("Format", [""])[0]
    check(form.startswith("https://www.debian.org/doc/packaging-manuals/copyright-format/"),
          "the copyright file names its format: %r" % form)
    texts = {p["License"][0]: p["License"][1:] for p in paragraphs if "License" in p and "Files" not in p}
    for p in (p for p in paragraphs if "Files" in p):
        files = " ".join(p["Files"]).strip()
        check("Copyright" in p and "License" in p, "the copyright file gives %s a Copyright and a License" % files)
        licence = p.get("License", [""])
        for name in re.split(r"\s+(?:or|and)\s+", licence[0]):
            check(name and (licence[1:] or texts.get(name)),
                  "the copyright file has the text of %r (%s)" % (name, files))
        if files == "*":
            check(licence[0] == "AGPL-3.0-or-later", "Mirovane's files are under AGPL-3.0-or-later: %r" % licence[0])
    with open(LICENSE) as f:
        check(texts.get("AGPL-3.0-or-later") == f.read().rstrip("\n").split("\n"),
              "the copyright file's AGPL-3.0-or-later is the text of LICENSE")


def deb(args):
    shutil.rmtree(args.scratch, ignore_errors=True)
    os.makedirs(args.scratch)
    run([args.cpack, "--config", args.config, "-G", "DEB", "-B", args.scratch])
    debs = glob.glob(os.path.join(args.scratch, "*.deb"))
    if len(debs) != 1:
        sys.exit("install_check: cpack made %d packages in %s" % (len(debs), args.scratch))
    package = debs[0]
    print("package:", package)

    fields = control(package)
    print("".join("%s: %s\n" % kv for kv in fields.items()))
    architecture = run(["dpkg", "--print-architecture"]).strip()
    for name, value in (("Package", "mirovane"), ("Version", args.version),
                        ("Maintainer", "Mirovane developers <mirovane@brenmoor.example>"),
                        ("Section", "sound"), ("Architecture", architecture)):
        check(fields.get(name) == value, "the control file's %s should be %r, is %r" % (name, value, fields.get(name)))
    # dpkg-shlibdeps found what the binaries link, with versions.
    depends = [d.strip().split(" ")[0] for d in fields.get("Depends", "").split(",")]
    for library in ("libc6", "libstdc++6", "libfreetype6"):
        check(library in depends, "Depends names %s: %r" % (library, fields.get("Depends")))
    check("(>=" in fields.get("Depends", ""), "Depends gives versions")
    description = fields.get("Description", "").split("\n")
    check(len(description) > 2 and description[0], "a summary and a longer description: %r" % description)

    # Debian's policy as lintian reads it: its warnings are shown, an error fails.
    if not os.access(args.lintian, os.X_OK):
        sys.exit("install_check: %s is missing: scripts/setup.sh --tests installs lintian" % args.lintian)
    linted = subprocess.run([args.lintian, package], capture_output=True, text=True, timeout=600)
    print("lintian:\n" + linted.stdout)
    if linted.returncode not in (0, 2):
        sys.exit("install_check: lintian could not check the package:\n" + linted.stderr)
    for line in linted.stdout.splitlines():
        check(not line.startswith("E: "), "lintian: " + line)

    listing = set()
    for line in run(["dpkg-deb", "-c", package]).splitlines():
        path = line.split(None, 5)[5].rstrip("/")
        path = path[2:] if path.startswith("./") else path
        if path not in ("", "."):
            listing.add(path)
    compare(listing, expected(args, "usr"), "the package")

    unpacked = os.path.join(args.scratch, "unpacked")
    run(["dpkg-deb", "-x", package, unpacked])
    compare(placed(unpacked), listing, "the unpacked package")
    env = dict(os.environ, LV2_PATH=os.path.join(unpacked, "usr/lib/lv2"))
    check(args.uri in run([args.lv2ls], env=env).split(), "lv2ls finds %s in the unpacked bundle" % args.uri)
    check_copyright(os.path.join(unpacked, "usr/share/doc/mirovane/copyright"))
    version = run([os.path.join(unpacked, "usr/bin/mirovane-render"), "--version"])
    check(version.startswith("mirovane-render " + args.version), "the unpacked renderer runs: %r" % version)
    with gzip.open(os.path.join(unpacked, "usr/share/doc/mirovane/changelog.gz"), "rt") as f:
        latest = re.match(r"mirovane \(([^)]*)\)", f.readline())
    check(latest and latest.group(1) == args.version,
          "the changelog's latest entry is for %s: %s" % (args.version, latest and latest.group(0)))

    # dpkg itself, on a database of its own: no dependency is installed there,
    # and the folders of the machine's own PATH are not the scratch root's.
    root = os.path.join(args.scratch, "root")
    admin = os.path.join(root, "var/lib/dpkg")
    for d in ("updates", "info"):
        os.makedirs(os.path.join(admin, d))
    open(os.path.join(admin, "status"), "w").close()
    dpkg = ["dpkg", "--root=" + root, "--admindir=" + admin, "--force-not-root", "--force-bad-path",
            "--force-depends", "--log=/dev/null"]

    def status():
        """What dpkg's database says of the package: gone once removed, as it has no conffiles."""
        query = subprocess.run(["dpkg-query", "--admindir=" + admin, "-W", "-f", "${db:Status-Status}", "mirovane"],
                               capture_output=True, text=True)
        return query.stdout if query.returncode == 0 else "unknown"

    def installed():
        return {p for p in placed(root) if p != "var" and not p.startswith("var/")}

    run(dpkg + ["-i", package])
    check(status() == "installed", "dpkg installs the package: %s" % status())
    compare(installed(), listing, "the root dpkg installed into")
    run(dpkg + ["-r", "mirovane"])
    check(status() == "unknown", "dpkg removes the package: %s" % status())
    check(not installed(), "dpkg leaves nothing behind: %s" % sorted(installed()))

    print("placed by the package:")
    for p in sorted(listing):
        print("  /" + p)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vst3", required=True)
    parser.add_argument("--lv2", required=True)
    modes = parser.add_subparsers(dest="mode", required=True)
    p = modes.add_parser("prefix")
    p.add_argument("--cmake", required=True)
    p.add_argument("--build", required=True)
    p.add_argument("--scratch", required=True)
    d = modes.add_parser("deb")
    for option in ("--cpack", "--config", "--scratch", "--version", "--lv2ls", "--uri", "--lintian"):
        d.add_argument(option, required=True)
    args = parser.parse_args()
    prefix(args) if args.mode == "prefix" else deb(args)
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
