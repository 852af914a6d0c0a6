#!/usr/bin/env python3
"""The silences in a recording of a sound card's output, to the sample.

Reads raw 16-bit little-endian mono audio (what `parec --format=s16le --channels=1 --raw` writes)
and prints every silence between the first and the last sound: a run of samples with |x| <= 200
(of 32767) longer than 50 samples. Between tracks of steady tones, each is the gap between two
tracks as a listener hears it. Needs nothing but Python.

    bench/gap_meter.py RECORDING [RATE]      # RATE: the recording's, default 44100
"""
import array
import statistics
import sys

QUIET = 200
LONGER_THAN = 50


def silences(samples, rate):
    first = next((i for i, x in enumerate(samples) if abs(x) > QUIET), None)
    if first is None:
        return []
    last = len(samples) - 1 - next(i for i, x in enumerate(reversed(samples)) if abs(x) > QUIET)
    found = []
    run = 0
    for x in samples[first:last + 1]:
        if abs(x) <= QUIET:
            run += 1
            continue
        if run > LONGER_THAN:
            found.append(run * 1000.0 / rate)
        run = 0
    return found


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    rate = int(sys.argv[2]) if len(sys.argv) == 3 else 44100
    with open(sys.argv[1], "rb") as recording:
        data = recording.read()
    samples = array.array("h")
    samples.frombytes(data[: len(data) // 2 * 2])
    if sys.byteorder != "little":
        samples.byteswap()
    gaps = silences(samples, rate)
    if not gaps:
        print("no silence between the first and the last sound")
        return
    print("silences, ms:", " ".join(f"{gap:.1f}" for gap in gaps))
    print(f"median {statistics.median(gaps):.1f} ms, worst {max(gaps):.1f} ms, "
          f"{len(gaps)} silences")


if __name__ == "__main__":
    main()
