#!/usr/bin/env python3
"""A keeping night against a plain one: the cost of --keep=N at a size.

    bench/keep_night.py [--users 1000000] [--pairs 12] [--keep 3]
                        [--quillcount PATH] [--dir DIR]

The user base of --users users (make-bench-bbs), after --keep gentler nights
with --keep=N: a .BAK generation, its record, and N - 1 kept generations in
QCKEPT, so that the timed keeping night both keeps one and prunes one. A
round times, in an order that alternates from round to round:

  plain   quillcount Ram3 Llow10 Lnor20 Lvip50 FnorD4 FlowC5 Del30 Kil5 Log
          on a fresh copy of that directory (the old .BAK generation unlinked);
  keeping the same words and --keep=N on another fresh copy (it moved into
          QCKEPT, the oldest kept generation unlinked).

A copy holds the live files as copies and every other file (the .BAK ones,
QCKEPT) as hard links: neither night writes into those, and each night
unlinks one generation's files, so the two nights free the same blocks: the
difference is what keeping adds (a directory made, renames, syncs, the
generations' records read). Copies are made and synced outside the timing;
one round runs untimed first. The figure is the median of the ratios
keeping/plain of the rounds.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORDS = ["Ram3", "Llow10", "Lnor20", "Lvip50", "FnorD4", "FlowC5", "Del30", "Kil5", "Log"]
LIVE = ("USERS.BBS", "LASTREAD.BBS", "USERSXI.BBS")


def fresh_copy(src, dst):
    if os.path.exists(dst):
        shutil.rmtree(dst)
    os.mkdir(dst)
    for name in os.listdir(src):
        path = os.path.join(src, name)
        if name in LIVE:
            shutil.copy2(path, os.path.join(dst, name))
        elif os.path.isdir(path):
            subprocess.run(["cp", "-al", path, os.path.join(dst, name)], check=True)
        else:
            os.link(path, os.path.join(dst, name))
    subprocess.run(["sync"], check=True)


def timed(binary, cwd, args):
    start = time.perf_counter()
    status = subprocess.run([binary] + args, cwd=cwd, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL).returncode
    seconds = time.perf_counter() - start
    if status != 0:
        sys.exit("%s ended with %d in %s" % (" ".join(args), status, cwd))
    return seconds


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--users", type=int, default=1000000)
    ap.add_argument("--pairs", type=int, default=12)
    ap.add_argument("--keep", type=int, default=3)
    ap.add_argument("--quillcount", default=os.path.join(ROOT, "build", "quillcount"))
    ap.add_argument("--generator", default=os.path.join(ROOT, "build", "make-bench-bbs"))
    ap.add_argument("--dir", default=os.environ.get("TMPDIR") or "/tmp")
    opts = ap.parse_args()
    keep = "--keep=%d" % opts.keep
    work = tempfile.mkdtemp(prefix="qc-keep-bench-", dir=opts.dir)
    try:
        base = os.path.join(work, "base")
        os.mkdir(base)
        subprocess.run([opts.generator, base, str(opts.users)], check=True, stdout=subprocess.DEVNULL)
        for _ in range(opts.keep):
            timed(opts.quillcount, base, ["Ram5", "Log", keep])
        kept = os.listdir(os.path.join(base, "QCKEPT"))
        if len(kept) != opts.keep - 1:
            sys.exit("the earlier nights kept %d generations, not %d" % (len(kept), opts.keep - 1))
        plain, keeping, ratios = [], [], []
        for r in range(opts.pairs + 1):
            order = [("plain", WORDS), ("keeping", WORDS + [keep])]
            if r % 2:
                order.reverse()
            times = {}
            for label, args in order:
                night = os.path.join(work, label)
                fresh_copy(base, night)
                times[label] = timed(opts.quillcount, night, args)
                if label == "keeping" and len(os.listdir(os.path.join(night, "QCKEPT"))) != opts.keep - 1:
                    sys.exit("the keeping night did not keep and prune")
            if r == 0:
                continue  # the untimed round
            plain.append(times["plain"])
            keeping.append(times["keeping"])
            ratios.append(times["keeping"] / times["plain"])
            print("round %2d  plain %.3f s  keeping %.3f s  ratio %.3f  load %.2f"
                  % (r, times["plain"], times["keeping"], ratios[-1], os.getloadavg()[0]), flush=True)
        print("%d users, %d rounds: plain median %.3f s, keeping median %.3f s; "
              "median of the ratios keeping/plain %.3f (from %.3f to %.3f)"
              % (opts.users, opts.pairs, statistics.median(plain), statistics.median(keeping),
                 statistics.median(ratios), min(ratios), max(ratios)))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
