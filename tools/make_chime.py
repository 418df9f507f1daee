#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the About box's sound: a short three-note chime, RIFF WAVE PCM mono 11025 Hz 8-bit, about two
seconds. Standard library only; the output is the same on every run."""
import math
import struct
import sys

RATE = 11025
SAMPLES = 22447  # about 2.04 s


def chime() -> bytes:
    # Three bell notes (C6, E6, G6) struck one after another; each has a few inharmonic partials that
    # die away at their own rate, which is what makes it sound like a bell rather than a beep.
    notes = [(0.00, 1046.5), (0.22, 1318.5), (0.44, 1568.0)]
    partials = [(1.0, 1.0, 2.2), (2.0, 0.35, 3.5), (2.76, 0.18, 5.0), (5.4, 0.06, 8.0)]
    out = bytearray()
    for n in range(SAMPLES):
        t = n / RATE
        value = 0.0
        for start, freq in notes:
            dt = t - start
            if dt < 0:
                continue
            attack = min(1.0, dt / 0.004)
            for ratio, amp, decay in partials:
                value += attack * amp * math.exp(-decay * dt) * math.sin(2 * math.pi * freq * ratio * dt)
        fade = min(1.0, (SAMPLES - n) / (0.05 * RATE))  # no click at the end
        sample = 128 + round(30 * value * fade)
        out.append(max(0, min(255, sample)))
    return bytes(out)


def wave(samples: bytes) -> bytes:
    fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE, 1, 8)
    data = samples + (b"\0" if len(samples) % 2 else b"")
    chunks = b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(samples)) + data
    return b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks


if __name__ == "__main__":
    target = sys.argv[1] if len(sys.argv) > 1 else "assets/about/zelvo.wav"
    with open(target, "wb") as f:
        f.write(wave(chime()))
