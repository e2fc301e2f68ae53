#!/usr/bin/env python3
"""Fault sweep of the built quillcount from outside the process, with strace.

What the in-process sweep (tests/e2e/fault_sweep_test.cc) does through the
tests' fault file system, done here to the real binary by the kernel's view
of it: every
file-related system call of a run is made to fail, and the process is killed
there, one call at a time, and the directory is checked afterwards. Not run
by ctest; CI (.ci/run) runs its powercut section alone, the rest takes
minutes. Needs strace.

    tools/strace_sweep.py [--build DIR] [--jobs N] [--only SYSCALL,...]
                          [--sections run,fallback,restore,powercut,two,planted]
                          [--templates first,second,keep] [--keep DIR]

Sections:
  run       A real run (Ram3 Llow10 Lnor20 Lvip50 FnorD4 FlowC5 Del30 Kil5 Log)
            on two small BBS directories: a first run (no .BAK yet, bulletins
            beside the user base) and a second run (after a run with Ram5 Log:
            a backup generation, bulletins and RATIO.LOG present, CONFIG.RA's
            text path TXT\\).
            For each syscall the run makes after main() and each call number
            N: `-e inject=SYSCALL:error=EIO:when=N` (ENOSPC too for write,
            pwrite64 and fsync) and `-e inject=SYSCALL:signal=KILL:when=N`.
            With the keep template, a keeping night (--keep=3 on a directory
            whose earlier nights kept two generations in QCKEPT): the old
            .BAK generation moved there with its record, the oldest pruned.
  fallback  The same with renameat2 refusing every call (EINVAL), so that a
            rename that never replaces goes the link + unlink way.
  restore   --restore on the second-run directory, swept the same way (with
            and without the fallback); after each, --restore again, then a
            real run. And --restore=NAME of a generation kept by hand in
            QCKEPT/NAME (the .BAK files and the record of the night that read
            them, moved there, then another night): after each, both
            generations whole under some name; then --restore=NAME again
            (one of the two live, the other in QCKEPT/NAME, which
            --generations lists as whole), then a real run.
  powercut  From a strace -y log of a clean run, a run in the fallback way,
            a --restore and a --restore=NAME (each both ways): every file renamed or linked into place was
            fsynced after its last write and before the rename, the journal
            and the directory were synced before the first rename of the
            user base, and every directory that had a name changed was
            synced after its last change and before the journal went.
  two       Two instances on a 200,000-user base: started together and 50 ms
            apart; a real run and a --restore; a real run and a dry run.
  planted   Symbolic links (inside, outside, dangling), hard links, FIFOs,
            directories and sockets at every name a run touches (the outputs,
            the staged and kept names, MAINT.TMP, the journal, the inputs,
            the bulletin directory itself), each run with a timeout.

After each faulted call the case is judged as follows, then run normally
twice more (the third time only for the state it leaves):
  status 0    the new generation is live, the old one under .BAK, bulletins
              and RATIO.LOG as a clean run makes them (and QCKEPT), nothing
              left behind;
  status 1    every file of the directory byte-identical to before (names,
              kinds, modes), nothing left behind;
  255, kill   every file of the generation that was live is still under some
              name; after the next run the live names hold one whole
              generation (the one after one or after two clean runs), the
              .BAK names the one before it, the reports are those of the run
              that made the live generation, QCKEPT holds what that run left
              there (every kept generation whole), nothing left behind;
  anything else (2, a crash, a signal other than the injected kill, a hang)
              is a finding. Messages are checked for claims that the state
              contradicts ("Nothing was changed" with a changed directory).
The exit status is 0 when nothing was found, 1 otherwise; every finding is
printed with the command that reproduces it.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import time

WORDS = ["Ram3", "Llow10", "Lnor20", "Lvip50", "FnorD4", "FlowC5", "Del30", "Kil5", "Log"]
LIVE = ["USERS.BBS", "LASTREAD.BBS", "USERSXI.BBS"]
BAK = ["USERS.BAK", "LASTREAD.BAK", "USERSXI.BAK"]
RECORD = [158, 400, 253]
REPORTS = ["quills.asc", "quills.ans"]
TEMP_SUFFIXES = (".qc-new", ".qc-old")
TEMP_NAMES = ("MAINT.TMP", "quillcount.journal")
NIGHT_RECORD = "QCNIGHT.TXT"
KEPT_DIR = "QCKEPT"
KEEP_ARGS = ["--keep=3"]
# The night's record holds the run's own start and the times of the files it
# read, which differ from one copy of a directory to the next.
RECORD_TIMES = re.compile(rb"(night: +|modified )[0-9: .-]+")
INPUTS = LIVE + ["CONFIG.RA"]
FILE_SYSCALLS = [
    "openat", "open", "read", "pread64", "write", "pwrite64", "fsync", "fdatasync", "close",
    "renameat2", "rename", "renameat", "link", "linkat", "unlink", "unlinkat", "fchown",
    "fchmod", "flock", "ftruncate", "lstat", "stat", "fstat", "newfstatat", "statx",
    "sync_file_range", "fallocate", "mkdir", "mkdirat", "rmdir", "lseek", "fcntl", "getdents64",
]  # not umask(2), which cannot fail
WRITE_LIKE = {"write", "pwrite64", "fsync", "fdatasync"}
TIMEOUT = 30


# ------------------------------------------------------------ directories

def set_text_path(config, text):
    with open(config, "r+b") as f:
        f.seek(812)
        f.write(bytes([len(text)]) + text.encode("latin-1"))


def snapshot(root):
    """Every name under root: kind, mode, bytes (regular files), target (links)."""
    state = {}
    for dirpath, dirnames, filenames in os.walk(root, followlinks=False):
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root)
            st = os.lstat(path)
            entry = {"mode": stat.S_IMODE(st.st_mode), "uid": st.st_uid, "gid": st.st_gid}
            if stat.S_ISREG(st.st_mode):
                entry["kind"] = "file"
                with open(path, "rb") as f:
                    entry["bytes"] = f.read()
                if name == NIGHT_RECORD:
                    entry["bytes"] = RECORD_TIMES.sub(rb"\1WHEN", entry["bytes"])
                entry["links"] = st.st_nlink
            elif stat.S_ISLNK(st.st_mode):
                entry["kind"] = "link"
                entry["target"] = os.readlink(path)
            elif stat.S_ISDIR(st.st_mode):
                entry["kind"] = "dir"
            elif stat.S_ISFIFO(st.st_mode):
                entry["kind"] = "fifo"
            elif stat.S_ISSOCK(st.st_mode):
                entry["kind"] = "socket"
            else:
                entry["kind"] = "other"
            state[rel] = entry
    return state


def diff(a, b):
    """A short text of how snapshot b differs from a; empty when equal."""
    out = []
    for name in sorted(set(a) | set(b)):
        if name not in b:
            out.append("%s gone" % name)
        elif name not in a:
            out.append("%s appeared" % name)
        elif a[name] != b[name]:
            keys = [k for k in a[name] if a[name].get(k) != b[name].get(k)]
            out.append("%s differs (%s)" % (name, ",".join(keys)))
    return "; ".join(out)


def leftovers(state):
    return sorted(n for n in state
                  if n.endswith(TEMP_SUFFIXES) or os.path.basename(n) in TEMP_NAMES)


def generation(state, names):
    files = []
    for n in names:
        e = state.get(n)
        if not e or e["kind"] != "file":
            return None
        files.append(e["bytes"])
    return tuple(files)


def kept_of(state):
    """Everything under the directory of kept generations, as snapshot has it."""
    return tuple(sorted((n, tuple(sorted(e.items()))) for n, e in state.items()
                        if n == KEPT_DIR or n.startswith(KEPT_DIR + "/")))


def reports_of(state, bulletin_dir):
    return tuple(state.get(os.path.join(bulletin_dir, n), {}).get("bytes")
                 for n in REPORTS) + tuple(state.get(n, {}).get("bytes")
                                           for n in ("RATIO.LOG", NIGHT_RECORD))


# ------------------------------------------------------------ running

def run(binary, cwd, args, strace=None, timeout=TIMEOUT, log=None):
    cmd = [binary] + args
    if strace is not None:
        cmd = ["strace", "-f", "-o", log or os.devnull] + strace + cmd
    try:
        p = subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=timeout)
        return p.returncode, p.stdout.decode("latin-1"), p.stderr.decode("latin-1")
    except subprocess.TimeoutExpired as e:
        return "timeout", (e.stdout or b"").decode("latin-1"), ""


class Template:
    """A BBS directory and what clean runs make of it."""

    def __init__(self, name, path, bulletin_dir, binary, args):
        self.name = name
        self.path = path
        self.bulletin_dir = bulletin_dir
        self.args = args
        self.start = snapshot(path)
        # gens[k]: the live generation after k clean runs; reports[k] those of run k.
        self.gens = [generation(self.start, LIVE)]
        self.baks = [generation(self.start, BAK)]
        self.reports = [reports_of(self.start, bulletin_dir)]
        self.kepts = [kept_of(self.start)]
        self.after = []
        work = tempfile.mkdtemp(prefix="ref-", dir=os.path.dirname(path))
        shutil.rmtree(work)
        shutil.copytree(path, work, symlinks=True)
        for _ in range(3):
            status, out, _ = run(binary, work, args)
            if status != 0:
                sys.exit("clean run of %s ended with %s:\n%s" % (name, status, out))
            s = snapshot(work)
            self.after.append(s)
            self.gens.append(generation(s, LIVE))
            self.baks.append(generation(s, BAK))
            self.reports.append(reports_of(s, bulletin_dir))
            self.kepts.append(kept_of(s))
        shutil.rmtree(work)
        if self.gens[0] == self.gens[1]:
            sys.exit("template %s: a clean run does not change the user base" % name)


class KeptTemplate:
    """A BBS directory with one kept generation, QCKEPT/NAME, laid out by
    hand as a keeping night leaves it, for --restore=NAME."""

    def __init__(self, binary, second, path):
        shutil.copytree(second, path, symlinks=True)
        with open(os.path.join(path, NIGHT_RECORD), encoding="latin-1") as f:
            night = re.search(r"^night: +(\d{4})-(\d\d)-(\d\d)", f.read(), re.M)
        self.name = "".join(night.groups())
        kept = os.path.join(path, "QCKEPT", self.name)
        os.makedirs(kept)
        for n in BAK + [NIGHT_RECORD]:
            os.rename(os.path.join(path, n), os.path.join(kept, n))
        status, out, _ = run(binary, path, WORDS)
        if status != 0:
            sys.exit("the night after the kept generation failed:\n" + out)
        self.path = path
        self.args = ["--restore=" + self.name]
        self.kept_names = [os.path.join("QCKEPT", self.name, n) for n in BAK]
        self.record = os.path.join("QCKEPT", self.name, NIGHT_RECORD)
        self.start = snapshot(path)
        # What the claims of the messages go by: the generation the restore
        # puts live is the "new" one.
        self.gens = [generation(self.start, LIVE), generation(self.start, self.kept_names)]
        self.live, self.kept = self.gens


def make_templates(build, root, which):
    binary = os.path.join(build, "quillcount")
    temps = {}
    if "first" in which:
        first = os.path.join(root, "tpl-first")
        os.mkdir(first)
        subprocess.run([os.path.join(build, "make-sample-bbs"), first], check=True,
                       stdout=subprocess.DEVNULL)
        temps["first"] = Template("first run", first, "", binary, WORDS)
    if "second" in which:
        second = os.path.join(root, "tpl-second")
        os.mkdir(second)
        subprocess.run([os.path.join(build, "make-sample-bbs"), second], check=True,
                       stdout=subprocess.DEVNULL)
        os.mkdir(os.path.join(second, "TXT"))
        set_text_path(os.path.join(second, "CONFIG.RA"), "TXT\\")
        # A gentler run first, so that the swept one still changes the user base.
        status, out, _ = run(binary, second, ["Ram5", "Log"])
        if status != 0:
            sys.exit("first run of the second template failed:\n" + out)
        temps["second"] = Template("second run", second, "TXT", binary, WORDS)
        # What a run makes of the backup generation once --restore put it back.
        work = os.path.join(root, "ref-restored")
        shutil.copytree(second, work, symlinks=True)
        for args in (["--restore"], WORDS):
            if run(binary, work, args)[0] != 0:
                sys.exit("a clean %s on the second template failed" % args[0])
        temps["second"].run_of_backup = generation(snapshot(work), LIVE)
        shutil.rmtree(work)
        # Not a template of the real runs: the --restore=NAME cases alone use it.
        temps["second"].kept = KeptTemplate(binary, second, os.path.join(root, "tpl-kept"))
    if "keep" in which:
        keep = os.path.join(root, "tpl-keep")
        os.mkdir(keep)
        subprocess.run([os.path.join(build, "make-sample-bbs"), keep], check=True,
                       stdout=subprocess.DEVNULL)
        # Three gentler nights: a .BAK generation and two kept ones, so that
        # the swept night keeps a third and prunes the oldest.
        for _ in range(3):
            status, out, _ = run(binary, keep, ["Ram5", "Log"] + KEEP_ARGS)
            if status != 0:
                sys.exit("an earlier night of the keep template failed:\n" + out)
        if len(os.listdir(os.path.join(keep, KEPT_DIR))) != 2:
            sys.exit("the keep template's earlier nights did not keep two generations")
        temps["keep"] = Template("keeping night", keep, "", binary, WORDS + KEEP_ARGS)
    return temps


def joined_strace_lines(f):
    """The lines of a strace -f log, a call cut by another task's line
    ("<unfinished ...>" ... "<... call resumed>") joined back into one."""
    pending = {}
    for line in f:
        m = re.match(r"(\d+) +(.*) <unfinished \.\.\.>$", line.rstrip("\n"))
        if m:
            pending[m.group(1)] = m.group(2)
            continue
        m = re.match(r"(\d+) +<\.\.\. \w+ resumed>(.*)$", line.rstrip("\n"))
        if m and m.group(1) in pending:
            line = "%s %s%s\n" % (m.group(1), pending.pop(m.group(1)), m.group(2))
        yield line


def calls_in_log(log):
    """From a strace log: the calls of each syscall made after main() begins,
    and before (the loader's, which strace's call numbers count too)."""
    counts, before = {}, {}
    in_main = False
    with open(log, encoding="latin-1") as f:
        for line in f:
            m = re.match(r"\d+ +(\w+)\(", line)
            if not m:
                continue
            sc = m.group(1)
            # The program's first call: EnsureStandardDescriptors looks at fd 0.
            if not in_main and sc == "fcntl" and re.search(r"fcntl\(0\b", line):
                in_main = True
            side = counts if in_main else before
            side[sc] = side.get(sc, 0) + 1
    return counts, before


def count_calls(binary, cwd, args, extra):
    """Calls of each file syscall after main() (after the loader's)."""
    log = os.path.join(cwd, "..", os.path.basename(cwd) + ".count.log")
    run(binary, cwd, args, strace=["-e", "trace=" + ",".join(FILE_SYSCALLS)] + extra, log=log)
    counts, before = calls_in_log(log)
    os.unlink(log)
    return counts, before


# ------------------------------------------------------------ judging

CLAIMS = [
    # (phrase in standard output, predicate on (case, state), what it claims)
    ("Nothing was changed", lambda c, s: not diff(c.before, s), "every file as it was"),
    ("every name is as it was", lambda c, s: not diff(c.before, s), "every name as it was"),
    ("nothing was opened or changed", lambda c, s: not diff(c.before, s), "nothing changed"),
    ("hold the new\ngeneration", lambda c, s: generation(s, LIVE) == c.tpl.gens[c.k + 1],
     "the new generation live"),
    ("The swap was undone", lambda c, s: generation(s, LIVE) == c.tpl.gens[c.k],
     "the old generation live"),
]


class Case:
    def __init__(self, tpl, label, strace, args, syscall, k=0, expect_run=True):
        self.tpl = tpl
        self.syscall = syscall  # the one whose call is failed or killed
        self.label = label
        self.strace = strace
        self.args = args
        self.k = k  # clean runs the template had when the case starts (always 0 here)
        self.expect_run = expect_run  # a real run (else --restore)
        self.before = None


def judge_claims(case, out, state, problems, when):
    for phrase, holds, claim in CLAIMS:
        if phrase in out and not holds(case, state):
            problems.append("%s: says %r but not %s" % (when, phrase, claim))


def survivors(state):
    """Regular-file contents under any name."""
    return {e["bytes"] for e in state.values() if e["kind"] == "file"}


def judge_whole(case, state, problems, when, allowed):
    """The live names hold generation k for some k of `allowed` (after k clean
    runs), the .BAK names the one before it, the reports those of run k.
    Gives every k that fits (a clean run may make the same generation twice)."""
    tpl = case.tpl
    live, bak = generation(state, LIVE), generation(state, BAK)
    reports = reports_of(state, tpl.bulletin_dir)
    kept = kept_of(state)
    fits = [k for k in allowed if tpl.gens[k] == live and tpl.baks[k] == bak
            and tpl.reports[k] == reports and tpl.kepts[k] == kept]
    if not fits:
        if live is None or live not in tpl.gens:
            problems.append("%s: the live names hold no whole generation" % when)
        elif not [k for k in allowed if tpl.gens[k] == live]:
            problems.append("%s: generation %d live, expected one of %s"
                            % (when, tpl.gens.index(live), allowed))
        elif not [k for k in allowed if tpl.gens[k] == live and tpl.baks[k] == bak]:
            problems.append("%s: the .BAK names do not hold the generation before the live one"
                            % when)
        elif not [k for k in allowed if tpl.gens[k] == live and tpl.baks[k] == bak
                  and tpl.reports[k] == reports]:
            problems.append("%s: bulletins, RATIO.LOG or the night record are not those of "
                            "the run that made the live generation" % when)
        else:
            problems.append("%s: %s is not as the run that made the live generation left it"
                            % (when, KEPT_DIR))
    left = leftovers(state)
    if left:
        problems.append("%s: left behind %s" % (when, ", ".join(left)))
    return fits


def judge_kept(binary, work, case, status, out, state, problems):
    """--restore=NAME: exchanged or not, nothing lost; the next --restore=NAME
    leaves one of the two live and the other kept, whole; then a real run."""
    tpl = case.tpl
    pair = (generation(state, LIVE), generation(state, tpl.kept_names))
    if status == 0:
        if pair != (tpl.kept, tpl.live):
            problems.append("status 0 but the generations were not exchanged")
        if b"| quillcount night record" not in state.get(tpl.record, {}).get("bytes", b""):
            problems.append("status 0 but %s does not quote the record it held" % tpl.record)
    elif status == 1:
        d = diff(case.before, state)
        if d:
            problems.append("status 1 but the directory changed: " + d)
    elif status in (255, -9):
        have = survivors(state)
        for g in (tpl.live, tpl.kept):
            for i, data in enumerate(g):
                if data not in have:
                    problems.append("after %s: no name holds %s of a generation that was whole "
                                    "before" % (status, LIVE[i]))
    else:
        problems.append("status %s: %s" % (status, (out.strip().splitlines() or [""])[-1][:120]))
    judge_claims(case, out, state, problems, "faulted run")
    if status == 1:
        return
    s2, out2, _ = run(binary, work, case.args)
    state2 = snapshot(work)
    pair = (generation(state2, LIVE), generation(state2, tpl.kept_names))
    if s2 != 0:
        problems.append("next --restore=NAME ended with %s: %s" % (s2, out2.strip()[-200:]))
    elif pair not in ((tpl.live, tpl.kept), (tpl.kept, tpl.live)):
        problems.append("after the next --restore=NAME the two generations are not the two there were")
    if leftovers(state2):
        problems.append("next --restore=NAME left behind " + ", ".join(leftovers(state2)))
    s3, listed, _ = run(binary, work, ["--generations"])
    line = [l for l in listed.splitlines() if l.startswith(tpl.name + " ")]
    if s3 != 0 or not line or not line[0].endswith("  whole"):
        problems.append("after the next --restore=NAME, --generations says: %r" % listed)
    s4, _, _ = run(binary, work, WORDS)
    if s4 != 0 or leftovers(snapshot(work)):
        problems.append("the real run after the next --restore=NAME ended with %s" % s4)


def run_case(binary, root, case, index):
    work = os.path.join(root, "case-%05d" % index)
    shutil.copytree(case.tpl.path, work, symlinks=True)
    case.before = snapshot(work)
    log = work + ".log"
    status, out, err = run(binary, work, case.args, strace=case.strace, log=log)
    injected = ""
    try:
        # An injected error is marked so; an injected SIGKILL comes on the
        # call's entry, before the call is made: the line before the kill.
        last = ""
        with open(log, encoding="latin-1") as f:
            for line in joined_strace_lines(f):
                if "INJECTED" in line and re.match(r"\d+ +%s\(" % case.syscall, line):
                    injected = line.split(" ", 1)[1].strip()[:160]
                    break
                if "killed by SIGKILL" in line:
                    injected = "SIGKILL at " + last[:150]
                    break
                if "+++" not in line and "---" not in line:
                    last = line.split(" ", 1)[1].strip() if " " in line else line
        os.unlink(log)
    except OSError:
        pass
    problems = []
    state = snapshot(work)
    tpl = case.tpl
    restore = not case.expect_run
    if not injected:
        shutil.rmtree(work)
        return None  # the call was never reached: nothing was tried
    if isinstance(tpl, KeptTemplate):
        judge_kept(binary, work, case, status, out, state, problems)
        shutil.rmtree(work)
        return {"label": case.label, "template": "kept", "status": status, "injected": injected,
                "problems": problems, "args": case.args, "strace": case.strace}
    if status == 0:
        if restore:
            if generation(state, LIVE) != tpl.baks[0] or generation(state, BAK) != tpl.gens[0]:
                problems.append("status 0 but the generations were not exchanged")
        else:
            d = diff(tpl.after[0], state)
            if d:
                problems.append("status 0 but not as a clean run: " + d)
    elif status == 1:
        d = diff(case.before, state)
        if d:
            problems.append("status 1 but the directory changed: " + d)
    elif status in (255, -9):
        have = survivors(state)
        start_gen = tpl.gens[0]
        other = tpl.baks[0] if restore else None
        for g in [x for x in (start_gen, other) if x]:
            for i, data in enumerate(g):
                if data not in have:
                    problems.append("after %s: no name holds %s of a generation that was "
                                    "whole before" % (status, LIVE[i]))
        if status == 255 and not out.strip():
            problems.append("status 255 with nothing on standard output")
    else:
        problems.append("status %s: %s" % (status, (out.strip().splitlines() or [""])[-1][:120]))
    judge_claims(case, out, state, problems, "faulted run")
    if status != 1:
        # The next two runs, as cron would start them (or --restore again).
        s2, out2, _ = run(binary, work, case.args)
        state2 = snapshot(work)
        judge_claims(case, out2, state2, problems, "next run")
        if s2 != 0:
            problems.append("next run ended with %s: %s" % (s2, out2.strip()[-200:]))
        elif restore:
            g = generation(state2, LIVE)
            b = generation(state2, BAK)
            if {g, b} != {tpl.gens[0], tpl.baks[0]}:
                problems.append("after the next --restore the two generations are not the "
                                "two there were")
            left = leftovers(state2)
            if left:
                problems.append("next --restore left behind " + ", ".join(left))
            # And a real run after that: the run of whichever generation is live.
            s3, _, _ = run(binary, work, WORDS)
            state3 = snapshot(work)
            pair = (generation(state3, LIVE), generation(state3, BAK))
            if s3 != 0:
                problems.append("the real run after the next --restore ended with %s" % s3)
            elif pair not in ((tpl.gens[1], tpl.gens[0]), (tpl.run_of_backup, tpl.baks[0])):
                problems.append("the real run after the next --restore: the live names do not "
                                "hold a run of either generation, or .BAK not its source")
            elif leftovers(state3):
                problems.append("the real run after --restore left behind "
                                + ", ".join(leftovers(state3)))
        else:
            fits = judge_whole(case, state2, problems, "next run", [1, 2])
            if fits:
                s3, out3, _ = run(binary, work, case.args)
                state3 = snapshot(work)
                if s3 != 0:
                    problems.append("third run ended with %s" % s3)
                else:
                    judge_whole(case, state3, problems, "third run", [k + 1 for k in fits])
    shutil.rmtree(work)
    return {"label": case.label, "template": tpl.name, "status": status, "injected": injected,
            "problems": problems, "args": case.args, "strace": case.strace}


def sweep_cases(tpl, args, base_strace, counts, loader, only, prefix, expect_run):
    """strace counts a syscall's calls from the process's start: the
    loader's calls come first and are passed over."""
    cases = []
    for sc, n in sorted(counts.items()):
        if only and sc not in only:
            continue
        errors = ["EIO"] + (["ENOSPC"] if sc in WRITE_LIKE else [])
        skip = loader.get(sc, 0)
        for k in range(skip + 1, skip + n + 1):
            for e in errors:
                cases.append(Case(tpl, "%s%s:error=%s:when=%d" % (prefix, sc, e, k),
                                  base_strace + ["-e", "inject=%s:error=%s:when=%d" % (sc, e, k)],
                                  args, sc, expect_run=expect_run))
            cases.append(Case(tpl, "%s%s:signal=KILL:when=%d" % (prefix, sc, k),
                              base_strace + ["-e", "inject=%s:signal=KILL:when=%d" % (sc, k)],
                              args, sc, expect_run=expect_run))
    return cases


FALLBACK = ["-e", "inject=renameat2:error=EINVAL"]


def fault_sections(binary, root, temps, sections, only, jobs):
    cases = []
    plans = []
    if "run" in sections:
        plans += [(t, t.args, [], "", True) for t in temps.values()]
    if "fallback" in sections:
        plans += [(t, t.args, FALLBACK, "fallback ", True) for t in temps.values()]
    if "restore" in sections and "second" in temps:
        plans += [(temps["second"], ["--restore"], [], "restore ", False),
                  (temps["second"], ["--restore"], FALLBACK, "restore fallback ", False),
                  (temps["second"].kept, temps["second"].kept.args, [], "restore=NAME ", False),
                  (temps["second"].kept, temps["second"].kept.args, FALLBACK,
                   "restore=NAME fallback ", False)]
    for tpl, args, base, prefix, expect_run in plans:
        probe = os.path.join(root, "probe")
        shutil.copytree(tpl.path, probe, symlinks=True)
        counts, loader = count_calls(binary, probe, args, base)
        shutil.rmtree(probe)
        if base == FALLBACK:
            counts.pop("renameat2", None)  # refused on every call already
        cases += sweep_cases(tpl, args, base, counts, loader, only, prefix, expect_run)
        print("%-22s %-11s %s" % (prefix + "sweep", tpl.name,
                                  " ".join("%s:%d" % kv for kv in sorted(counts.items()))))
    results = []
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        futures = [pool.submit(run_case, binary, root, c, i) for i, c in enumerate(cases)]
        for f in futures:
            r = f.result()
            if r is not None:
                results.append(r)
    return results


# ------------------------------------------------------------ power cut

def parse_fd_path(arg):
    m = re.match(r"(-?\d+)<(.*)>$", arg.strip())
    return (int(m.group(1)), m.group(2)) if m else (None, None)


def powercut_check(binary, root, tpl, args, extra, label):
    """From a strace -y log: synced before renamed, directory synced after."""
    work = os.path.join(root, "pc-" + re.sub(r"\W", "", label))
    shutil.copytree(tpl.path, work, symlinks=True)
    log = work + ".log"
    status, out, _ = run(binary, work, args, log=log,
                         strace=["-y", "-e", "trace=openat,write,fsync,fdatasync,close,rename,"
                                 "renameat,renameat2,link,linkat,unlink,unlinkat,mkdir,mkdirat,"
                                 "rmdir"] + extra)
    problems = []
    if status != 0:
        problems.append("%s ended with %s" % (label, status))
    dirty = {}        # path -> written since its last fsync
    synced_dirs = {}  # dir -> index of its last fsync
    changed_dirs = {}  # dir -> index of its last name change
    first_userbase_rename = None
    journal_synced = None
    with open(log, encoding="latin-1") as f:
        lines = list(joined_strace_lines(f))
    for i, line in enumerate(lines):
        m = re.match(r"\d+ +(\w+)\((.*)\) += (-?\d+)", line)
        if not m or m.group(3).startswith("-"):
            continue
        sc, argtext = m.group(1), m.group(2)
        if sc in ("write", "fsync", "fdatasync"):
            fd, path = parse_fd_path(argtext.split(",")[0])
            if path is None or not path.startswith(work):
                continue
            if sc == "write":
                dirty[path] = True
            elif os.path.isdir(path) or path == work or path in changed_dirs:
                synced_dirs[path] = i
            else:
                dirty[path] = False
                if path.endswith("quillcount.journal.qc-new"):
                    journal_synced = i
        elif sc in ("rename", "renameat", "renameat2", "link", "linkat"):
            names = re.findall(r'"([^"]*)"', argtext)
            if len(names) < 2:
                continue
            src, dst = [os.path.normpath(os.path.join(work, n)) for n in names[:2]]
            if dirty.get(src):
                problems.append("%s: %s renamed to %s unsynced since its last write"
                                % (label, names[0], names[1]))
            for p in (src, dst):
                changed_dirs[os.path.dirname(p)] = i
            if os.path.basename(dst) in LIVE + BAK + ["MAINT.TMP"] and first_userbase_rename is None:
                first_userbase_rename = i
                last_dot_sync = synced_dirs.get(work, -1)
                if journal_synced is None or last_dot_sync < journal_synced:
                    problems.append("%s: first rename of the user base before the journal and "
                                    "the directory were synced" % label)
            if dirty.get(src) is not None:
                dirty[dst] = dirty.pop(src)
        elif sc in ("mkdir", "mkdirat", "rmdir"):
            names = re.findall(r'"([^"]*)"', argtext)
            if not names:
                continue
            p = os.path.normpath(os.path.join(work, names[0]))
            changed_dirs[os.path.dirname(p)] = i
            if sc == "rmdir":
                changed_dirs.pop(p, None)  # a directory gone needs no sync of its own
        elif sc in ("unlink", "unlinkat"):
            names = re.findall(r'"([^"]*)"', argtext)
            if not names:
                continue
            p = os.path.normpath(os.path.join(work, names[0]))
            if os.path.basename(p) == "quillcount.journal":
                for d, at in changed_dirs.items():
                    if synced_dirs.get(d, -1) < at:
                        problems.append("%s: the journal removed before %s was synced after its "
                                        "renames" % (label, os.path.relpath(d, root)))
            changed_dirs[os.path.dirname(p)] = i
    for d, at in changed_dirs.items():
        if synced_dirs.get(d, -1) < at:
            problems.append("%s: %s not synced after its last name change"
                            % (label, os.path.relpath(d, root)))
    if first_userbase_rename is None:
        problems.append("%s: no rename of the user base seen" % label)
    shutil.rmtree(work)
    os.unlink(log)
    return problems


# ------------------------------------------------------------ two at once

def two_at_once(build, root):
    binary = os.path.join(build, "quillcount")
    problems = []
    base = os.path.join(root, "big")
    os.mkdir(base)
    subprocess.run([os.path.join(build, "make-bench-bbs"), base, "200000"], check=True,
                   stdout=subprocess.DEVNULL)
    # Last night's run first, so that --restore has a generation to put back.
    run(binary, base, ["Ram5", "Log"], timeout=300)
    ref = os.path.join(root, "big-ref")
    shutil.copytree(base, ref)
    run(binary, ref, WORDS, timeout=300)
    clean = snapshot(ref)
    shutil.rmtree(ref)
    start = snapshot(base)

    def pair(label, a, b, delay):
        work = os.path.join(root, "big-" + re.sub(r"\W", "", label))
        shutil.copytree(base, work)
        procs = []
        for i, args in enumerate((a, b)):
            if i == 1 and delay:
                time.sleep(delay)
            procs.append(subprocess.Popen([binary] + args, cwd=work, stdin=subprocess.DEVNULL,
                                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL))
        outs = [p.communicate(timeout=300) for p in procs]
        statuses = [p.returncode for p in procs]
        texts = [o[0].decode("latin-1") for o in outs]
        state = snapshot(work)
        shutil.rmtree(work)
        return statuses, texts, state

    refused = "is locked by another process"
    for delay in (0, 0.05):
        for _ in range(3):
            label = "two runs %d ms apart" % int(delay * 1000)
            st, texts, state = pair(label, WORDS, WORDS, delay)
            if sorted(st) != [0, 1]:
                problems.append("%s: statuses %s" % (label, st))
            elif refused not in texts[st.index(1)]:
                problems.append("%s: the refused run did not say why" % label)
            if diff(clean, state):
                problems.append("%s: not one clean run: %s" % (label, diff(clean, state)))
    # A run and a --restore: one of them works, the other is refused; a
    # restore that came first and the run after it, or the other way round.
    for order in ((WORDS, ["--restore"]), (["--restore"], WORDS)):
        label = "%s then %s" % (order[0][0], order[1][0])
        st, texts, state = pair(label, order[0], order[1], 0.05)
        if 0 not in st or sorted(st) not in ([0, 1], [0, 0]):
            problems.append("%s: statuses %s" % (label, st))
        if sorted(st) == [0, 1] and refused not in texts[st.index(1)]:
            problems.append("%s: the refused one did not say why" % label)
        if sorted(st) == [0, 1]:
            winner = order[st.index(0)]
            if winner == WORDS and diff(clean, state):
                problems.append("%s: not one clean run" % label)
            if winner != WORDS and generation(state, LIVE) != generation(start, BAK):
                problems.append("%s: the --restore that ran did not put the backup live" % label)
    # A real run and a dry run: the dry run is refused while the real one
    # holds the directory, or reads before it; the result is one clean run.
    # Started together, the dry run may take its shared lock first: then the
    # real run is the one refused, and nothing changes.
    for delay in (0, 0.05):
        st, texts, state = pair("run and dry run", WORDS, WORDS + ["--dry-run"], delay)
        label = "run and dry run %d ms" % (delay * 1000)
        if st == [1, 0]:
            if refused not in texts[0]:
                problems.append("%s: the refused run did not say why" % label)
            if diff(start, state):
                problems.append("%s: the refused run changed something" % label)
            continue
        if st[0] != 0 or st[1] not in (0, 1):
            problems.append("%s: statuses %s" % (label, st))
        if st[1] == 1 and refused not in texts[1]:
            problems.append("%s: the dry run stopped without saying why" % label)
        if diff(clean, state):
            problems.append("%s: not one clean run" % label)
    shutil.rmtree(base)
    return problems


# ------------------------------------------------------------ planted names

def planted(build, root, temps):
    binary = os.path.join(build, "quillcount")
    tpl = temps["second"]
    problems = []
    outside = os.path.join(root, "outside")
    names = ([n for n in BAK] + LIVE + ["CONFIG.RA", "RATIO.LOG", "MAINT.TMP",
                                         "quillcount.journal", "quillcount.journal.qc-new"]
             + [n + s for n in BAK for s in TEMP_SUFFIXES] + ["RATIO.LOG.qc-new"]
             + [NIGHT_RECORD, NIGHT_RECORD + ".qc-new"]
             + ["TXT/" + n for n in REPORTS] + ["TXT/" + n + ".qc-new" for n in REPORTS])
    # hardlink: a second name of the input itself (or of USERS.BBS);
    # hardlink-other: of another live file of the user base.
    kinds = ["symlink-inside", "symlink-outside", "symlink-dangling", "hardlink",
             "hardlink-other", "fifo", "dir", "socket"]
    count = 0
    for name in names + ["TXT"]:
        for kind in kinds + (["file"] if name == "TXT" else []):
            if name == "TXT" and kind in ("hardlink", "hardlink-other", "dir"):
                continue  # no hard link to a directory; a directory is the usual case
            count += 1
            work = os.path.join(root, "plant-%d" % count)
            shutil.copytree(tpl.path, work, symlinks=True)
            if os.path.exists(outside):
                shutil.rmtree(outside)
            os.mkdir(outside)
            victim = os.path.join(outside, "victim")
            with open(victim, "wb") as f:
                f.write(b"not the BBS's")
            os.chmod(victim, 0o600)
            target = os.path.join(work, name)
            if name == "TXT":
                # The bulletin directory itself: its bulletins moved out of the way.
                shutil.move(target, os.path.join(outside, "TXT"))
                os.mkdir(os.path.join(work, "OTHER"))
            elif name in INPUTS:
                # An input keeps its bytes beside it, under a name of no meaning.
                os.rename(target, target + ".real")
            elif os.path.lexists(target):
                os.unlink(target)
            inside = (os.path.basename(target) + ".real" if name in INPUTS
                      else "USERS.BBS" if "/" not in name else "../USERS.BBS")
            sock = None
            if kind == "symlink-inside":
                os.symlink("OTHER" if name == "TXT" else inside, target)
            elif kind == "symlink-outside":
                os.symlink(victim if name != "TXT" else os.path.join(outside, "TXT"), target)
            elif kind == "symlink-dangling":
                os.symlink(os.path.join(outside, "nothing"), target)
            elif kind == "hardlink":
                os.link(os.path.join(os.path.dirname(target), inside), target)
            elif kind == "hardlink-other":
                other = "LASTREAD.BBS" if name != "LASTREAD.BBS" else "USERSXI.BBS"
                os.link(os.path.join(work, other), target)
            elif kind == "fifo":
                os.mkfifo(target)
            elif kind == "dir":
                os.mkdir(target)
            elif kind == "socket":
                sock = socket.socket(socket.AF_UNIX)
                try:
                    sock.bind(target)
                except OSError:  # a path too long for a socket address
                    sock.close()
                    shutil.rmtree(work)
                    continue
            elif kind == "file":
                with open(target, "wb") as f:
                    f.write(b"x")
            before = snapshot(work)
            outside_before = snapshot(outside)
            status, out, _ = run(binary, work, WORDS, timeout=20)
            state = snapshot(work)
            label = "%s as %s" % (name, kind)
            if status == "timeout":
                problems.append("%s: the run blocked" % label)
            elif status not in (0, 1, 255):
                problems.append("%s: status %s" % (label, status))
            owned = {"TXT/" + n for n in REPORTS} if (name, kind) == ("TXT", "symlink-outside") else set()
            changed_outside = [x for x in diff(outside_before, snapshot(outside)).split("; ")
                               if x and x.split(" ")[0] not in owned]
            if changed_outside:
                problems.append("%s: outside the directory changed: %s"
                                % (label, "; ".join(changed_outside)))
            if status == 1 and diff(before, state):
                problems.append("%s: status 1 but changed: %s" % (label, diff(before, state)))
            if status == 0:
                g = generation(state, LIVE)
                if g != tpl.gens[1] or generation(state, BAK) != tpl.gens[0]:
                    problems.append("%s: status 0 without the new generation live" % label)
            if "the BBS wrote to its user base" in out:
                problems.append("%s: says the BBS wrote to its user base; nothing did" % label)
            if status in (1, 255) and len(out.strip().splitlines()) < 3:
                problems.append("%s: status %s without a message" % (label, status))
            for n in LIVE:
                e = state.get(n)
                if not e or e["kind"] != "file" or not e["bytes"]:
                    if before.get(n, {}).get("kind") == "file" and before[n].get("bytes"):
                        problems.append("%s: %s lost or emptied" % (label, n))
            if sock:
                sock.close()
            shutil.rmtree(work)
    shutil.rmtree(outside, ignore_errors=True)
    return problems, count


# ------------------------------------------------------------ main

def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build"))
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 4)
    ap.add_argument("--only", default="", help="comma-separated syscalls to sweep")
    ap.add_argument("--sections", default="run,fallback,restore,powercut,two,planted")
    ap.add_argument("--templates", default="first,second,keep")
    ap.add_argument("--keep", default="", help="work here and leave it (default: a temp dir)")
    opts = ap.parse_args()
    build = os.path.abspath(opts.build)
    binary = os.path.join(build, "quillcount")
    sections = set(opts.sections.split(","))
    only = set(filter(None, opts.only.split(",")))
    if shutil.which("strace") is None:
        sys.exit("strace is needed")
    root = opts.keep or tempfile.mkdtemp(prefix="qc-strace-sweep-")
    os.makedirs(root, exist_ok=True)
    temps = make_templates(build, root, set(opts.templates.split(",")) | {"second"})
    found = []

    if sections & {"run", "fallback", "restore"}:
        t0 = time.time()
        results = fault_sections(binary, root, temps, sections, only, opts.jobs)
        kinds = {}
        for r in results:
            kind = r["label"].rsplit(":", 1)[0].split(":", 1)[1] if ":" in r["label"] else "?"
            key = (r["label"].split(" ")[0] if " " in r["label"] else "run", kind.split("=")[-1])
            kinds[key] = kinds.get(key, 0) + 1
            for p in r["problems"]:
                found.append("[%s] %s (%s; status %s; injected %s)\n    %s" % (
                    r["template"], r["label"], p, r["status"], r["injected"],
                    "strace -f " + " ".join(r["strace"]) + " quillcount " + " ".join(r["args"])))
        if opts.keep:
            with open(os.path.join(root, "results.txt"), "w") as f:
                for r in results:
                    f.write("%s\t%s\t%s\t%s\n" % (r["template"], r["label"], r["status"],
                                                  r["injected"]))
        statuses = {}
        for r in results:
            statuses[str(r["status"])] = statuses.get(str(r["status"]), 0) + 1
        print("fault cases run: %d in %.0f s; statuses %s" % (len(results), time.time() - t0,
              " ".join("%s:%d" % kv for kv in sorted(statuses.items()))))
    if "powercut" in sections:
        pc = []
        for t in temps.values():
            pc += powercut_check(binary, root, t, t.args, [], "run (" + t.name + ")")
            pc += powercut_check(binary, root, t, t.args, FALLBACK, "fallback run (" + t.name + ")")
        pc += powercut_check(binary, root, temps["second"], ["--restore"], [], "--restore")
        pc += powercut_check(binary, root, temps["second"], ["--restore"], FALLBACK,
                             "fallback --restore")
        kept = temps["second"].kept
        pc += powercut_check(binary, root, kept, kept.args, [], "--restore=NAME")
        pc += powercut_check(binary, root, kept, kept.args, FALLBACK, "fallback --restore=NAME")
        print("power-cut view: %d problem(s)" % len(pc))
        found += pc
    if "planted" in sections:
        pl, n = planted(build, root, temps)
        print("planted names: %d cases, %d problem(s)" % (n, len(pl)))
        found += pl
    if "two" in sections:
        tw = two_at_once(build, root)
        print("two at once: %d problem(s)" % len(tw))
        found += tw
    for f in found:
        print("FINDING " + f)
    print("%d finding(s)" % len(found))
    if not opts.keep:
        shutil.rmtree(root, ignore_errors=True)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
