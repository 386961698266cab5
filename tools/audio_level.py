#!/usr/bin/env python3
# The level of a "--record-audio" recording (stereo unsigned 8-bit at 88320
# frames per second, 128 the zero line), per half second: RMS in dBFS and the
# peak in steps of 127, of both channels together.
#   tools/audio_level.py recording.raw [from_seconds [to_seconds]]
import math
import sys

RATE = 88320
data = open(sys.argv[1], "rb").read()
start = float(sys.argv[2]) if len(sys.argv) > 2 else 0.0
end = float(sys.argv[3]) if len(sys.argv) > 3 else len(data) / 2 / RATE
window = RATE  # stereo bytes in half a second
total_sq = 0.0
total_n = 0
total_peak = 0
for at in range(int(start * RATE) * 2, min(len(data), int(end * RATE) * 2), window):
    chunk = data[at:at + window]
    sq = sum((b - 128) ** 2 for b in chunk)
    peak = max(abs(b - 128) for b in chunk)
    total_sq += sq
    total_n += len(chunk)
    total_peak = max(total_peak, peak)
    rms = math.sqrt(sq / len(chunk))
    db = 20 * math.log10(rms / 128) if rms > 0 else float("-inf")
    print("%6.1f s  RMS %6.1f dBFS  peak %3d of 127" % (at / 2 / RATE, db, peak))
if total_n:
    rms = math.sqrt(total_sq / total_n)
    db = 20 * math.log10(rms / 128) if rms > 0 else float("-inf")
    print("all     RMS %6.1f dBFS  peak %3d of 127" % (db, total_peak))
