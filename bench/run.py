#!/usr/bin/env python3
"""Benchmark of one nightly run against the floor of copying the user base.

    bench/run.py [N] [--reps R] [--dir DIR] [--build BUILD] [--quillcount PATH]

Builds quillcount and make-bench-bbs (RelWithDebInfo, in BUILD, default
build-bench/), writes a user base of N users (default 200000) in a temporary
directory under DIR (default $TMPDIR or /tmp, removed at the end), then times,
interleaved, R times each (default 7, at least 5):

  (a) quillcount Ram3 Llow10 Lnor20 Lvip50 FnorD4 FlowC5 Del30 Kil5 Log
      on a fresh copy of the user base, standard output and error to /dev/null;
  (b) the floor: cp of USERS.BBS, LASTREAD.BBS and USERSXI.BBS, then
      sync of the three copies.

Every copy made for (a) and every file (b) leaves behind is written out with
sync before the next timing starts, so that no timing pays for another's
writeback. Prints the minimum and median of each, the ratio a/b, and the
peak resident memory of (a) with 10000 and with N users. --quillcount times
a binary built elsewhere (an older one, say) instead of the one built here.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
WORDS = ["Ram3", "Llow10", "Lnor20", "Lvip50", "FnorD4", "FlowC5", "Del30", "Kil5", "Log"]
USER_BASE = ["USERS.BBS", "LASTREAD.BBS", "USERSXI.BBS"]
TIME = "/usr/bin/time"  # GNU time, for the peak resident memory


def build(build_dir):
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                    "-DQUILLCOUNT_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j", str(os.cpu_count() or 2), "--target",
                    "quillcount", "make-bench-bbs"], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "quillcount"), os.path.join(build_dir, "make-bench-bbs")


def timed(argv, cwd):
    """Runs argv in cwd; gives (seconds, rusage, exit status)."""
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        child = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=null, stderr=null)
        _, status, usage = os.wait4(child.pid, 0)
        seconds = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    return seconds, usage, child.returncode


def fresh_copy(source, target):
    if os.path.exists(target):
        shutil.rmtree(target)
    os.mkdir(target)
    for name in USER_BASE + ["CONFIG.RA"]:
        shutil.copyfile(os.path.join(source, name), os.path.join(target, name))
    os.sync()


def run_once(quillcount, source, work):
    fresh_copy(source, work)
    seconds, _, status = timed([quillcount] + WORDS, work)
    if status != 0:
        sys.exit(f"quillcount ended with status {status} in {work}")
    return seconds


def peak_memory(quillcount, source, work):
    """Peak resident KiB of one run, as GNU time reports it. (The rusage of a
    child spawned from here would count this Python process's own memory,
    which the child holds until its exec.)"""
    fresh_copy(source, work)
    report = os.path.join(os.path.dirname(work), "time.txt")
    _, _, status = timed([TIME, "-f", "%M", "-o", report, quillcount] + WORDS, work)
    if status != 0:
        sys.exit(f"quillcount ended with status {status} in {work}")
    with open(report) as text:
        return int(text.read().split()[-1])


def floor_once(source, target):
    if os.path.exists(target):
        shutil.rmtree(target)
    os.mkdir(target)
    os.sync()
    start = time.perf_counter()
    subprocess.run(["cp"] + [os.path.join(source, n) for n in USER_BASE] + [target], check=True)
    subprocess.run(["sync"] + [os.path.join(target, n) for n in USER_BASE], check=True)
    return time.perf_counter() - start


def listed_rows(work):
    # The plain bulletin: four lines of header, four of footer, one per row.
    with open(os.path.join(work, "quills.asc"), "rb") as bulletin:
        return bulletin.read().count(b"\n") + 1 - 8


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("users", nargs="?", type=int, default=200000)
    parser.add_argument("--reps", type=int, default=7)
    parser.add_argument("--dir", default=os.environ.get("TMPDIR") or "/tmp")
    parser.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    parser.add_argument("--quillcount", help="the quillcount binary to time")
    args = parser.parse_args()
    if args.reps < 5:
        parser.error("at least 5 repetitions")

    if not os.access(TIME, os.X_OK):
        sys.exit(f"{TIME} is missing: apt-get install time")
    quillcount, generator = build(args.build)
    if args.quillcount:
        quillcount = os.path.abspath(args.quillcount)
    top = tempfile.mkdtemp(prefix="quillcount-bench-", dir=args.dir)
    try:
        small, large = os.path.join(top, "small"), os.path.join(top, "large")
        work, floor = os.path.join(top, "work"), os.path.join(top, "floor")
        for directory, users in ((small, 10000), (large, args.users)):
            os.mkdir(directory)
            subprocess.run([generator, directory, str(users)], check=True)
        size = sum(os.path.getsize(os.path.join(large, n)) for n in USER_BASE)

        # One untimed run of each to warm the page cache, then the check
        # that the run is the typical one: about a third of the users listed.
        run_once(quillcount, large, work)
        rows = listed_rows(work)
        floor_once(large, floor)

        run_times, floor_times = [], []
        for _ in range(args.reps):
            run_times.append(run_once(quillcount, large, work))
            floor_times.append(floor_once(large, floor))
        small_rss = [peak_memory(quillcount, small, work) for _ in range(3)]
        large_rss = [peak_memory(quillcount, large, work) for _ in range(3)]

        print(f"machine: {os.cpu_count()} cores; user base of {args.users} users, "
              f"{size / 1e6:.1f} MB in the three files, under {args.dir}")
        print(f"listed in the bulletins: {rows} of {args.users} users "
              f"({100.0 * rows / args.users:.1f} %)")
        print(f"repetitions: {args.reps} of each, interleaved")
        for label, times in (("(a) quillcount", run_times), ("(b) cp + sync ", floor_times)):
            print(f"{label}  min {min(times):.3f} s  median {statistics.median(times):.3f} s"
                  f"   ({' '.join(f'{t:.3f}' for t in times)})")
        print(f"ratio a/b: median {statistics.median(run_times) / statistics.median(floor_times):.2f}"
              f"  min {min(run_times) / min(floor_times):.2f}")
        print(f"peak resident memory of (a): {max(small_rss)} KiB at 10000 users, "
              f"{max(large_rss)} KiB at {args.users} users "
              f"(difference {max(large_rss) - max(small_rss)} KiB)")
    finally:
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    main()
