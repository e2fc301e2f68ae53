#!/usr/bin/env python3
"""Benchmark of the nightly run: against the floor of copying the user base,
against an earlier commit, in instructions per user and in peak memory.

    bench/run.py [--users 200000,1000000] [--pairs 12] [--modes null,file,pipe]
                 [--against REV | --against none] [--skip-callgrind]
                 [--callgrind-users 20000,100000] [--rss-users 10000]
                 [--dir DIR] [--build BUILD] [--quillcount PATH] [--json PATH]
                 [--check]

It builds quillcount and make-bench-bbs from this checkout (RelWithDebInfo,
tests off, in BUILD, default build-bench/) and, unless --against none, the
quillcount of REV (default: the branch main if there is one, else HEAD) in a
temporary git worktree (same build type, tests off; worktree and build removed
at the end). It writes a user base of each size in a temporary directory under
DIR (default $TMPDIR or /tmp; removed at the end).

Timings. For every size N and every standard-error mode, --pairs rounds
(at least 12 for the targets to count). A round times, in an order that
rotates from round to round through every permutation:

  run      quillcount Ram3 Llow10 Lnor20 Lvip50 FnorD4 FlowC5 Del30 Kil5 Log
           on a fresh copy of the user base of N users;
  floor    cp of USERS.BBS, LASTREAD.BBS and USERSXI.BBS into an empty
           directory, then sync of the three copies;
  copy     copy-volume (bench/copy_volume.cc): reads the three inputs once
           and writes, into an empty directory, as many bytes as the run
           writes (its three rewritten record files, two bulletins and log,
           measured from an untimed run of N users) the way the run writes
           them: 64 KiB writes, sync_file_range every 4 MiB, blocks
           reserved, fsync of each file and of the directory;
  earlier  the same run as `run` with REV's quillcount, on its own fresh copy.

Every copy is made, and everything written before is synced, outside the
timing; one whole round is run untimed first. Standard output always goes to /dev/null; standard error of the run
goes, by mode, to /dev/null (null), to a regular file opened for appending
(file; emptied before each run, outside the timing), or to a pipe read by a
`cat` to /dev/null (pipe). The ratios are taken within each round and the
median of those is the figure; the ratio of the medians is shown beside it.

Then: the peak resident memory of a run (GNU time) at --rss-users and at the
largest N, and, unless --skip-callgrind, the instructions of a whole run
under callgrind at the two --callgrind-users sizes: the difference divided by
the difference of users is the marginal cost of one user, split by function
(self and inclusive, from callgrind_annotate).

Ends with one PASS or FAIL line per target. The exit status is 0 whatever the
outcome, unless --check: then 1 if any target is missed or was not measured.
"""

import argparse
import itertools
import json
import os
import re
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
MODES = {"null": "/dev/null", "file": "file (append)", "pipe": "pipe"}

# What a run writes besides its user base, and what copy-volume writes as
# much of: the rewritten record files first, in copy-volume's order.
WRITTEN = USER_BASE + ["quills.asc", "quills.ans", "RATIO.LOG"]

# The targets.
FLOOR_RATIO = 0.9        # run / floor, in every size and mode
COPY_RATIO = 1.10        # run / copy, in every size and mode
EARLIER_RATIO = 0.75     # run / earlier, at 1,000,000 users
EARLIER_AT = 1000000
PER_USER_IR = 650        # marginal instructions per user
PIPE_RATIO = 1.05        # run with standard error to a pipe / to a file, same round
RSS_GROWTH_KIB = 1024    # peak memory, smallest to largest N
MIN_PAIRS = 12
REQUIRED_USERS = (200000, 1000000)


# ---------------------------------------------------------------- building

def git(*argv, capture=True):
    result = subprocess.run(["git", "-C", ROOT] + list(argv), check=True, text=True,
                            stdout=subprocess.PIPE if capture else subprocess.DEVNULL)
    return result.stdout.strip() if capture else None


def cmake_build(source, build_dir, targets):
    subprocess.run(["cmake", "-S", source, "-B", build_dir, "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                    "-DQUILLCOUNT_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j", str(min(4, os.cpu_count() or 2)), "--target"]
                   + targets, check=True, stdout=subprocess.DEVNULL)


def build(build_dir):
    cmake_build(ROOT, build_dir, ["quillcount", "make-bench-bbs", "copy-volume"])
    return (os.path.join(build_dir, "quillcount"), os.path.join(build_dir, "make-bench-bbs"),
            os.path.join(build_dir, "copy-volume"))


def resolve_against(rev):
    if rev is None:
        rev = "main" if subprocess.run(
            ["git", "-C", ROOT, "rev-parse", "--verify", "-q", "main^{commit}"],
            stdout=subprocess.DEVNULL).returncode == 0 else "HEAD"
    return rev, git("rev-parse", "--verify", rev + "^{commit}")


def build_earlier(sha, build_root):
    """Builds quillcount at commit sha in a temporary worktree under
    build_root; gives (the directory to remove at the end, the binary)."""
    os.makedirs(build_root, exist_ok=True)
    top = tempfile.mkdtemp(prefix=f"earlier-{sha[:10]}-", dir=build_root)
    source, build_dir = os.path.join(top, "src"), os.path.join(top, "build")
    git("worktree", "add", "--detach", source, sha, capture=False)
    try:
        cmake_build(source, build_dir, ["quillcount"])
        binary = os.path.join(top, "quillcount")
        shutil.copy2(os.path.join(build_dir, "quillcount"), binary)
    finally:
        subprocess.run(["git", "-C", ROOT, "worktree", "remove", "--force", source],
                       check=False, stdout=subprocess.DEVNULL)
        shutil.rmtree(build_dir, ignore_errors=True)
    return top, binary


# ---------------------------------------------------------------- timing

def remove(path):
    if os.path.isdir(path):
        shutil.rmtree(path)
    elif os.path.exists(path):
        os.unlink(path)


def fresh_copy(source, target):
    remove(target)
    os.mkdir(target)
    for name in USER_BASE + ["CONFIG.RA"]:
        shutil.copyfile(os.path.join(source, name), os.path.join(target, name))
    os.sync()


def empty_dir(target):
    remove(target)
    os.mkdir(target)
    os.sync()


def spawn_and_wait(argv, cwd, stdout, stderr):
    """Runs argv to its end; gives (seconds from before the fork to after the
    reaping, exit status)."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=stdout,
                             stderr=stderr)
    _, status, _ = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    return seconds, child.returncode


class Bench:
    def __init__(self, top):
        self.top = top
        self.work = os.path.join(top, "work")
        self.floor = os.path.join(top, "floor")
        self.copy = os.path.join(top, "copy")
        self.stderr_file = os.path.join(top, "stderr.txt")
        self.null = os.open(os.devnull, os.O_WRONLY)

    def run(self, quillcount, source, mode, keep_stderr=None):
        """One timed run of quillcount on a fresh copy of source, its standard
        error as mode says; everything but the run itself is untimed."""
        fresh_copy(source, self.work)
        drain = None
        if mode == "null":
            err = self.null
        elif mode == "file":
            path = keep_stderr or self.stderr_file
            remove(path)
            os.sync()
            err = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
        elif mode == "pipe":
            read_end, err = os.pipe()
            drain = subprocess.Popen(["cat"], stdin=read_end, stdout=self.null)
            os.close(read_end)
        else:
            raise ValueError(mode)
        try:
            seconds, status = spawn_and_wait([quillcount] + WORDS, self.work, self.null, err)
        finally:
            if err != self.null:
                os.close(err)
            if drain:
                drain.wait()
        if status != 0:
            sys.exit(f"{quillcount} ended with status {status} in {self.work}")
        return seconds

    def floor_once(self, source):
        empty_dir(self.floor)
        start = time.perf_counter()
        for argv in (["cp"] + [os.path.join(source, n) for n in USER_BASE] + [self.floor],
                     ["sync"] + [os.path.join(self.floor, n) for n in USER_BASE]):
            _, status = spawn_and_wait(argv, None, self.null, None)
            if status != 0:
                sys.exit(f"{argv[0]} ended with status {status}")
        return time.perf_counter() - start

    def copy_once(self, copy_volume, source, sizes):
        """copy-volume of the run's output volume `sizes` from `source`."""
        empty_dir(self.copy)
        seconds, status = spawn_and_wait([copy_volume, source, self.copy] + [str(n) for n in sizes],
                                         None, self.null, None)
        if status != 0:
            sys.exit(f"copy-volume ended with status {status}")
        return seconds

    def peak_memory(self, quillcount, source):
        """Peak resident KiB of one run, as GNU time reports it. (The rusage
        of a child spawned from here would count this Python process's own
        memory, which the child holds until its exec.)"""
        fresh_copy(source, self.work)
        report = os.path.join(self.top, "time.txt")
        _, status = spawn_and_wait([TIME, "-f", "%M", "-o", report, quillcount] + WORDS,
                                   self.work, self.null, self.null)
        if status != 0:
            sys.exit(f"{quillcount} ended with status {status} in {self.work}")
        with open(report) as text:
            return int(text.read().split()[-1])

    def callgrind(self, quillcount, source, out):
        fresh_copy(source, self.work)
        _, status = spawn_and_wait(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
                                    "--log-file=" + out + ".log", quillcount] + WORDS,
                                   self.work, self.null, self.null)
        if status != 0:
            sys.exit(f"quillcount under callgrind ended with status {status}; see {out}.log")
        with open(out) as data:
            for line in data:
                if line.startswith("totals:") or line.startswith("summary:"):
                    return int(line.split()[1])
        sys.exit(f"no instruction total in {out}")


def written_sizes(work):
    """The bytes of every file a run wrote in `work`, in WRITTEN's order."""
    return [os.path.getsize(os.path.join(work, name)) for name in WRITTEN
            if os.path.exists(os.path.join(work, name))]


def listed_rows(work):
    # The plain bulletin: four lines of header, four of footer, one per row.
    with open(os.path.join(work, "quills.asc"), "rb") as bulletin:
        return bulletin.read().count(b"\n") + 1 - 8


def same_outputs(bench, current, earlier, source):
    """Runs both binaries once on the same user base (untimed) and names the
    outputs, standard error included, that differ."""
    results = []
    for binary in (current, earlier):
        saved = os.path.join(bench.top, "compare-" + str(len(results)))
        stderr_copy = saved + ".stderr"
        bench.run(binary, source, "file", keep_stderr=stderr_copy)
        os.rename(bench.work, saved)
        results.append((saved, stderr_copy))
    differ = []
    (a, a_err), (b, b_err) = results
    names = sorted(set(os.listdir(a)) | set(os.listdir(b)))
    for name in names + ["standard error"]:
        pa, pb = (a_err, b_err) if name == "standard error" else (os.path.join(a, name),
                                                                  os.path.join(b, name))
        if not (os.path.exists(pa) and os.path.exists(pb)):
            differ.append(name)
        elif name == "standard error":
            if not same_screen(pa, pb):
                differ.append(name)
        elif not same_file(pa, pb):
            differ.append(name)
    for path, err in results:
        shutil.rmtree(path)
        os.unlink(err)
    return differ


# The summary's first line starts with the local date and time of the run:
# the one part of standard error two runs never share.
SUMMARY_TIME = re.compile(rb"\n\r\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  ")


def same_screen(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        x, y = fa.read(), fb.read()
    return SUMMARY_TIME.sub(b"\n\rTIME  ", x) == SUMMARY_TIME.sub(b"\n\rTIME  ", y)


def same_file(a, b):
    if os.path.getsize(a) != os.path.getsize(b):
        return False
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x, y = fa.read(1 << 20), fb.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True


# ---------------------------------------------------------------- callgrind split

ANNOTATE_LINE = re.compile(r"^\s*([\d,]+)\s+(?:\(\s*[\d.]+%\)\s+)?(\S.*?)\s*$")
OBJECT_SUFFIX = re.compile(r"\s+\[[^\]]*\]$")
STRING = "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >"


def per_function(out, inclusive):
    """Instructions by function, from callgrind_annotate. The debug info
    splits a function into one piece per source file its inlined code came
    from; callgrind counts a jump from one piece into another as a call, so
    self costs of the pieces add up but an inclusive cost of one piece may
    already hold another's: there, the largest piece is taken."""
    text = subprocess.run(["callgrind_annotate", "--threshold=100", "--auto=no",
                           "--inclusive=" + ("yes" if inclusive else "no"), out],
                          check=True, text=True, stdout=subprocess.PIPE,
                          # Not in the source tree: there, it lists relative
                          # file names a second time.
                          cwd=os.path.dirname(os.path.abspath(out))).stdout
    costs = {}
    in_table = False
    for line in text.splitlines():
        if "file:function" in line:
            in_table = True
            continue
        if not in_table or line.startswith("---"):
            continue
        match = ANNOTATE_LINE.match(line)
        if not match:
            if line.strip() == "":
                if costs:
                    break
            continue
        name = OBJECT_SUFFIX.sub("", match.group(2))
        name = name.split(":", 1)[1] if ":" in name and not name.startswith("qc::") else name
        cost = int(match.group(1).replace(",", ""))
        costs[name] = max(costs.get(name, 0), cost) if inclusive else costs.get(name, 0) + cost
    return costs


def short_name(name, width=78):
    name = name.replace(STRING, "std::string").replace("(anonymous namespace)::", "")
    return name if len(name) <= width else name[:width - 3] + "..."


# ---------------------------------------------------------------- report

def describe_head():
    sha = git("rev-parse", "--short=10", "HEAD")
    dirty = subprocess.run(["git", "-C", ROOT, "diff", "--quiet", "HEAD"]).returncode != 0
    return sha + (" with uncommitted changes" if dirty else "")


def disk_of(path):
    out = subprocess.run(["df", "-hT", path], text=True, stdout=subprocess.PIPE).stdout
    return " ".join(out.splitlines()[-1].split()[:2]) if out else "?"


def ratios(a, b):
    return [x / y for x, y in zip(a, b)]


def fmt_users(n):
    return f"{n:,}"


def main():
    parser = argparse.ArgumentParser(description=" ".join(__doc__.split("\n\n")[0].split()),
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog=__doc__.split("\n\n", 2)[2])
    parser.add_argument("--users", default="200000,1000000",
                        help="sizes of user base timed, comma-separated")
    parser.add_argument("--pairs", type=int, default=MIN_PAIRS,
                        help="rounds per size and mode (default and minimum for the targets: 12)")
    parser.add_argument("--modes", default="null,file,pipe",
                        help="standard-error modes: null, file, pipe (comma-separated)")
    parser.add_argument("--against", metavar="REV",
                        help="earlier commit to build and time (default main, else HEAD; "
                             "'none' to skip)")
    parser.add_argument("--skip-callgrind", action="store_true",
                        help="no instruction counts (they take about a minute)")
    parser.add_argument("--callgrind-users", default="20000,60000",
                        help="the two sizes run under callgrind")
    parser.add_argument("--functions", type=int, default=20,
                        help="functions listed in the callgrind split")
    parser.add_argument("--rss-users", type=int, default=10000,
                        help="small size for the peak-memory comparison")
    parser.add_argument("--dir", default=os.environ.get("TMPDIR") or "/tmp",
                        help="where the temporary user bases go")
    parser.add_argument("--build", default=os.path.join(ROOT, "build-bench"),
                        help="build directory (default build-bench/)")
    parser.add_argument("--quillcount", help="time this binary instead of the one built here")
    parser.add_argument("--json", help="write every timing and result to this file")
    parser.add_argument("--check", action="store_true", help="exit 1 if a target is missed")
    parser.add_argument("--keep", action="store_true",
                        help="keep the temporary directory (user bases, callgrind files)")
    args = parser.parse_args()

    users = [int(u) for u in args.users.split(",") if u]
    modes = [m for m in args.modes.split(",") if m]
    cg_users = [int(u) for u in args.callgrind_users.split(",") if u]
    if any(m not in MODES for m in modes):
        parser.error("modes are null, file and pipe")
    if args.pairs < 2:
        parser.error("at least 2 pairs (12 for the targets)")
    if not args.skip_callgrind and (len(cg_users) != 2 or cg_users[0] >= cg_users[1]):
        parser.error("--callgrind-users takes two sizes, the smaller first")

    have_time = os.access(TIME, os.X_OK) and "GNU" in subprocess.run(
        [TIME, "--version"], text=True, stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT).stdout
    if not have_time:
        print(f"GNU time is missing at {TIME} (apt-get install time): no peak memory",
              file=sys.stderr)
    have_valgrind = shutil.which("valgrind") and shutil.which("callgrind_annotate")
    if not args.skip_callgrind and not have_valgrind:
        print("valgrind is missing (apt-get install valgrind): no instruction counts",
              file=sys.stderr)

    load_start = os.getloadavg()
    print("building ...", file=sys.stderr)
    quillcount, generator, copy_volume = build(args.build)
    current_name = describe_head()
    if args.quillcount:
        quillcount = os.path.abspath(args.quillcount)
        current_name = args.quillcount
    earlier = earlier_dir = None
    if args.against != "none":
        against_rev, against_sha = resolve_against(args.against)
        print(f"building {against_rev} ({against_sha[:10]}) in a temporary worktree ...",
              file=sys.stderr)
        earlier_dir, earlier = build_earlier(against_sha, args.build)
        earlier_name = f"{against_rev} ({against_sha[:10]})"

    top = tempfile.mkdtemp(prefix="quillcount-bench-", dir=args.dir)
    record = {"date": time.strftime("%Y-%m-%d %H:%M %Z"), "current": current_name,
              "earlier": earlier_name if earlier else None, "pairs": args.pairs,
              "nproc": os.cpu_count(), "disk": disk_of(args.dir), "cells": [],
              "load_start": load_start}
    results = []
    try:
        bench = Bench(top)
        sources = {}

        def source_of(n):
            if n not in sources:
                path = os.path.join(top, f"src-{n}")
                os.mkdir(path)
                subprocess.run([generator, path, str(n)], check=True)
                sources[n] = path
            return sources[n]

        # Untimed: the share of listed users (the run is the typical one:
        # about a third) and whether the earlier binary writes the same bytes.
        listed, volume = {}, {}
        for n in users:
            bench.run(quillcount, source_of(n), "null")
            listed[n] = listed_rows(bench.work)
            volume[n] = written_sizes(bench.work)
        differ = same_outputs(bench, quillcount, earlier, source_of(min(users))) \
            if earlier else None

        contestants = ["run", "floor", "copy"] + (["earlier"] if earlier else [])
        orders = list(itertools.permutations(contestants))
        cells = [(n, m) for n in users for m in modes]
        times = {cell: {c: [] for c in contestants} for cell in cells}

        def one_round(r, keep):
            for index, (n, mode) in enumerate(cells):
                for who in orders[(r + index) % len(orders)]:
                    if who == "floor":
                        t = bench.floor_once(source_of(n))
                    elif who == "copy":
                        t = bench.copy_once(copy_volume, source_of(n), volume[n])
                    else:
                        t = bench.run(quillcount if who == "run" else earlier, source_of(n), mode)
                    if keep:
                        times[(n, mode)][who].append(t)

        # A whole round untimed first: the first round after the user bases
        # were written measured up to twice the others, on every side.
        print("warm-up round", file=sys.stderr)
        one_round(0, keep=False)
        round_loads = []
        for r in range(args.pairs):
            print(f"round {r + 1} of {args.pairs}", file=sys.stderr)
            one_round(r, keep=True)
            round_loads.append(os.getloadavg()[0])
        record["round_loads"] = round_loads

        rss = None
        if have_time:
            print("peak memory ...", file=sys.stderr)
            small, large = args.rss_users, max(users)
            rss = {n: [bench.peak_memory(quillcount, source_of(n)) for _ in range(3)]
                   for n in (small, large)}

        cg = None
        if not args.skip_callgrind and have_valgrind:
            print("callgrind ...", file=sys.stderr)
            cg = {"users": cg_users, "totals": [], "self": [], "inclusive": []}
            for n in cg_users:
                out = os.path.join(top, f"callgrind-{n}.out")
                cg["totals"].append(bench.callgrind(quillcount, source_of(n), out))
                cg["self"].append(per_function(out, inclusive=False))
                cg["inclusive"].append(per_function(out, inclusive=True))
        load_end = os.getloadavg()
    finally:
        if args.keep:
            print(f"kept {top}", file=sys.stderr)
        else:
            shutil.rmtree(top, ignore_errors=True)
        if earlier_dir:
            shutil.rmtree(earlier_dir, ignore_errors=True)

    # ------------------------------------------------------------ the table
    print()
    print(f"date: {record['date']}; machine: {os.cpu_count()} CPUs, user bases on "
          f"{record['disk']} ({args.dir}); load average {load_start[0]:.1f} at the start, "
          f"{load_end[0]:.1f} at the end")
    print(f"run: quillcount {' '.join(WORDS)}  [{current_name}]")
    if earlier:
        print(f"earlier: {earlier_name}"
              + ("; same outputs as the run, byte for byte" if not differ else
                 f"; OUTPUTS DIFFER from the run's: {', '.join(differ)}")
              + f" (checked at {fmt_users(min(users))} users)")
    for n in users:
        print(f"listed in the bulletins at {fmt_users(n)} users: {listed[n]} "
              f"({100.0 * listed[n] / n:.1f} %); written by the run and by copy-volume: "
              f"{sum(volume[n]):,} bytes")
    print(f"{args.pairs} rounds per row, order rotating; times are medians in seconds; "
          f"load average (1 minute) after each round {min(round_loads):.1f} to "
          f"{max(round_loads):.1f}")
    print()
    head = "| users | stderr | run | floor | run/floor: median of ratios | ratio of medians | " \
           "min-max of ratios | copy | run/copy: median of ratios | ratio of medians | " \
           "min-max of ratios |"
    rule = "|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
    if earlier:
        head += " earlier | run/earlier: median of ratios | ratio of medians |"
        rule += "---:|---:|---:|"
    print(head)
    print(rule)
    for n, mode in cells:
        t = times[(n, mode)]
        rf = ratios(t["run"], t["floor"])
        row = {"users": n, "mode": mode, "run": t["run"], "floor": t["floor"],
               "run_floor": statistics.median(rf),
               "run_floor_of_medians": statistics.median(t["run"]) / statistics.median(t["floor"])}
        line = (f"| {fmt_users(n)} | {MODES[mode]} | {statistics.median(t['run']):.3f} | "
                f"{statistics.median(t['floor']):.3f} | **{row['run_floor']:.2f}** | "
                f"{row['run_floor_of_medians']:.2f} | {min(rf):.2f}-{max(rf):.2f} |")
        rc = ratios(t["run"], t["copy"])
        row.update(copy=t["copy"], run_copy=statistics.median(rc),
                   run_copy_of_medians=statistics.median(t["run"]) / statistics.median(t["copy"]))
        line += (f" {statistics.median(t['copy']):.3f} | **{row['run_copy']:.2f}** | "
                 f"{row['run_copy_of_medians']:.2f} | {min(rc):.2f}-{max(rc):.2f} |")
        if earlier:
            re_ = ratios(t["run"], t["earlier"])
            row.update(earlier=t["earlier"], run_earlier=statistics.median(re_),
                       run_earlier_of_medians=statistics.median(t["run"])
                       / statistics.median(t["earlier"]))
            line += (f" {statistics.median(t['earlier']):.3f} | **{row['run_earlier']:.2f}** | "
                     f"{row['run_earlier_of_medians']:.2f} |")
        print(line)
        record["cells"].append(row)
        results.append(row)

    pipe_file = {}
    for n in users:
        if (n, "pipe") in times and (n, "file") in times:
            pf = ratios(times[(n, "pipe")]["run"], times[(n, "file")]["run"])
            pipe_file[n] = statistics.median(pf)
            print(f"\nrun with standard error to a pipe / to a file, {fmt_users(n)} users, the "
                  f"two runs of each round: median {pipe_file[n]:.2f}, min-max "
                  f"{min(pf):.2f}-{max(pf):.2f}")
    record["pipe_file"] = {str(k): v for k, v in pipe_file.items()}

    if rss:
        small, large = args.rss_users, max(users)
        growth = max(rss[large]) - max(rss[small])
        print(f"\npeak resident memory (GNU time, highest of 3): {max(rss[small])} KiB at "
              f"{fmt_users(small)} users, {max(rss[large])} KiB at {fmt_users(large)} users: "
              f"{growth:+d} KiB")
        record["rss"] = {str(k): v for k, v in rss.items()}

    per_user = None
    if cg:
        (n1, n2), (i1, i2) = cg["users"], cg["totals"]
        per_user = (i2 - i1) / (n2 - n1)
        print(f"\ncallgrind: {i1:,} instructions at {fmt_users(n1)} users, {i2:,} at "
              f"{fmt_users(n2)}: {per_user:.0f} instructions per user")
        record["callgrind"] = {"users": cg["users"], "totals": cg["totals"], "per_user": per_user}
        for kind in ("self", "inclusive"):
            a, b = cg[kind]
            marginal = {f: (b.get(f, 0) - a.get(f, 0)) / (n2 - n1) for f in set(a) | set(b)}
            note = ""
            if kind == "inclusive":
                whole = sorted(f for f, c in marginal.items() if c >= 0.95 * per_user)
                marginal = {f: c for f, c in marginal.items() if f not in whole}
                note = " (left out, as they hold the whole run: " + ", ".join(
                    short_name(f).split("(")[0] or f for f in whole) + ")"
            top_functions = sorted(marginal.items(), key=lambda kv: -kv[1])[:args.functions]
            print(f"\ninstructions per user by function, {kind}{note}:")
            print("| per user | function |")
            print("|---:|---|")
            for name, cost in top_functions:
                print(f"| {cost:.0f} | `{short_name(name)}` |")
            record["callgrind"][kind] = top_functions

    # ------------------------------------------------------------ the targets
    print()
    verdicts = []

    def verdict(ok, text):
        word = "PASS" if ok is True else "FAIL" if ok is False else "NOT MEASURED"
        verdicts.append(ok is True)
        print(f"{word}: {text}")

    short = args.pairs < MIN_PAIRS
    missing = [f"{fmt_users(n)} {MODES[m]}" for n in REQUIRED_USERS for m in MODES
               if (n, m) not in times]
    for key, limit, label in (("run_floor", FLOOR_RATIO, "run/floor"),
                              ("run_copy", COPY_RATIO, "run/copy")):
        worst = max(results, key=lambda r: r[key])
        ok = worst[key] <= limit
        verdict(None if (short or missing) and ok else ok,
                f"{label} <= {limit} in every size and mode: highest "
                f"{worst[key]:.2f} ({fmt_users(worst['users'])} users, "
                f"{MODES[worst['mode']]})"
                + (f"; fewer than {MIN_PAIRS} pairs" if short else "")
                + (f"; not timed: {', '.join(missing)}" if missing else ""))
    if earlier:
        at = [r for r in results if r["users"] == EARLIER_AT]
        if at:
            worst = max(at, key=lambda r: r["run_earlier"])
            ok = worst["run_earlier"] <= EARLIER_RATIO
            verdict(None if short and ok else ok,
                    f"run/earlier <= {EARLIER_RATIO} at {fmt_users(EARLIER_AT)} users against "
                    f"{earlier_name}: highest {worst['run_earlier']:.2f} ({MODES[worst['mode']]})"
                    + (f"; fewer than {MIN_PAIRS} pairs" if short else ""))
        else:
            verdict(None, f"run/earlier <= {EARLIER_RATIO} at {fmt_users(EARLIER_AT)} users: "
                          "that size was not timed")
    else:
        verdict(None, f"run/earlier <= {EARLIER_RATIO}: --against none")
    if pipe_file:
        n, worst_pf = max(pipe_file.items(), key=lambda kv: kv[1])
        ok = worst_pf <= PIPE_RATIO
        verdict(None if short and ok else ok,
                f"run with standard error to a pipe <= {PIPE_RATIO} of it to a file: highest "
                f"{worst_pf:.2f} ({fmt_users(n)} users)"
                + (f"; fewer than {MIN_PAIRS} pairs" if short else ""))
    else:
        verdict(None, f"pipe / file <= {PIPE_RATIO}: not both modes timed")
    if per_user is not None:
        verdict(per_user <= PER_USER_IR, f"instructions per user <= {PER_USER_IR}: "
                                         f"{per_user:.0f}")
    else:
        verdict(None, f"instructions per user <= {PER_USER_IR}: callgrind not run")
    if rss:
        growth = max(rss[max(users)]) - max(rss[args.rss_users])
        ok = growth <= RSS_GROWTH_KIB
        verdict(None if max(users) < EARLIER_AT and ok else ok,
                f"peak memory flat within {RSS_GROWTH_KIB} KiB from {fmt_users(args.rss_users)} "
                f"to {fmt_users(max(users))} users: {growth:+d} KiB"
                + ("; 1,000,000 users not reached" if max(users) < EARLIER_AT else ""))
    else:
        verdict(None, "peak memory: GNU time missing (apt-get install time)")

    if args.json:
        record["load_end"] = load_end
        with open(args.json, "w") as out:
            json.dump(record, out, indent=1)
    if args.check and not all(verdicts):
        sys.exit(1)


if __name__ == "__main__":
    main()
