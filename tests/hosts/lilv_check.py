#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""The LV2 bundle in lilv's own tools: lv2info shows the plug-in's class and
maker, every setting as a port with its name, range and menu entries, and
the factory presets by name; the data, read by sordi, gives the version and
units that fit the ports' values, a symbol of its own to every port, and
every preset a value for every control input port but Latency's, the Tuner
Display's and the host's own; lv2apply renders a file with the Pitch and
Blend ports set, and the voice lands on the interval, with the Latency menu
set by its symbol, and with a preset's port values; jalv, on JACK's dummy
driver, keeps Latency on "Aligned" as it applies presets.

    lilv_check.py BUNDLE VERSION LV2_SPEC_DIR
"""
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import wave

URI = "https://www.brenmoor.com/plugins/mirovane"
LV2 = "http://lv2plug.in/ns/lv2core#"
UNITS = "http://lv2plug.in/ns/extensions/units#"
RATE = 44100

# name, symbol, minimum, maximum, default, a few scale points (value: label)
SETTINGS = [
    ("Blend", "blend", 0, 1, 0.5, {}),
    ("Detune", "detune", -1, 1, 0, {}),
    ("Pitch", "pitch", 0, 30, 1, {0: "2nd Harmony +2/+1", 1: "3rd Harmony +3/+4", 6: "0", 13: "+7",
                                  18: "+12", 19: "-1", 30: "-12"}),
    ("Key", "key", 0, 11, 0, {0: "C  / Am", 1: "C# / A#m", 11: "B  / G#m"}),
    ("Transient Mode", "transient", 0, 1, 1, {0: "Transient Fix Off", 1: "Transient Fix On"}),
    ("MonoStereo", "monostereo", 0, 1, 0, {0: "Mono", 1: "Stereo"}),
    ("Detect Mode", "detect", 0, 1, 0, {0: "Tuner Display", 1: "No Display"}),
    ("Function Mode", "function", 0, 2, 0, {0: "Normal Mode", 1: "Keyboard-Modu Mode",
                                            2: "Keyboard-Force Mode"}),
    ("Voice", "voice", 0, 2, 0, {0: "Classic", 1: "Exact", 2: "Natural"}),
    ("Keyboard Voicing", "voicing", 0, 2, 0, {0: "Pitch Class", 1: "As Held", 2: "Chord Tones"}),
    ("Humanize", "humanize", 0, 100, 0, {}),
    ("Range", "range", 0, 2, 0, {0: "Full", 1: "Mid", 2: "High"}),
]
# The unit each port's value is in: Blend's 0 to 1 is shown as a percentage,
# which no unit of the port's own value says.
PORT_UNITS = {"blend": None, "detune": UNITS + "semitone12TET", "level1": UNITS + "db", "pan1": None,
              "humanize": UNITS + "pc"}
ENTRIES = {"pitch": 31, "key": 12, "transient": 2, "monostereo": 2, "detect": 2, "function": 3, "voice": 3, "voicing": 3, "range": 3}

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def ports(info):
    """The ports lv2info lists, each a dict of its fields."""
    found = []
    for block in re.split(r"\n\tPort \d+:\n", info)[1:]:
        port = {"points": {}}
        for line in block.splitlines():
            m = re.match(r"\t\t(Symbol|Name|Minimum|Maximum|Default):\s+(.*)$", line)
            if m:
                port[m.group(1).lower()] = m.group(2).strip()
            m = re.match(r"\t\tType:\s+(.*)$", line)
            if m:
                port["type"] = m.group(1).strip()
            m = re.match(r"\t\t\s+(http\S+#\w+Port)$", line)
            if m:
                port["type"] = port.get("type", "") + " " + m.group(1)
            m = re.match(r'\t\t\t(-?[\d.]+) = "(.*)"$', line)
            if m:
                port["points"][float(m.group(1))] = m.group(2)
        found.append(port)
    return found


def triples(path):
    """The file's statements as (subject, predicate, object) in N-Triples terms."""
    out = subprocess.run(["sordi", "-o", "ntriples", path], capture_output=True, text=True, timeout=60, check=True)
    found = []
    for line in out.stdout.splitlines():
        m = re.match(r'(\S+) <([^>]*)> (.*) \.$', line)
        if m:
            found.append((m.group(1), m.group(2), m.group(3)))
    return found


def check_data(bundle, version):
    """The version as LV2 reads it (the URI is the major version) and the units."""
    data = triples(os.path.join(bundle, "dsp.ttl"))
    plugin = "<%s>" % URI
    parts = (version.split(".") + ["0", "0"])[:3]
    for key, expected in (("minorVersion", parts[1]), ("microVersion", parts[2])):
        found = [o for s, p, o in data if s == plugin and p == LV2 + key]
        check(len(found) == 1 and found[0].split("^^")[0].strip('"') == expected,
              "lv2:%s is %s, not %s" % (key, expected, found))
    symbols = {o.split("^^")[0].strip('"'): s for s, p, o in data if p == LV2 + "symbol"}
    for symbol, unit in PORT_UNITS.items():
        units = [o for s, p, o in data if s == symbols.get(symbol) and p == UNITS + "unit"]
        check(units == ([] if unit is None else ["<%s>" % unit]), "%s's unit is %s, not %s" % (symbol, unit, units))


# What a preset leaves alone: the Latency menu, the Tuner Display and the
# host's own ports.
LEFT_ALONE = {"latency_setting", "detect", "enabled", "freeWheeling"}


def check_presets(bundle, inputs):
    """Every preset gives each control input port a value but those it leaves
    alone; returns them by label, with the preset's URI."""
    data = triples(os.path.join(bundle, "manifest.ttl"))
    pset = "http://lv2plug.in/ns/ext/presets#"
    rdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type"
    rdfs = "http://www.w3.org/2000/01/rdf-schema#label"
    found = {}
    for preset in [s for s, p, o in data if p == rdf and o == "<%sPreset>" % pset]:
        label = [o for s, p, o in data if s == preset and p == rdfs][0].strip('"')
        values = {}
        for node in [o for s, p, o in data if s == preset and p == LV2 + "port"]:
            symbol = [o for s, p, o in data if s == node and p == LV2 + "symbol"]
            value = [o for s, p, o in data if s == node and p == pset + "value"]
            if symbol and value:
                values[symbol[0].strip('"')] = value[0].split("^^")[0].strip('"')
        check(set(values) == set(inputs) - LEFT_ALONE,
              "preset %r gives a value to every control input port but %s: %s"
              % (label, sorted(LEFT_ALONE), sorted((set(inputs) - LEFT_ALONE) ^ set(values))))
        found[label] = (preset.strip("<>"), values)
    return found


def jack_latency(port, env):
    """The playback latency JACK gives a port, or None while it has none."""
    out = subprocess.run(["jack_lsp", "-l", port], env=env, capture_output=True, text=True, timeout=10).stdout
    found = re.search(r"port playback latency = \[ (\d+) (\d+) \]", out)
    return int(found.group(2)) if found else None


def check_jalv_presets(env, preset_values):
    """Presets chosen in jalv, a host that restores the state and sets the
    ports: with Latency on "Aligned", JACK's latency stays the voice's."""
    if not (shutil.which("jalv") and shutil.which("jackd") and shutil.which("jack_lsp")):
        check(False, "jalv, jackd and jack_lsp are installed")
        return
    server = "mirovane-lilv-%d" % os.getpid()
    env = dict(env, JACK_DEFAULT_SERVER=server, JACK_NO_AUDIO_RESERVATION="1")
    jackd = subprocess.Popen(["jackd", "-n", server, "-d", "dummy", "-r", str(RATE), "-p", "1024"], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    jalv = None
    try:
        time.sleep(1)
        jalv = subprocess.Popen(["jalv", "-n", "mirovane", "-x", "-c", "latency_setting=1", URI], env=env,
                                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                text=True)
        port = "mirovane:audio_out_1"

        def moved(previous):
            # jalv passes the plug-in's latency on to JACK as blocks run.
            deadline = time.time() + 10
            latency = jack_latency(port, env)
            while time.time() < deadline and latency in (None, previous):
                time.sleep(0.2)
                latency = jack_latency(port, env)
            return latency

        aligned = moved(0)
        check(bool(aligned), "jalv reports the Aligned latency: %s" % aligned)
        latency = aligned
        for label in ("Fifth Below, Natural", "Octave Up"):
            uri = preset_values.get(label, (None, {}))[0]
            check(uri is not None, "a preset named %r" % label)
            if uri is None or not aligned:
                continue
            jalv.stdin.write("preset %s\n" % uri)
            jalv.stdin.flush()
            latency = moved(latency)
            print("jalv preset %s: JACK latency %s (Aligned, Classic: %d)" % (label, latency, aligned))
            # The natural voice takes longer than the classic; neither is Live's 0.
            check(bool(latency) and (latency > aligned) == label.endswith("Natural"),
                  "jalv keeps Latency on Aligned through preset %r: %s" % (label, latency))
    finally:
        for process in (jalv, jackd):
            if process is not None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()


def magnitude(path, freq, start, end):
    """The left channel's windowed DFT magnitude at freq, relative to its RMS."""
    with wave.open(path, "rb") as w:
        channels, width, n = w.getnchannels(), w.getsampwidth(), w.getnframes()
        raw = w.readframes(n)
    fmt = "<%dh" % (n * channels) if width == 2 else "<%df" % (n * channels)
    x = struct.unpack(fmt, raw)[::channels][int(start * RATE):int(end * RATE)]
    m = len(x)
    re_, im = 0.0, 0.0
    for i, v in enumerate(x):
        w_ = 0.5 - 0.5 * math.cos(2 * math.pi * i / m)
        re_ += v * w_ * math.cos(2 * math.pi * freq * i / RATE)
        im -= v * w_ * math.sin(2 * math.pi * freq * i / RATE)
    rms = math.sqrt(sum(v * v for v in x) / m) or 1.0
    return math.hypot(re_, im) / (m * rms)


def presets(info):
    """The preset labels lv2info lists, in its order."""
    m = re.search(r"\n\tPresets: *\n((?:\t {9}.*\n)*)", info)
    return [line.strip() for line in m.group(1).splitlines()] if m else []


def tone(path, freq, seconds):
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        frames = bytearray()
        for i in range(int(seconds * RATE)):
            v = int(16000 * math.sin(2 * math.pi * freq * i / RATE))
            frames += struct.pack("<hh", v, v)
        w.writeframes(bytes(frames))


def frequency(path, start, end):
    """From the zero crossings upward of the left channel, interpolated."""
    with wave.open(path, "rb") as w:
        channels, width, n = w.getnchannels(), w.getsampwidth(), w.getnframes()
        raw = w.readframes(n)
    if width == 2:
        x = struct.unpack("<%dh" % (n * channels), raw)[::channels]
    else:
        x = struct.unpack("<%df" % (n * channels), raw)[::channels]
    times = []
    for i in range(int(start * RATE), int(end * RATE)):
        if x[i] <= 0 < x[i + 1]:
            times.append(i + x[i] / (x[i] - x[i + 1]))
    return (len(times) - 1) * RATE / (times[-1] - times[0]) if len(times) > 2 else 0.0


def main():
    bundle, version, lv2defs = sys.argv[1:4]
    check_data(bundle, version)
    with tempfile.TemporaryDirectory() as tmp:
        shutil.copytree(bundle, os.path.join(tmp, "lv2", os.path.basename(bundle)))
        # LV2's own bundles name the plug-in classes.
        env = dict(os.environ, LV2_PATH=os.pathsep.join([os.path.join(tmp, "lv2"), lv2defs]))

        info = subprocess.run(["lv2info", URI], env=env, capture_output=True, text=True, timeout=60)
        check(info.returncode == 0, "lv2info finds the plug-in")
        fields = dict(re.findall(r"^\t(Class|Author|Author Email|Author Homepage):\s+(.*)$", info.stdout, re.M))
        check(fields == {"Class": "Pitch Shifter Plugin", "Author": "Brenmoor", "Author Homepage": "https://www.brenmoor.com/"},
              "lv2info files a pitch shifter by Brenmoor, with no empty e-mail: %s" % fields)
        listed = {p.get("symbol"): p for p in ports(info.stdout)}
        for name, symbol, lo, hi, default, points in SETTINGS:
            port = listed.get(symbol)
            check(port is not None, "a port for " + name)
            if port is None:
                continue
            check(port.get("name") == name, "%s is named %r, not %r" % (symbol, name, port.get("name")))
            check(float(port.get("minimum", "nan")) == lo and float(port.get("maximum", "nan")) == hi,
                  "%s ranges %s..%s" % (name, lo, hi))
            check(float(port.get("default", "nan")) == default, "%s defaults to %s" % (name, default))
            check(len(port["points"]) == ENTRIES.get(symbol, 0), "%s has one scale point per entry" % name)
            for value, label in points.items():
                check(port["points"].get(float(value)) == label, "%s point %s is %r" % (name, value, label))

        symbols = [p.get("symbol") for p in ports(info.stdout)]
        check(len(symbols) == len(set(symbols)), "every port has a symbol of its own: %s" % symbols)
        check("latency_setting" in listed and listed["latency_setting"].get("name") == "Latency",
              "the Latency menu's port is latency_setting")
        inputs = [p.get("symbol") for p in ports(info.stdout)
                  if "InputPort" in p.get("type", "") and "ControlPort" in p.get("type", "")]
        check(len(inputs) >= 29, "the control input ports are listed: %s" % inputs)
        preset_values = check_presets(bundle, inputs)

        labels = presets(info.stdout)
        print("lv2info presets: %s" % ", ".join(labels))
        check(len(labels) >= 12, "at least twelve presets, found %d" % len(labels))
        check(all(labels) and len(set(labels)) == len(labels), "every preset has a name of its own")
        for name in ("Default", "Octave Up", "Keyboard Choir"):
            check(name in labels, "a preset named %r" % name)

        source = os.path.join(tmp, "in.wav")
        tone(source, 220.0, 1.5)
        for pitch, expected in ((18, 440.0), (13, 329.63)):
            rendered = os.path.join(tmp, "out%d.wav" % pitch)
            run = subprocess.run(["lv2apply", "-i", source, "-o", rendered, "-c", "pitch", str(pitch),
                                  "-c", "blend", "1", URI], env=env, capture_output=True, text=True, timeout=300)
            check(run.returncode == 0, "lv2apply renders with pitch %d: %s" % (pitch, run.stderr.strip()))
            if run.returncode == 0:
                found = frequency(rendered, 0.5, 1.4)
                cents = 1200 * math.log2(found / expected) if found > 0 else float("inf")
                print("lv2apply pitch %d: %.2f Hz (%+.1f cents)" % (pitch, found, cents))
                check(abs(cents) < 12, "pitch %d gives %.1f Hz, expected %.1f" % (pitch, found, expected))

        # The Latency menu by its symbol: with Blend 0 the output is the
        # input, delayed when it is Aligned.
        for aligned in (0, 1):
            rendered = os.path.join(tmp, "aligned%d.wav" % aligned)
            run = subprocess.run(["lv2apply", "-i", source, "-o", rendered, "-c", "latency_setting", str(aligned),
                                  "-c", "blend", "0", URI], env=env, capture_output=True, text=True, timeout=300)
            check(run.returncode == 0, "lv2apply renders with latency_setting %d: %s" % (aligned, run.stderr.strip()))
            if run.returncode == 0:
                with wave.open(rendered, "rb") as w:
                    frames = w.readframes(w.getnframes())
                    first = next((i for i in range(0, len(frames), 2 * w.getnchannels())
                                  if frames[i:i + 2] != b"\0\0"), None)
                lead = (first or 0) // (2 * 2)
                print("lv2apply latency_setting %d: output starts after %d samples" % (aligned, lead))
                check((lead > 0.01 * RATE) == bool(aligned), "latency_setting %d delays the dry signal by %d"
                      % (aligned, lead))

        check_jalv_presets(env, preset_values)

        # A preset applied by its port values alone, as Audacity applies it.
        for label, semitones in (("Octave Up", 12), ("Fifth Below, Natural", -7)):
            values = preset_values.get(label, (None, {}))[1]
            check(bool(values), "a preset named %r with port values" % label)
            if not values:
                continue
            rendered = os.path.join(tmp, "preset.wav")
            args = ["lv2apply", "-i", source, "-o", rendered]
            for symbol, value in sorted(values.items()):
                args += ["-c", symbol, value]
            run = subprocess.run(args + [URI], env=env, capture_output=True, text=True, timeout=300)
            check(run.returncode == 0, "lv2apply renders %r: %s" % (label, run.stderr.strip()))
            if run.returncode == 0:
                voice = magnitude(rendered, 220.0 * 2 ** (semitones / 12), 0.6, 1.1)
                third = magnitude(rendered, 220.0 * 2 ** (3 / 12), 0.6, 1.1)
                print("lv2apply %s: %.3f at its interval, %.3f at the default's" % (label, voice, third))
                check(voice > 0.1 and third < 0.3 * voice, "%r sings its interval" % label)

    print("lilv checks: %s" % ("failed" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
