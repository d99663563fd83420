# SPDX-License-Identifier: AGPL-3.0-or-later
"""Standard MIDI files of one track, with the standard library alone, for the
scripts and tests that write their own: the demo, the benchmarks' material
and the README's check."""
import struct


def varlen(n):
    """n as a variable-length quantity: seven bits a byte, the first first."""
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append((n & 0x7F) | 0x80)
        n >>= 7
    return bytes(reversed(out))


def tempo(beat):
    """The tempo event for a beat of that many seconds."""
    return b"\xff\x51\x03" + int(beat * 1e6).to_bytes(3, "big")


def file(events, tpq=480):
    """A format 0 file of events, (delta ticks, message bytes) in order, and
    the end of its track."""
    data = b"".join(varlen(delta) + bytes(message) for delta, message in events) + varlen(0) + b"\xff\x2f\x00"
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, tpq) + b"MTrk" + struct.pack(">I", len(data)) + data
