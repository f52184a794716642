#!/usr/bin/env python3
"""Plays a counter file through the shared row of a real sound server (PipeWire, WirePlumber
and a null sink of its own, as the tests start them) while the sink is recorded, and tells
where frames went missing or came in twice (not a test; run by hand):

    server_play.py BUILD_DIR [--seconds S] [--rate HZ] [--load N] [--server-rate HZ]
                   [--recorders N] [--record-latency T]

Every frame of the file differs from every other, so each recorded frame says which frame of
the file it is. Printed: the underruns the output library counted (tindor-play's own line),
the recording's breaks (frames lost or repeated) with where they are, and the server's own
underrun count of the player's stream when the server logs it. --load starts N busy
processes beside it; --server-rate fixes the rate the server may run at (default: the file's,
so that nothing is resampled). With several recorders, a break that all of them heard comes
from upstream of them (the player, the server's ALSA plug-in or the server), the others
from the recorder that heard it."""
import argparse
import os
import signal
import struct
import subprocess
import sys
import tempfile
import time
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "..", "..", "tests", "outside", "vexa", "sound_server.sh")


def counter_wav(path, frames, rate):
    # Left: the counter's low 16 bits; right: the bits above, plus one.
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        step = 65536
        for start in range(0, frames, step):
            n = min(step, frames - start)
            w.writeframes(b"".join(
                struct.pack("<hH", ((c & 0xFFFF) ^ 0x8000) - 0x8000, (c >> 16) + 1)
                for c in range(start, start + n)))


def recorded_counters(path):
    with wave.open(path, "rb") as w:
        data = w.readframes(w.getnframes())
        width = w.getsampwidth()
    out = []
    for i in range(0, len(data) - 2 * width + 1, 2 * width):
        left = int.from_bytes(data[i:i + width], "little", signed=True) >> (8 * width - 16)
        right = int.from_bytes(data[i + width:i + 2 * width], "little", signed=True) >> (8 * width - 16)
        out.append(None if left == 0 and right == 0 else ((right - 1) << 16) | (left & 0xFFFF))
    return out


def breaks(counters):
    heard = [(i, c) for i, c in enumerate(counters) if c is not None]
    if not heard:
        return None, []
    found = []
    # Silence inside the sound is a gap too: compare each frame heard with the one before it.
    for (i0, c0), (i1, c1) in zip(heard, heard[1:]):
        if c1 != c0 + 1 or i1 != i0 + 1:
            found.append((i1, c0, c1, i1 - i0 - 1))
    return heard, found


def main():
    p = argparse.ArgumentParser()
    p.add_argument("build")
    p.add_argument("--seconds", type=float, default=60)
    p.add_argument("--rate", type=int, default=44100)
    p.add_argument("--load", type=int, default=0)
    p.add_argument("--server-rate", type=int, default=0)
    p.add_argument("--recorders", type=int, default=1)
    p.add_argument("--record-latency", default="100ms")
    a = p.parse_args()
    tool = os.path.join(a.build, "bin", "tindor-play")
    work = tempfile.mkdtemp(prefix="server-play-")
    runtime = os.path.join(work, "run")
    os.mkdir(runtime, 0o700)
    song = os.path.join(work, "counter.wav")
    counter_wav(song, int(a.seconds * a.rate), a.rate)
    rates = [str(a.server_rate or a.rate)]
    server = subprocess.Popen(["dbus-run-session", "--", SERVER, runtime, str(os.getpid())] + rates,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              start_new_session=True)
    load = []
    try:
        for _ in range(300):
            if os.path.exists(os.path.join(runtime, "ready")):
                break
            time.sleep(0.05)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, VEXA_DRIVERS=os.path.join(work, "none"))
        load = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(a.load)]
        recordings = [os.path.join(work, "rec%d.wav" % i) for i in range(a.recorders)]
        recorders = [subprocess.Popen(["pw-record", "--target", "testsink", "-P",
                                       "{ stream.capture.sink = true }", "--rate", rates[0],
                                       "--format", "s32", "--channels", "2",
                                       "--latency", a.record_latency, r], env=env)
                     for r in recordings]
        time.sleep(0.5)
        played = subprocess.run([tool, "--device", "0", song], env=env, capture_output=True,
                                text=True)
        time.sleep(0.5)
        for r in recorders:
            r.send_signal(signal.SIGINT)
            r.wait()
        print("tindor-play exit %d; %s" % (played.returncode,
                                           played.stderr.strip() or "no underruns counted"))
        lost = []
        for n, recording in enumerate(recordings):
            heard, found = breaks(recorded_counters(recording))
            if heard is None:
                print("recorder %d: the recording is silent" % n)
                return 1
            first, last = heard[0][1], heard[-1][1]
            print("recorder %d: file frames %d to %d of %d; %d breaks, %d frames lost" %
                  (n, first, last, int(a.seconds * a.rate) - 1, len(found),
                   sum(max(0, after - before - 1) for _, before, after, _ in found)))
            for at, before, after, silent in found[:10]:
                print("  at recorded frame %d: file frame %d, then %d (%+d frames), %d silent "
                      "between" % (at, before, after, after - before - 1, silent))
            lost.append({(before, after) for _, before, after, _ in found})
        if len(lost) > 1:
            common = set.intersection(*lost)
            print("breaks all recorders heard (upstream of them): %d" % len(common))
    finally:
        for l in load:
            l.kill()
        os.killpg(server.pid, signal.SIGTERM)
        server.wait()
        subprocess.run(["rm", "-rf", work])
    return 0


if __name__ == "__main__":
    sys.exit(main())
