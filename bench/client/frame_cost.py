#!/usr/bin/env python3
"""Measures a windowed client's CPU time a frame in a quick match among bots, for one or more builds side by
side in one run, so that a change to what the client draws can be weighed against the build before it.

    bench/client/frame_cost.py [--port 29850] [--bots 11] [--map SkiFi_City] [--quality 1] [--runs 3]
                               BUILD_DIR [BUILD_DIR ...]

Each BUILD_DIR holds a `fraybox` (and the first one a `fraybox-server`), with its content beside it or built
in. The first build's server hosts the room and its bots fill it; then, run after run, each build's client
joins the same room at 1280×720 and draws a short and a long stretch of frames (fixed steps, no vsync, as a
screenshot run does). The CPU time of the client process (its driver threads included: llvmpipe draws on
the CPU) over the difference of the two stretches, divided by their difference in frames, is the cost of a
frame without the start-up. Prints each run and the median of the runs per build, and the ratio of each
build's median to the first's. Needs a display (DISPLAY, e.g. an Xvfb).
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time


def client_cpu(build, args, frames, prefs, shot):
    cmd = [os.path.join(build, "fraybox"), "--quick-match", args.map, "--server", "127.0.0.1:%d" % args.port,
           "--seed", "7", "--screenshot", shot, "--frames", str(frames)]
    env = dict(os.environ, FRAY_PREFS_PATH=prefs)
    p = subprocess.Popen(cmd, cwd=build, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    if status != 0:
        raise SystemExit("frame_cost: %s exited with %d" % (" ".join(cmd), status))
    return usage.ru_utime + usage.ru_stime


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("builds", nargs="+")
    ap.add_argument("--port", type=int, default=29850)
    ap.add_argument("--bots", type=int, default=11)
    ap.add_argument("--map", default="SkiFi_City")
    ap.add_argument("--quality", type=int, default=1, help="0 Low, 1 Medium, 2 High")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--short", type=int, default=120)
    ap.add_argument("--long", type=int, default=600)
    args = ap.parse_args()
    builds = [os.path.abspath(b) for b in args.builds]
    tmp = tempfile.mkdtemp(prefix="frame_cost.")
    prefs = os.path.join(tmp, "prefs.json")
    shot = os.path.join(tmp, "shot.png")
    first = builds[0]
    server = subprocess.Popen([os.path.join(first, "fraybox-server"), "--port", str(args.port)], cwd=first,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    bots = None
    try:
        time.sleep(1)
        bots = subprocess.Popen([os.path.join(first, "fraybox"), "--bots", str(args.bots), "--server",
                                 "127.0.0.1:%d" % args.port, "--quick-match", args.map, "--duration", "3600"],
                                cwd=first, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env=dict(os.environ, FRAY_PREFS_PATH=os.path.join(tmp, "bots.json")))
        time.sleep(5)
        per_build = {b: [] for b in builds}
        for run in range(args.runs):
            for b in builds:
                with open(prefs, "w") as f:
                    json.dump({"fray.QualityLevel": args.quality}, f)
                short = client_cpu(b, args, args.short, prefs, shot)
                long_ = client_cpu(b, args, args.long, prefs, shot)
                ms = (long_ - short) / (args.long - args.short) * 1000
                per_build[b].append(ms)
                print("run %d  %-40s %.2f ms CPU a frame" % (run + 1, b, ms), flush=True)
        base = statistics.median(per_build[first])
        for b in builds:
            m = statistics.median(per_build[b])
            print("median %-40s %.2f ms CPU a frame  (%.2fx the first)" % (b, m, m / base if base else 0))
    finally:
        if bots:
            bots.terminate()
            bots.wait()
        server.terminate()
        server.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
