#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Mirovane in Debian's Ardour 7, headless.

Sessions with a tone region on a mono track (strict I/O on and off) and on a
stereo track through the freshly built bundle are rendered with
ardour7-export and the voice's pitch is measured; one session, loaded and
saved again by Ardour, must render bit for bit the same, or the same moved
by Ardour's own shift of a few samples. With Latency on "Aligned", Ardour
compensates what the plug-in reports and the unison voice lies on the
input's timing. In one more, the Pitch parameter's automation steps from
"+12" to "+7" halfway through, and the voice must follow at that time. On a
stereo track in "Mono", three voices sit where their pans put them: left,
centre and right. And a factory preset picked from Ardour's preset list, of
the VST3 and of the LV2, leaves the plug-in holding that preset's state; a
setting changed while the plug-in is deactivated is in the saved session, of
both formats.

    ardour_test.py --bundle Mirovane.vst3 --lv2-bundle Mirovane.lv2 --lua ardour7-lua \
                   --export ardour7-export --scanner ardour-vst3-scanner --gdb gdb \
                   --time-limit SECONDS [--busy]

The time limit is the one CTest gives the test: retries of Ardour's own
faults stop in time for the test to fail with its own report. With --busy
the test keeps every core busy with a spinning process of its own
throughout, as a second build would: Ardour's faults come mostly then.
"""

import argparse
import base64
import cmath
import collections
import contextlib
import ctypes
import glob
import math
import os
import re
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

RATE = 44100
SECONDS = 2
TICKS_PER_SAMPLE = 282240000 // RATE  # Ardour 7 keeps session times in superclock ticks
MOST_LATENCY = RATE * 25 // 1000  # the voice's, in samples

# Ardour 7.3's own faults are retried, each on evidence that it is Ardour's:
# a hang when the threads' backtraces show its export deadlock and none
# shows the plug-in at work; a crash once a run's work is done (the render
# written whole, the script's session saved), an abort only with glibc's
# heap-corruption message, and only when the core's backtraces show no
# thread in the plug-in and the crashing thread in no code gdb cannot place.
# Anything else fails at once with the backtraces: that is the plug-in's to
# answer for. So does a fault met on every attempt. A render of two seconds
# takes about two.
TRIES = 3
CRASHES = {signal.SIGABRT: "SIGABRT", signal.SIGSEGV: "SIGSEGV"}
HEAP_CORRUPTION = re.compile(r"double free or corruption|\b(?:free|malloc|realloc|munmap_chunk)\(\): |corrupted ")
EXPORT_TIMEOUT = 30
TOOL_TIMEOUT = 60  # a scan, or sessions made or saved in Lua
GDB_TIMEOUT = 60  # gdb reading a hung process or a core, on a busy machine
# Kept back from the test's time limit for the backtraces of a last hung
# try, the measurements after the last run and the report.
RESERVE = GDB_TIMEOUT + 20

HERE = os.path.dirname(os.path.abspath(__file__))

# Saved states: Blend, Detune, Pitch, Key, Transient, MonoStereo, Detect,
# Function. Blend 100% gives the voice alone; Pitch entry 18 of 0..30 is
# "+12", entry 13 is "+7"; MonoStereo 1 is "Stereo".
OCTAVE = "1.000,0.500,0.600,0.000,1.000,0.000,0.000,0.000"
FIFTH = "1.000,0.500,0.433,0.000,1.000,0.000,0.000,0.000"
OCTAVE_STEREO = "1.000,0.500,0.600,0.000,1.000,1.000,0.000,0.000"
UNISON = "1.000,0.500,0.200,0.000,1.000,0.000,0.000,0.000"  # Pitch entry 6, "0"
PITCH_LAST_ENTRY = 30  # a Pitch entry's normalised value is entry / 30

# The fields after the eighth that put Latency on "Aligned": the voice, the
# further voices at their defaults, then Latency.
ALIGNED = ",0.000,0.000,0.000,0.000,0.940,0.940,0.940,0.940,0.500,0.500,0.500,0.500,1.000"

# name, track channels, strict I/O, state, tone per input channel (Hz),
# expected voice per master channel (Hz).
CASES = [
    ("mono-strict-octave", 1, True, OCTAVE, [220.0], [440.0, 440.0]),
    ("mono-strict-fifth", 1, True, FIFTH, [220.0], [330.0, 330.0]),
    ("mono-loose-octave", 1, False, OCTAVE, [220.0], [440.0, 440.0]),
    ("stereo-strict-octave", 2, True, OCTAVE_STEREO, [220.0, 330.0], [440.0, 660.0]),
    ("stereo-strict-octave-aligned", 2, True, OCTAVE_STEREO + ALIGNED, [220.0, 330.0], [440.0, 660.0]),
]
RELOADED_CASE = "stereo-strict-octave-aligned"
# Ardour now and then moves a whole render by a few samples, with or without
# a plug-in (its latency sums step by 8 or 16 samples from one export to the
# next): a reloaded render that differs is taken for the first one moved only
# when it lines up with it at an offset of at most this many samples...
MOST_SHIFT = 32
# ...and differs from it there by at most this much against the voice, from
# the half second the voice takes to settle to a latency's length before the
# end, where the voice meets the end of the input. The input too meets the
# plug-in's blocks moved, and its analysis comes out a little different:
# -57 to -73 dB on a busy machine.
SHIFTED_DIFFERENCE_DB = -50.0

# A stereo track in "Mono": Exact voices at +4 in the centre, +7 hard left
# (Interval 2 entry 14 of 0..31, Pan 2 at 0) and +12 hard right (entry 19,
# Pan 3 at 1), the rest of the further voices' settings at their defaults.
PLACED = ("stereo-mono-three-voices", 2, True,
          "1.000,0.500,0.333,0.000,1.000,0.000,0.000,0.000,0.500,0.452,0.613,0.000,"
          "0.940,0.940,0.940,0.940,0.500,0.000,1.000,0.500", [220.0, 220.0])
# Each voice's frequency and where it sits: "left", "centre" or "right".
PLACED_VOICES = [(277.18, "centre"), (329.63, "left"), (440.0, "right")]
# A voice on one side only is this much weaker on the other; one in the
# centre is within this of even.
SIDE_DB = 25.0
CENTRE_DB = 1.0

# Pitch automation on a mono track over a state whose Pitch is "0", so the
# voice comes from the automation from the first block on: name, track
# channels, strict I/O, state, tone (Hz), and the list's (sample, entry) points.
STEP = RATE
AUTOMATED = ("mono-strict-automated", 1, True, UNISON, [220.0], [(0, 18), (STEP, 13)])
STEP_VOICES = (440.0, 330.0)
# Ardour hands the change to the plug-in with the export block it falls in or
# with the next, and the plug-in takes a block's changes at its start: up to
# one block early or late, and then the voice's latency of up to 25 ms.
EXPORT_BLOCK = 1024
STEP_EARLIEST = STEP - EXPORT_BLOCK
STEP_LATEST = STEP + EXPORT_BLOCK + MOST_LATENCY

# Latency "Aligned" with the natural voice at unison, the voice alone: Ardour
# takes the reported latency off, so the exported voice lies on the input's
# timing (a sung line gliding up, whose correlation has one peak), within a
# millisecond.
TIMED = ("mono-strict-aligned-unison", 1, True,
         "1.000,0.500,0.200,0.000,1.000,0.000,0.000,0.000,1.000,0.000,0.000,0.000,"
         "0.940,0.940,0.940,0.940,0.500,0.500,0.500,0.500,1.000", ["glide"])
TIMING_TOLERANCE = RATE // 1000

# A factory preset and the state it sets: four Natural voices in
# "Keyboard-Force Mode", each at -3 dB, spread across the field.
PRESET = ("Keyboard Choir", "0.700,0.500,0.200,0.000,1.000,0.000,0.000,1.000,1.000,0.226,0.226,0.226,"
                            "0.910,0.910,0.910,0.910,0.350,0.650,0.150,0.850")

CENTS_TOLERANCE = 5.0
# Below this RMS the voice is missing (a mono voice panned to the centre of
# the stereo master gives about 0.14).
MIN_RMS = 0.02


# Pitch "+9", set while the plug-in is deactivated.
RELEASED_STATE = "0.500,0.500,0.500,0.000,1.000,0.000,0.000,0.000"


def fail(message):
    print("ardour: " + message, file=sys.stderr)
    sys.exit(1)


# -- Signals and files --------------------------------------------------------

def harmonic_tone(freq, n, amp=0.5, partials=4):
    """Partials k = 1..partials at 1/k, scaled so the peak never exceeds amp."""
    total = sum(1.0 / k for k in range(1, partials + 1))
    return [sum(amp / (k * total) * math.sin(2.0 * math.pi * k * freq * i / RATE + 0.3 * k)
                for k in range(1, partials + 1)) for i in range(n)]


def glide(n, amp=0.5):
    """Six partials gliding from 150 Hz up by 2.2 times over n samples."""
    out, phase = [], 0.0
    for i in range(n):
        phase += 2.0 * math.pi * 150.0 * 2.2 ** (i / n) / RATE
        out.append(sum(amp / (2.45 * k) * math.sin(k * phase + 0.4 * k) for k in range(1, 7)))
    return out


def write_float_wav(path, samples):
    data = struct.pack("<%df" % len(samples), *samples)
    fmt = struct.pack("<HHIIHH", 3, 1, RATE, RATE * 4, 4, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def read_float_wav(path):
    """The channels of a 32-bit float WAV, and its raw sample bytes."""
    with open(path, "rb") as f:
        riff = f.read()
    if riff[:4] != b"RIFF" or riff[8:12] != b"WAVE":
        fail(path + " is not a WAV file")
    at, channels, bits, fmt_tag, data = 12, 0, 0, 0, None
    while at + 8 <= len(riff):
        cid, size = riff[at:at + 4], struct.unpack_from("<I", riff, at + 4)[0]
        body = riff[at + 8:at + 8 + size]
        if cid == b"fmt ":
            fmt_tag, channels = struct.unpack_from("<HH", body)
            bits = struct.unpack_from("<H", body, 14)[0]
            if fmt_tag == 0xFFFE:  # extensible: the format is the sub-format GUID's first two bytes
                fmt_tag = struct.unpack_from("<H", body, 24)[0]
        elif cid == b"data":
            data = body
        at += 8 + size + (size & 1)
    if fmt_tag != 3 or bits != 32 or data is None or channels < 1:
        fail(path + " is not 32-bit float audio")
    frames = struct.unpack("<%df" % (len(data) // 4), data)
    return [list(frames[c::channels]) for c in range(channels)], data


# -- Measurement ----------------------------------------------------------------

def fft(x):
    """In-place iterative radix-2 FFT of a list of complex numbers."""
    n = len(x)
    j = 0
    for i in range(1, n):
        bit = n >> 1
        while j & bit:
            j ^= bit
            bit >>= 1
        j |= bit
        if i < j:
            x[i], x[j] = x[j], x[i]
    size = 2
    while size <= n:
        step = cmath.exp(-2j * math.pi / size)
        half = size // 2
        for start in range(0, n, size):
            w = 1.0
            for k in range(start, start + half):
                t = w * x[k + half]
                x[k + half] = x[k] - t
                x[k] = x[k] + t
                w *= step
        size *= 2
    return x


def rms(x):
    return math.sqrt(sum(v * v for v in x) / len(x))


def peak_frequency(x):
    """The strongest spectral peak above 50 Hz, Hann-windowed, refined by a
    parabola through the log magnitudes of the three bins around it."""
    n = len(x)
    spectrum = fft([v * (0.5 - 0.5 * math.cos(2.0 * math.pi * i / n)) for i, v in enumerate(x)])
    mags = [abs(c) for c in spectrum[:n // 2]]
    lowest = int(50.0 * n / RATE)
    k = max(range(lowest, len(mags) - 1), key=mags.__getitem__)
    a, b, c = (math.log(max(m, 1e-30)) for m in mags[k - 1:k + 2])
    offset = 0.5 * (a - c) / (a - 2.0 * b + c) if a - 2.0 * b + c != 0.0 else 0.0
    return (k + offset) * RATE / n


def cents(f, reference):
    return 1200.0 * math.log2(f / reference)


# -- Ardour ----------------------------------------------------------------------

def crash_signal(code):
    """The signal of an abort or a segfault that ended a run (-signal from
    Python, 128 + signal from a shell), or None."""
    return next((sig for sig in CRASHES if code in (-sig, 128 + sig)), None)


def script_progress(output):
    """Whether a Lua script here had saved its last session when it ended,
    and where it was, from the lines it prints."""
    marks = [line.split(": ", 1)[1] for line in output.splitlines() if line.startswith("mirovane: ")]
    if marks and marks[-1].startswith("saved "):
        return True, "after it had %s, as the session was torn down" % marks[-1]
    return False, "while %s" % marks[-1] if marks else "before it had saved a session"


def export_progress(out):
    """Whether an export had written its render whole, and where it was. The
    samples on disk are counted: the header's sizes may be put right only as
    the file is closed."""
    riff = b""
    if os.path.exists(out):
        with open(out, "rb") as f:
            riff = f.read()
    fmt, data = riff.find(b"fmt "), riff.find(b"data")
    if fmt >= 0 and data >= 0:
        frame = 4 * struct.unpack_from("<H", riff, fmt + 10)[0]
        if len(riff) - (data + 8) >= SECONDS * RATE * frame:
            return True, "after it had written the render whole, as the session was torn down"
    return False, "before it had written the render whole, with the plug-in loaded"


@contextlib.contextmanager
def spinning(count):
    """count processes spinning, a core's worth of work each, while the
    block runs; stopped however it ends."""
    spinners = [subprocess.Popen([sys.executable, "-c", "while True: pass"], preexec_fn=child_setup)
                for _ in range(count)]
    if spinners:
        print("ardour: %d spinning processes keep the machine busy" % count)
    try:
        yield
    finally:
        for spinner in spinners:
            spinner.kill()
            spinner.wait()


# prctl's: the signal a child gets when its parent ends, and who may trace it.
PR_SET_PDEATHSIG = 1
PR_SET_PTRACER, PR_SET_PTRACER_ANY = 0x59616D61, ctypes.c_ulong(-1)


def child_setup():
    """Run in each child the test starts, before it starts: the child dies
    with the test however the test ends, gdb may attach to it where Yama
    lets a process trace only its descendants (gdb is a sibling), and a
    crash leaves a core in its working folder."""
    libc = ctypes.CDLL(None)
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    libc.prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY)
    hard = resource.getrlimit(resource.RLIMIT_CORE)[1]
    resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))


class Backtraces:
    """Every thread's backtrace, from gdb, of a hung process or of a crashed
    one's core: per thread its gdb number and its frames, innermost first,
    each an address and gdb's text for it ("function (args) at place")."""

    THREAD = re.compile(r"Thread (\d+) \(")
    FRAME = re.compile(r"#\d+\s+0x([0-9a-f]+) in (.*)")
    LIBRARY = re.compile(r"0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(?:Yes|No)(?: \(\*\))?\s+(/.*)")
    CURRENT = re.compile(r"\[Current thread is (\d+) ")

    def __init__(self, text):
        self.text = text
        self.libraries = []
        self.threads = {}
        frames = None
        for line in self.text.splitlines():
            library, thread, frame = (pattern.match(line) for pattern in (self.LIBRARY, self.THREAD, self.FRAME))
            if library:
                self.libraries.append((int(library.group(1), 16), int(library.group(2), 16), library.group(3)))
            elif thread:
                frames = self.threads.setdefault(int(thread.group(1)), [])
            elif frame and frames is not None:
                frames.append((int(frame.group(1), 16), frame.group(2)))
        # In a core, the thread that took the signal: gdb makes it current,
        # and names it only when there are others.
        current = self.CURRENT.search(self.text)
        self.crashed = self.threads.get(int(current.group(1)) if current else 1, [])

    @classmethod
    def of(cls, debugger, target):
        # Every frame with its address, which places it in a library whatever
        # debugging information the library has.
        return cls(gdb(debugger, [*target, "-ex", "set print frame-info location-and-address",
                                  "-ex", "info sharedlibrary", "-ex", "thread apply all bt"]))

    @classmethod
    def of_process(cls, debugger, pid):
        return cls.of(debugger, ["-p", str(pid)])

    @classmethod
    def of_core(cls, debugger, core):
        """A core's, read with the program it came from, which gdb names
        first (the tools are scripts that exec their programs)."""
        program = re.search(r"Core was generated by `(\S+)", gdb(debugger, ["-c", core]))
        return cls.of(debugger, ([program.group(1)] if program else []) + ["-c", core])

    def library(self, address):
        """The path of the library address lies in, or ""."""
        return next((path for start, end, path in self.libraries if start <= address < end), "")

    def waiting(self, frames):
        return all(any(name in self.library(address) for name in WAITING_LIBRARIES) for address, _ in frames)

    def waits_in(self, frames, library, calls):
        """Whether a thread's innermost calls in a library are calls (each a
        name's start), with nothing below them but waits."""
        inside = [i for i, (address, _) in enumerate(frames) if library in self.library(address)]
        return (len(inside) >= len(calls) and self.waiting(frames[:inside[0]])
                and all(frames[i][1].startswith(call) for i, call in zip(inside, calls)))

    def in_plugin(self, frames, bundles):
        """Whether a thread is in the plug-in's code or in a call it made (a
        frame lies in a library in one of the bundles), other than the
        framework's message thread idling."""
        for bundle in bundles:
            library = bundle + os.sep
            if any(self.library(address).startswith(library) for address, _ in frames):
                return not self.waits_in(frames, library, PLUGIN_IDLE)
        return False

    def crash_site(self):
        """The crashing thread's innermost function outside the C library."""
        return next((text.split(" (")[0] for address, text in self.crashed
                     if "/libc.so" not in self.library(address)), "an unknown place")

    def report(self):
        """The backtraces as gdb printed them."""
        at = self.text.find("\nThread ")
        return self.text[at + 1:] if at >= 0 else self.text


def gdb(debugger, args):
    """The output of gdb (the debugger's path) for args in batch mode, the
    user's and the network's settings left out."""
    try:
        return subprocess.run([debugger, "-nx", "-batch", "-iex", "set debuginfod enabled off", *args],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True, errors="replace", timeout=GDB_TIMEOUT).stdout
    except subprocess.TimeoutExpired:
        return "gdb took more than %d s" % GDB_TIMEOUT


# Ardour's export deadlock, as every hang of it shows it, each thread by its
# calls in libardour, innermost first: the main thread, starting the export
# with the engine's process lock held, waits for the butler; the butler, in
# its transport work, waits in GLib for that lock.
EXPORT_WAITS_FOR_BUTLER = ("ARDOUR::Butler::wait_until_finished(", "ARDOUR::Session::start_audio_export(")
BUTLER_WAITS_FOR_LOCK = ("ARDOUR::Session::butler_transport_work(", "ARDOUR::Butler::thread_work(")
ARDOUR_LIBRARY = "/libardour.so"
# A thread below these libraries' frames only waits: the deadlock's threads
# wait in GLib's locks and conditions, the framework's message thread in the
# plug-in sleeps between two looks at its queue.
WAITING_LIBRARIES = ("/libglib-2.0.so", "/libc.so")
PLUGIN_IDLE = ("juce::Thread::sleep(", "juce::detail::MessageThread::run(")


def hang_cause(backtraces, bundles):
    """The hang's cause, "Ardour's export deadlock", when the backtraces show
    it and none shows the plug-in at work, else None; and what they show."""
    threads = backtraces.threads.values()
    if not threads:
        return None, "gdb gave no backtraces (yama/ptrace_scope: %s)" % kernel_setting("yama/ptrace_scope")
    busy = [number for number, frames in backtraces.threads.items() if backtraces.in_plugin(frames, bundles)]
    if busy:
        return None, "thread(s) %s in the plug-in's code or a call it made" % ", ".join(map(str, busy))
    if not any(backtraces.waits_in(frames, ARDOUR_LIBRARY, EXPORT_WAITS_FOR_BUTLER) for frames in threads):
        return None, "no thread starting the export waits for the butler"
    if not any(backtraces.waits_in(frames, ARDOUR_LIBRARY, BUTLER_WAITS_FOR_LOCK) for frames in threads):
        return None, "the butler waits for no lock in its transport work"
    return ("Ardour's export deadlock", "the export's start waits for the butler, the butler for the process lock, "
            "and no thread is in the plug-in")


def crash_not_ardours(backtraces, bundles):
    """Why a crash, from its core's backtraces, is not Ardour's own, or None."""
    if not backtraces.crashed:
        return "gdb found no crashing thread in the core"
    busy = [number for number, frames in backtraces.threads.items() if backtraces.in_plugin(frames, bundles)]
    if busy:
        return "thread(s) %s were in the plug-in's code or a call it made" % ", ".join(map(str, busy))
    if any(text.startswith("?? ") for _, text in backtraces.crashed):
        return "the crashing thread ran code gdb cannot place (the plug-in's, unloaded?)"
    return None


def kernel_setting(name):
    """A setting from /proc/sys/kernel, or "absent"."""
    try:
        with open("/proc/sys/kernel/" + name) as f:
            return f.read().strip()
    except OSError:
        return "absent"


class Ardour:
    """Ardour's command-line tools in a private home, with the VST3 bundle
    installed into its ~/.vst3 and scanned, and the LV2 bundle into its ~/.lv2;
    every run ends by the deadline (a time.monotonic() value). faults holds
    each retried fault as (tool, what befell it, why it is Ardour's, the
    run and attempt)."""

    def __init__(self, args, root, deadline):
        self.args = args
        self.deadline = deadline
        self.faults = []
        # Each try runs in a folder of its own, where a crash leaves its core.
        self.runs = os.path.join(root, "runs")
        home = os.path.join(root, "home")
        # glibc writes its heap-corruption message to stderr, not the terminal.
        self.env = dict(os.environ, HOME=home, LIBC_FATAL_STDERR_="1",
                        XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_CACHE_HOME=os.path.join(home, ".cache"),
                        XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                        XDG_STATE_HOME=os.path.join(home, ".local", "state"))
        # Where Ardour loads the bundles from: frames in their libraries are
        # the plug-in's.
        self.bundles = installed, lv2 = (os.path.join(home, ".vst3", "Mirovane.vst3"),
                                         os.path.join(home, ".lv2", "Mirovane.lv2"))
        shutil.copytree(args.lv2_bundle, lv2)
        shutil.copytree(args.bundle, installed)
        # Ardour trusts its scan cache only when the module is strictly older,
        # in whole seconds, than the cache file written by the scan.
        past = time.time() - 10.0
        for folder, _, files in os.walk(installed):
            for name in files:
                os.utime(os.path.join(folder, name), (past, past))
        scan = self.run("scan", "scan", [args.scanner, "-v", installed], TOOL_TIMEOUT,
                        env=dict(self.env, LD_LIBRARY_PATH=os.path.dirname(args.scanner)))
        if "Found Plugin: Mirovane" not in scan:
            fail("Ardour's VST3 scanner did not find Mirovane in " + installed)

    def run(self, tool, what, command, timeout, env=None, before_each_try=None, progress=None):
        """Runs one of Ardour's tools (tool names the kind: "export",
        "script", "scan") and returns its output, with Ardour's own faults
        retried. progress(output) tells whether the run's work was done when
        it ended, and where it was; without it a crash is never taken for
        Ardour's."""
        progress = progress or (lambda _: (False, "while it ran"))
        faults = []

        def give_up(why, attempts, backtraces=None):
            fail("%s failed: %s; %d attempt(s) made%s%s"
                 % (what, why, attempts, "".join("\n  " + fault for fault in faults),
                    "\n" + backtraces.report() if backtraces else ""))

        for attempt in range(1, TRIES + 1):
            left = self.deadline - time.monotonic()
            if left <= 0:
                give_up("the test's time ran out before attempt %d" % attempt, attempt - 1)
            if before_each_try:
                before_each_try()
            shutil.rmtree(self.runs, ignore_errors=True)
            os.makedirs(self.runs)
            started = time.monotonic()
            process = subprocess.Popen(command, cwd=self.runs, env=env or self.env, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                       errors="replace", preexec_fn=child_setup)
            try:
                output = process.communicate(timeout=min(timeout, left))[0]
            except subprocess.TimeoutExpired:
                backtraces = Backtraces.of_process(self.args.gdb, process.pid)
                process.kill()
                where = progress(process.communicate()[0])[1]
                if left < timeout:
                    give_up("the test's time ran out during attempt %d, %s" % (attempt, where), attempt, backtraces)
                cause, seen = hang_cause(backtraces, self.bundles)
                if cause is None:
                    fail("%s hung on attempt %d, %s, and it is not retried: %s\n%s"
                         % (what, attempt, where, seen, backtraces.report()))
                faults.append("attempt %d hung for %d s %s: %s" % (attempt, timeout, where, seen))
                print("ardour: %s: %s" % (what, faults[-1]))
                self.faults.append((tool, "hung", cause, "%s, %s" % (what, faults[-1])))
                continue
            if process.returncode == 0:
                print("ardour: %s took %.1f s" % (what, time.monotonic() - started))
                return output
            sig = crash_signal(process.returncode)
            if sig is None:
                fail("%s exited with %d on attempt %d\n%s" % (what, process.returncode, attempt, output))
            finished, where = progress(output)
            heap = next((line.strip() for line in output.splitlines() if HEAP_CORRUPTION.search(line)), None)
            crash = CRASHES[sig] + (", \"%s\"" % heap if heap else "")
            core = next(iter(glob.glob(os.path.join(self.runs, "core*"))), None)
            backtraces = Backtraces.of_core(self.args.gdb, core) if core else None
            if not finished:
                why = "Ardour's own crashes come only once the work is done"
            elif sig == signal.SIGABRT and not heap:
                why = "Ardour's own aborts come with glibc's heap-corruption message"
            elif backtraces is None:
                why = "it left no core to show where it crashed (core_pattern: %s)" % kernel_setting("core_pattern")
            else:
                why = crash_not_ardours(backtraces, self.bundles)
            if why:
                fail("%s crashed (%s) on attempt %d, %s: %s, so the crash is taken for the plug-in's and not "
                     "retried\n%s%s" % (what, crash, attempt, where, why, output,
                                        backtraces.report() if backtraces else ""))
            faults.append("attempt %d: Ardour crashed (%s) in %s %s" % (attempt, crash, backtraces.crash_site(), where))
            print("ardour: %s: %s" % (what, faults[-1]))
            cause = "%s in Ardour's teardown" % ("heap corruption" if heap else CRASHES[sig])
            self.faults.append((tool, "crashed", cause, "%s, %s" % (what, faults[-1])))
        give_up("each attempt met one of Ardour's own faults; so many in a row point at the plug-in", TRIES)

    def summarise(self, started):
        print("ardour: %.0f s in all" % (time.monotonic() - started))
        for fault in self.faults:
            print("ardour: retried after Ardour's own fault: " + fault[3])
        counts = collections.Counter(fault[:3] for fault in self.faults)
        for (tool, befell, cause), count in sorted(counts.items()):
            print("ardour: %d %s%s %s: %s (retried)" % (count, tool, "" if count == 1 else "s", befell, cause))
        if not counts:
            print("ardour: no try hung or crashed")

    def lua(self, script, *args, before_each_try=None):
        return self.run("script", script, [self.args.lua, os.path.join(HERE, script), *args], TOOL_TIMEOUT,
                        before_each_try=before_each_try, progress=script_progress)

    def export(self, folder, snapshot, out):
        # A hung export is killed mid-way and can leave the session as a
        # crash would, with files Ardour recovers from on the next open:
        # every try starts from the session as it was.
        before = folder + ".before-export"
        shutil.rmtree(before, ignore_errors=True)
        shutil.copytree(folder, before, symlinks=True)

        def restore():
            shutil.rmtree(folder, ignore_errors=True)
            shutil.copytree(before, folder, symlinks=True)
            if os.path.exists(out):
                os.remove(out)

        try:
            self.run("export", "export of " + snapshot, [self.args.export, "-b", "float", "-o", out, folder, snapshot],
                     EXPORT_TIMEOUT, before_each_try=restore, progress=lambda _: export_progress(out))
        finally:
            shutil.rmtree(before, ignore_errors=True)
        if not os.path.isfile(out):
            fail("the export of %s wrote no %s" % (snapshot, out))
        return out


# -- Session editing ---------------------------------------------------------------

def preset_chunks(blob):
    """The (id, data) chunks of the VST3 preset blob Ardour keeps: "VST3", a
    version, the class id and the chunk list's offset, then the chunks, then
    the list: "List", a count and (id, offset, size) per chunk."""
    if blob[:4] != b"VST3":
        fail("the plug-in's saved state is not a VST3 preset")
    listed = struct.unpack_from("<q", blob, 40)[0]
    if blob[listed:listed + 4] != b"List":
        fail("the plug-in's saved state has no chunk list")
    entries = (struct.unpack_from("<4sqq", blob, listed + 8 + 20 * i)
               for i in range(struct.unpack_from("<i", blob, listed + 4)[0]))
    return [(cid, blob[offset:offset + size]) for cid, offset, size in entries]


def with_component_state(blob, text):
    """The preset blob with the plug-in's own part of its "Comp" chunk
    replaced by text. The plug-in's own text ends at its NUL; the framework's
    private section follows it and is kept."""
    out = bytearray(blob[:40] + bytes(8))
    entries = []
    for cid, data in preset_chunks(blob):
        if cid == b"Comp":
            data = text.encode() + data[data.index(b"\0"):]
        entries.append((cid, len(out), len(data)))
        out += data
    struct.pack_into("<q", out, 40, len(out))
    out += b"List" + struct.pack("<i", len(entries))
    for entry in entries:
        out += struct.pack("<4sqq", *entry)
    return bytes(out)


def component_text(blob):
    return dict(preset_chunks(blob)).get(b"Comp", b"").split(b"\0")[0].decode()


def juce_base64(text):
    """The bytes of the framework's own base64 form, which its LV2 client
    saves: the size, a dot, then six bits a character from the table, the
    lowest bits first."""
    table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    size, _, chars = text.partition(".")
    bits = sum(table.index(c) << (6 * i) for i, c in enumerate(chars))
    return (bits & ((1 << 8 * int(size)) - 1)).to_bytes(int(size), "little")


def lv2_state_text(folder, session):
    """The state text the LV2 plug-in handed Ardour, from the state folder
    Ardour keeps for it beside the session."""
    for proc in session.iter("Processor"):
        lv2 = proc.find("lv2")
        if proc.get("type") == "lv2" and lv2 is not None:
            path = os.path.join(folder, "plugins", proc.get("id"), lv2.get("state-dir"), "state.ttl")
            with open(path) as f:
                found = re.search(r'StateString> "([^"]*)"', f.read())
            return juce_base64(found.group(1)).split(b"\0")[0].decode() if found else None
    return None


def mirovane_chunk(session):
    for proc in session.iter("Processor"):
        if proc.get("type") == "vst3" and proc.get("name") == "Mirovane":
            chunk = proc.find("vst3/chunk")
            if chunk is not None:
                return chunk
    return None


def place_region(path, files, state):
    """Writes a whole-file region of the mono files (one per channel) at the
    start of the track's playlist, the session range over it, Mirovane's
    state, and cuts the track's input so only the region plays."""
    tree = ET.parse(path)
    session = tree.getroot()
    ids = iter(range(10**9, 10**9 + 100))  # far above the ids Ardour hands out
    length = SECONDS * RATE * TICKS_PER_SAMPLE

    sources = session.find("Sources")
    source_ids = []
    for channel, name in enumerate(files):
        sid = str(next(ids))
        source_ids.append(sid)
        ET.SubElement(sources, "Source", {"name": name, "type": "audio", "flags": "", "id": sid,
                                          "captured-for": "", "channel": "0", "origin": "", "gain": "1"})

    def region(parent, whole):
        attributes = {"name": "tone", "whole-file": "1" if whole else "0", "start": "a0",
                      "length": "a%d@a0" % length, "position": "a0", "id": str(next(ids)), "type": "audio",
                      "channels": str(len(files))}
        for channel, sid in enumerate(source_ids):
            attributes["source-%d" % channel] = sid
            attributes["master-source-%d" % channel] = sid
        ET.SubElement(parent, "Region", attributes)

    region(session.find("Regions"), True)
    track = next(r for r in session.iter("Route") if r.get("name") == "T")
    playlist = next(p for p in session.iter("Playlist") if p.get("id") == track.get("audio-playlist"))
    region(playlist, False)

    ET.SubElement(session.find("Locations"), "Location",
                  {"id": str(next(ids)), "name": "session", "start": "a0", "end": "a%d" % length,
                   "flags": "IsSessionRange", "locked": "0", "timestamp": "0", "cue": "0"})

    for io in track.findall("IO"):
        if io.get("direction") == "Input":
            for port in io.findall("Port"):
                for connection in port.findall("Connection"):
                    port.remove(connection)

    chunk = mirovane_chunk(session)
    if chunk is None:
        fail(path + " has no Mirovane state")
    chunk.text = base64.b64encode(with_component_state(base64.b64decode(chunk.text), state)).decode()
    tree.write(path, encoding="UTF-8", xml_declaration=True)


def automate(path, parameter, points):
    """Plays the named plug-in parameter from an automation list of (sample,
    normalised value) points, held from each point to the next. The list is
    written as Ardour writes one in audio time, so each point sits on its
    sample whatever the tempo."""
    tree = ET.parse(path)
    proc = next((p for p in tree.getroot().iter("Processor") if p.get("type") == "vst3"
                 and p.get("name") == "Mirovane"), None)
    if proc is None:
        fail(path + " has no Mirovane processor")
    index = next((c.get("parameter") for c in proc.findall("Controllable") if c.get("name") == parameter), None)
    automation = next((a for a in proc.iter("AutomationList")
                       if a.get("automation-id") == "parameter-%s" % index), None)
    if automation is None:
        fail("%s has no automation list for Mirovane's %s" % (path, parameter))
    automation.set("state", "Play")
    automation.set("interpolation-style", "Discrete")
    automation.set("time-domain", "AudioTime")
    ET.SubElement(automation, "events").text = "".join(
        "a%d %r\n" % (at * TICKS_PER_SAMPLE, value) for at, value in points)
    tree.write(path, encoding="UTF-8", xml_declaration=True)


# -- The checks ----------------------------------------------------------------------

def check_pitch(label, samples, start, length, freq):
    """The voice in samples[start:start + length] is at freq; returns the
    failures."""
    window = samples[start:start + length]
    level = rms(window) if window else 0.0
    if len(window) < length or level < MIN_RMS:
        return ["%s is silent (RMS %.6f)" % (label, level)]
    f = peak_frequency(window)
    off = cents(f, freq)
    print("ardour: %s: %.2f Hz (%+.1f cents from %.0f Hz), RMS %.3f" % (label, f, off, freq, level))
    return ["%s at %.2f Hz, expected %.0f Hz" % (label, f, freq)] if abs(off) > CENTS_TOLERANCE else []


def check_voice(name, out, expected):
    """Each master channel of the render carries the expected voice; returns
    the failures."""
    channels, _ = read_float_wav(out)
    if len(channels) != len(expected):
        return ["%s: %d master channels, expected %d" % (name, len(channels), len(expected))]
    failures = []
    # Half a second for the voice to settle, then 2^15 samples.
    for index, (samples, freq) in enumerate(zip(channels, expected)):
        failures += check_pitch("%s channel %d" % (name, index + 1), samples, RATE // 2, 32768, freq)
    return failures


def level_at(samples, centre, kernel):
    """The magnitude of the windowed DFT kernel over samples centred at centre."""
    return abs(sum(v * k for v, k in zip(samples[centre - len(kernel) // 2:], kernel)))


def change_time(samples, before, after, start, end):
    """The first window centre in start..end from which on the voice at after
    is stronger than the voice at before, in Hann windows of 2048 samples; None
    when there is none."""
    n = 2048
    kernels = [[(0.5 - 0.5 * math.cos(2.0 * math.pi * i / n)) * cmath.exp(-2j * math.pi * f * i / RATE)
                for i in range(n)] for f in (before, after)]
    found = None
    for centre in range(start, end, 32):
        if level_at(samples, centre, kernels[1]) <= level_at(samples, centre, kernels[0]):
            found = None
        elif found is None:
            found = centre
    return found


def partial_db(samples, start, length, freq):
    """The level in dB of samples' partial at freq, over a Hann window."""
    window = samples[start:start + length]
    step = cmath.exp(-2j * math.pi * freq / RATE)
    rot, total = 1.0 + 0j, 0j
    for i, v in enumerate(window):
        total += v * (0.5 - 0.5 * math.cos(2.0 * math.pi * i / length)) * rot
        rot *= step
    return 20.0 * math.log10(abs(total) / length + 1e-30)


def check_placed(name, out):
    """Each voice at its frequency, as strong on the sides its pan gives it;
    returns the failures."""
    channels, _ = read_float_wav(out)
    if len(channels) != 2:
        return ["%s: %d master channels, expected 2" % (name, len(channels))]
    failures = []
    for freq, place in PLACED_VOICES:
        left, right = (partial_db(samples, RATE // 2, 16384, freq) for samples in channels)
        print("ardour: %s: %.0f Hz, %s: left %.1f dB, right %.1f dB" % (name, freq, place, left, right))
        if max(left, right) < -40.0:
            failures.append("%s: no voice at %.0f Hz" % (name, freq))
        elif place == "centre" and abs(left - right) > CENTRE_DB:
            failures.append("%s: the %.0f Hz voice is off centre by %.1f dB" % (name, freq, left - right))
        elif place == "left" and left < right + SIDE_DB:
            failures.append("%s: the %.0f Hz voice is only %.1f dB stronger on the left" % (name, freq, left - right))
        elif place == "right" and right < left + SIDE_DB:
            failures.append("%s: the %.0f Hz voice is only %.1f dB stronger on the right" % (name, freq, right - left))
    return failures


def check_timing(name, out, dry):
    """Each master channel's voice correlates best with the dry input at no
    delay; returns the failures."""
    channels, _ = read_float_wav(out)
    start, length = RATE // 2, 4096
    reference = dry[start:start + length]
    failures = []
    for index, samples in enumerate(channels):
        def correlation(lag):
            window = samples[start + lag:start + lag + length]
            energy = sum(v * v for v in window)
            return sum(a * b for a, b in zip(reference, window)) / math.sqrt(energy) if energy > 0.0 else 0.0
        lag = max(range(-RATE // 100, RATE // 25), key=correlation)
        print("ardour: %s channel %d: the voice lies %+.2f ms from the dry timing"
              % (name, index + 1, 1000.0 * lag / RATE))
        if abs(lag) > TIMING_TOLERANCE:
            failures.append("%s channel %d: the voice lies %+.2f ms from the dry timing"
                            % (name, index + 1, 1000.0 * lag / RATE))
    return failures


def check_step(name, out):
    """Each master channel carries the voice before the step, the voice after
    it, and changes from one to the other at the step; returns the failures."""
    channels, _ = read_float_wav(out)
    if len(channels) != 2:
        return ["%s: %d master channels, expected 2" % (name, len(channels))]
    before, after = STEP_VOICES
    failures = []
    # A quarter of a second clear of either change, then 2^14 samples.
    for index, samples in enumerate(channels):
        label = "%s channel %d" % (name, index + 1)
        failures += check_pitch(label + " before the step", samples, RATE // 4, 16384, before)
        failures += check_pitch(label + " after the step", samples, STEP + RATE // 4, 16384, after)
        found = change_time(samples, before, after, STEP - RATE // 10, STEP + RATE // 10)
        if found is None:
            failures.append("%s: no change from %.0f Hz to %.0f Hz within 100 ms of the step"
                            % (label, before, after))
            continue
        print("ardour: %s: the voice changes at %.4f s, the step is at %.4f s (%+.1f ms)"
              % (label, found / RATE, STEP / RATE, 1000.0 * (found - STEP) / RATE))
        if not STEP_EARLIEST <= found <= STEP_LATEST:
            failures.append("%s: the voice changes at %.4f s, expected %.4f to %.4f s"
                            % (label, found / RATE, STEP_EARLIEST / RATE, STEP_LATEST / RATE))
    return failures


def check_reloaded(name, first, reloaded):
    """The reloaded render is the first bit for bit, or the first as Ardour
    moves a render; returns the failures."""
    (channels, data), (again, again_data) = read_float_wav(first), read_float_wav(reloaded)
    if again_data == data:
        print("ardour: %s reloaded renders bit-identical audio" % name)
        return []
    if len(again) != len(channels) or len(again[0]) != len(channels[0]):
        return ["%s: the reloaded session renders %d channels of %d samples, the first %d of %d"
                % (name, len(again), len(again[0]), len(channels), len(channels[0]))]
    start, end = RATE // 2, len(channels[0]) - MOST_LATENCY - MOST_SHIFT

    def difference_db(samples, moved, offset, length):
        """The level of the difference between samples and moved, read offset
        samples later, against samples' own, over length samples from start."""
        level = sum(v * v for v in samples[start:start + length])
        off = sum((v - w) ** 2 for v, w in zip(samples[start:start + length], moved[start + offset:]))
        return 10.0 * math.log10(off / level) if off > 0.0 else -math.inf

    # The offset from the first settled samples, the difference over them all.
    offset = min(range(-MOST_SHIFT, MOST_SHIFT + 1),
                 key=lambda lag: sum(difference_db(a, b, lag, 4096) for a, b in zip(channels, again)))
    difference = max(difference_db(a, b, offset, end - start) for a, b in zip(channels, again))
    if offset == 0 or difference > SHIFTED_DIFFERENCE_DB:
        return ["%s: the reloaded session renders different audio: lined up best %+d samples from the first "
                "render, the difference is at %.1f dB against the voice (Ardour's own shift moves a render by 1 to "
                "%d samples, the difference at most %.0f dB)" % (name, offset, difference, MOST_SHIFT,
                                                                SHIFTED_DIFFERENCE_DB)]
    print("ardour: Ardour shifted the reloaded render by %+d samples; so moved, it differs from the first at "
          "%.1f dB against the voice" % (offset, difference))
    return []


def check_sessions(ardour, root):
    """Makes, renders and reloads every session; returns the failures."""
    tones = {"glide": glide(SECONDS * RATE)}
    for _, _, _, _, freqs, _ in CASES + [AUTOMATED, PLACED + (None,)]:
        for freq in freqs:
            if freq not in tones:
                tones[freq] = harmonic_tone(freq, SECONDS * RATE)

    sessions = os.path.join(root, "sessions")
    new_args = []
    for name, channels, strict, _, _, _ in CASES + [AUTOMATED, PLACED + (None,), TIMED + (None,)]:
        new_args += [os.path.join(sessions, name), name, "1" if strict else "0", str(channels)]
    ardour.lua("ardour-new.lua", *new_args, before_each_try=lambda: shutil.rmtree(sessions, ignore_errors=True))

    def place(name, state, freqs):
        folder = os.path.join(sessions, name)
        audio = os.path.join(folder, "interchange", name, "audiofiles")
        files = []
        for channel, freq in enumerate(freqs):
            files.append("tone-%d.wav" % channel)
            write_float_wav(os.path.join(audio, files[-1]), tones[freq])
        place_region(os.path.join(folder, name + ".ardour"), files, state)
        return folder

    failures = []
    renders = {}
    for name, _, _, state, freqs, expected in CASES:
        renders[name] = ardour.export(place(name, state, freqs), name, os.path.join(root, name + ".wav"))
        failures += check_voice(name, renders[name], expected)

    name, _, _, state, freqs, steps = AUTOMATED
    folder = place(name, state, freqs)
    automate(os.path.join(folder, name + ".ardour"), "Pitch",
             [(at, entry / PITCH_LAST_ENTRY) for at, entry in steps])
    failures += check_step(name, ardour.export(folder, name, os.path.join(root, name + ".wav")))

    name, _, _, state, freqs = PLACED
    failures += check_placed(name, ardour.export(place(name, state, freqs), name, os.path.join(root, name + ".wav")))

    name, _, _, state, freqs = TIMED
    failures += check_timing(name, ardour.export(place(name, state, freqs), name, os.path.join(root, name + ".wav")),
                             tones["glide"])

    # Ardour writes the state the live plug-in hands back into the new
    # snapshot; rendering it must give the same bits.
    name = RELOADED_CASE
    folder = os.path.join(sessions, name)
    ardour.lua("ardour-resave.lua", folder, name, "reloaded")
    saved = mirovane_chunk(ET.parse(os.path.join(folder, "reloaded.ardour")).getroot())
    state = next(case[3] for case in CASES if case[0] == name)
    text = component_text(base64.b64decode(saved.text)) if saved is not None else None
    if text != state:
        failures.append("%s: reloaded state %r, expected %r" % (name, text, state))
    reloaded = ardour.export(folder, "reloaded", os.path.join(root, name + "-reloaded.wav"))
    failures += check_reloaded(name, renders[name], reloaded)

    label, state = PRESET
    folder = os.path.join(sessions, "preset")
    # Now and then, on a busy machine, the VST3 program change reached
    # the plug-in's state only after the script had saved the session,
    # which then held the state as it was: such a try is run again.
    for attempt in range(1, TRIES + 1):
        ardour.lua("ardour-formats.lua", folder, "preset", "preset", label,
                   before_each_try=lambda: shutil.rmtree(folder, ignore_errors=True))
        session = ET.parse(os.path.join(folder, "preset.ardour")).getroot()
        chunk = mirovane_chunk(session)
        held = {"VST3": component_text(base64.b64decode(chunk.text)) if chunk is not None else None,
                "LV2": lv2_state_text(folder, session)}
        if all(text == state for text in held.values()) or attempt == TRIES:
            break
        print("ardour: the presets left %r (try %d of %d)" % (held, attempt, TRIES))
    for format, text in held.items():
        if text != state:
            failures.append("the %s preset %r left the state %r, expected %r" % (format, label, text, state))
        else:
            print("ardour: the %s preset %r set its state" % (format, label))

    # A setting changed while the plug-in is deactivated: the VST3 saves
    # it with the session, and once the session is open again (the LV2
    # has its ports then) both hold it.
    folder = os.path.join(sessions, "released")
    ardour.lua("ardour-formats.lua", folder, "released", "released",
               before_each_try=lambda: shutil.rmtree(folder, ignore_errors=True))
    chunk = mirovane_chunk(ET.parse(os.path.join(folder, "released.ardour")).getroot())
    held = {"saved VST3": component_text(base64.b64decode(chunk.text)) if chunk is not None else None}
    ardour.lua("ardour-resave.lua", folder, "released", "reopened")
    session = ET.parse(os.path.join(folder, "reopened.ardour")).getroot()
    chunk = mirovane_chunk(session)
    held["reopened VST3"] = component_text(base64.b64decode(chunk.text)) if chunk is not None else None
    held["reopened LV2"] = lv2_state_text(folder, session)
    for what, text in held.items():
        if text != RELEASED_STATE:
            failures.append("the %s session holds %r, expected %r" % (what, text, RELEASED_STATE))
        else:
            print("ardour: the %s session holds the setting changed while deactivated" % what)
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--lv2-bundle", required=True)
    parser.add_argument("--lua", required=True)
    parser.add_argument("--export", required=True)
    parser.add_argument("--scanner", required=True)
    parser.add_argument("--gdb", required=True)
    parser.add_argument("--time-limit", type=float, required=True)
    parser.add_argument("--busy", action="store_true",
                        help="keep every core busy with a spinning process, as a second build would")
    args = parser.parse_args()
    if not os.path.isdir(args.bundle):
        fail("no bundle at %s: build the Mirovane_VST3 target" % args.bundle)
    if not os.path.isdir(args.lv2_bundle):
        fail("no bundle at %s: build the Mirovane_LV2 target" % args.lv2_bundle)
    for path, package in ((args.lua, "Ardour"), (args.export, "Ardour"), (args.scanner, "Ardour"), (args.gdb, "gdb")):
        if not os.access(path, os.X_OK):
            fail("%s is missing: scripts/setup.sh --tests installs %s" % (path, package))

    # Ended with SIGTERM, the test still stops what it started and removes
    # its files; ended with SIGKILL, as by CTest's time limit, what it started
    # dies with it (child_setup).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("ardour: stopped"))
    started = time.monotonic()
    spinners = spinning(os.cpu_count() if args.busy else 0)
    with spinners, tempfile.TemporaryDirectory(prefix="mirovane-ardour-") as root:
        ardour = Ardour(args, root, started + args.time_limit - RESERVE)
        try:
            failures = check_sessions(ardour, root)
        finally:
            ardour.summarise(started)
    for failure in failures:
        print("FAILED " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
