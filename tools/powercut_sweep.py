#!/usr/bin/env python3
"""Power cuts of the built quillcount on a loop-mounted ext4 file system.

A kill leaves the kernel's page cache behind: every write the process made
reaches the disk sooner or later. A power cut does not: what the file system
had not written to the device is lost, renames that were not followed by a
sync of their directory included. This sweep makes such cuts for real and
checks what the next run makes of them. Not run by ctest or CI: it needs
root, loop devices, mkfs.ext4 and strace, and takes a few minutes.

    tools/powercut_sweep.py [--build DIR] [--jobs N]
                            [--sections run,fallback,restore,restorename,keep,
                                        otherdev,random]
                            [--data ordered,writeback] [--random N] [--users N]
                            [--work DIR] [--keep]

How a cut is made. A BBS directory lives on an ext4 image mounted through a
loop device with commit=300 (the file system commits its journal only when a
program syncs, or after five minutes) and noauto_da_alloc (no implicit flush
of a file renamed over another), and the kernel's writeback of dirty pages
is put off (vm.dirty_expire_centisecs and vm.dirty_writeback_centisecs
raised for the sweep, put back at its end). So only what the program
fsyncs reaches the loop device, and from there the image file. A real run
is started there and cut short:
  at a file syscall   `strace -e inject=SYSCALL:signal=KILL:when=N`: the
                      process dies on the entry of the Nth call, for every
                      N of every file syscall the run makes (openat, read,
                      write, fsync, close, renameat2, rename, unlink,
                      newfstatat, fchmod, lseek, flock, fcntl ...);
  at a random moment  SIGKILL after a random delay, half of them anywhere in
                      the run, half within its commit (from the moment the
                      journal's staging file appears, up to 1.2 times the
                      commit's length as a clean run times it), on a base
                      of --users users; the image is written out to the
                      disk under it first, so that the run's syncs take
                      their own time.
The moment the process is dead, and with the inner file system still
mounted (no unmount, no sync), the image file is copied: the copy is the
device as the power cut left it. The copy is attached to the loop device the
image had (the same device number, as the same disk after a reboot; in
otherdev another one) and mounted (the ext4 journal is replayed, as at the
next boot), and checked:
  the cut state   every file of the generation that was live when the run
                  began is whole under some name (no user lost); with no
                  quillcount.journal, the live, .BAK and report names hold
                  the old generation or the new one, exactly;
  a dry run       status 0, nothing changed, says that a swap was cut short
                  exactly when the journal is there;
  the next run    the nightly words again, as cron starts it: status 0; its
                  message says a swap was completed exactly when a journal
                  was there, and what it says of each pair (swapped by the
                  earlier run, completed half-way, not come to) is what the
                  cut state holds; afterwards, when a journal was there, the
                  names hold what the recovery left (that run stops once it
                  has completed the swap: it was the killed night's work),
                  else the live names hold the run of the generation that
                  was live, the .BAK names that generation, the reports are
                  that run's; and no .qc-new, .qc-old, MAINT.TMP or journal
                  is left;
  the recovery    on a second copy of the cut device, when a journal was
                  there: --restore (which completes the swap first, then
                  exchanges the generations): status 0, and the exchanged
                  names show exactly what the recovery left: the new
                  generation live, the old one under .BAK, reports the new
                  (after a --restore=NAME: --restore=NAME again, and the
                  names hold what a clean one done twice leaves).
Whenever the strace log shows that the journal and its directory had been
synced before the cut, the recovery must have put the new generation live;
before that, either generation is right.

Sections:
  run       every kill point of a run with Ram3 Llow10 Lnor20 Lvip50 FnorD4
            FlowC5 Del30 Kil5 Log, on the sample BBS as a first run (no
            .BAK) and as a second run (a backup generation, reports in TXT).
  fallback  the same with renameat2 refusing RENAME_NOREPLACE (EINVAL on
            every call), so that renames go the link + unlink way.
  restore   every kill point of --restore, with and without the fallback,
            on the second-run directory after the swept run (so that the two
            generations differ); the generation put back counts as new.
  restorename
            every kill point of --restore=NAME, with and without the
            fallback, on a directory whose QCKEPT/NAME holds the .BAK files
            and record of a night, moved there by hand, and a night after
            them: the kept generation put live counts as new, and both it
            and the one it replaces (into QCKEPT/NAME, with a record quoting
            the one there) must be whole under some name; the recovery is
            told by --restore=NAME again, which completes the swap and then
            puts the other generation back, as two clean ones leave it.
  keep      every kill point of a keeping night (the nightly words and
            --keep=3, on the sample BBS after three gentler nights that kept
            two generations in QCKEPT), with and without the fallback: the
            old .BAK generation moved there with its record, the oldest
            pruned; what QCKEPT holds is checked as the live names are.
  otherdev  the kill points of the second run again, with the copy brought
            back under another device number (another loop device), as a
            disk can come back after a reboot.
  random    --random cuts (per data mode) at random moments of a run on a
            base of --users users (a run of about a second and a half).
--data gives the ext4 data modes to sweep: ordered (the
default mode) and writeback (metadata may reach the disk before the data:
a rename into place of a file not synced first shows as a damaged file).

What it cannot show: ext4 commits its metadata in order, and a sync of any
file commits every name change made before it, so a missing directory sync
shows only where no later sync follows; a file renamed into place without a
sync first does show (an empty or short file after the cut), in both data
modes. The loop device completes each write it is given, so a sector torn
half-way is not simulated.

What it found: a swap cut short was refused as names changed by hand
(status 255, the sysop to rename by hand) whenever the disk came back under
another device number, because the journal compared device numbers: 37 of
the 174 cuts of a second run in otherdev. Since the journal tells a file by
its inode and size, every section passes in both data modes.

Status: 0 when nothing was found, 1 otherwise (every finding printed with
the case), 77 when it cannot run here (not root, no loop mount, no strace).
Every mount, loop device and image it made is removed at the end, on
failure too; --keep leaves the images of the cases that found something.
"""

import argparse
import concurrent.futures
import hashlib
import os
import random
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

# How two snapshots differ, and how a log of strace is read and its calls
# counted, as the outside fault sweep does it.
from strace_sweep import RECORD_TIMES, calls_in_log, diff, joined_strace_lines
# A generation kept in QCKEPT/NAME, laid out by hand as a keeping night leaves it.
from strace_sweep import KeptTemplate

WORDS = ["Ram3", "Llow10", "Lnor20", "Lvip50", "FnorD4", "FlowC5", "Del30", "Kil5", "Log"]
LIVE = ["USERS.BBS", "LASTREAD.BBS", "USERSXI.BBS"]
BAK = ["USERS.BAK", "LASTREAD.BAK", "USERSXI.BAK"]
REPORTS = ["quills.asc", "quills.ans"]
JOURNAL = "quillcount.journal"
TEMP_SUFFIXES = (".qc-new", ".qc-old")
TEMP_NAMES = ("MAINT.TMP", JOURNAL)
FILE_SYSCALLS = [
    "openat", "open", "read", "pread64", "write", "pwrite64", "fsync", "fdatasync", "close",
    "renameat2", "rename", "renameat", "link", "linkat", "unlink", "unlinkat", "fchown",
    "fchmod", "flock", "ftruncate", "fallocate", "lstat", "stat", "fstat", "newfstatat", "statx",
    "sync_file_range", "mkdir", "mkdirat", "rmdir", "lseek", "fcntl", "getdents64",
]
KEEP_WORDS = WORDS + ["--keep=3"]
KEPT_DIR = "QCKEPT"
FALLBACK = ["-e", "inject=renameat2:error=EINVAL"]
MOUNT_OPTIONS = "commit=300,noauto_da_alloc"
SYSCTLS = {"/proc/sys/vm/dirty_expire_centisecs": 360000,
           "/proc/sys/vm/dirty_writeback_centisecs": 360000}


class CannotRun(Exception):
    pass


# ------------------------------------------------------------ loop devices and mounts

class Devices:
    """Every loop device attached and file system mounted here, so that the
    end (or a failure) takes each of them down. Loop devices are taken and
    given back under one lock, so that a worker can hand its device number
    from one image to the next without another worker taking it between."""

    def __init__(self):
        self.lock = threading.Lock()
        self.attached = set()
        self.mounted = set()

    def _losetup(self, args):
        p = subprocess.run(["losetup"] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        return p.returncode, p.stdout.decode().strip(), p.stderr.decode().strip()

    def attach(self, image, device=None):
        with self.lock:
            return self._attach(image, device)

    def _attach(self, image, device):
        for _ in range(50):
            if device:
                rc, out, err = self._losetup([device, image])
                got = device
            else:
                rc, out, err = self._losetup(["--find", "--show", image])
                got = out
            if rc == 0:
                self.attached.add(got)
                return got
            time.sleep(0.05)
        raise CannotRun("losetup %s %s: %s" % (device or "--find", image, err))

    def _detach(self, device):
        for _ in range(50):
            rc, _, err = self._losetup(["-d", device])
            if rc == 0:
                self.attached.discard(device)
                return
            time.sleep(0.05)
        raise CannotRun("losetup -d %s: %s" % (device, err))

    def detach(self, device):
        with self.lock:
            self._detach(device)

    def hand_over(self, device, image):
        """Detaches `device` and attaches `image` to the same device number."""
        with self.lock:
            self._detach(device)
            return self._attach(image, device)

    def mount(self, device, mnt, options):
        p = subprocess.run(["mount", "-t", "ext4", "-o", options, device, mnt],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if p.returncode != 0:
            raise CannotRun("mount %s on %s: %s" % (device, mnt, p.stdout.decode().strip()))
        self.mounted.add(mnt)

    def umount(self, mnt):
        for _ in range(50):
            if subprocess.run(["umount", mnt], stderr=subprocess.DEVNULL).returncode == 0:
                self.mounted.discard(mnt)
                return
            time.sleep(0.1)
        subprocess.run(["umount", "-l", mnt], stderr=subprocess.DEVNULL)
        self.mounted.discard(mnt)

    def take_down(self):
        for mnt in sorted(self.mounted, reverse=True):
            self.umount(mnt)
        for device in sorted(self.attached):
            try:
                self.detach(device)
            except CannotRun as e:
                print("could not detach %s: %s" % (device, e), file=sys.stderr)


DEV = Devices()


def make_image(path, megabytes):
    with open(path, "wb") as f:
        f.truncate(megabytes << 20)
    subprocess.run(["mkfs.ext4", "-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0",
                    path], check=True, stdout=subprocess.DEVNULL)


def copy_image(src, dst, flush=False):
    """`flush`: the copy is written out to the disk under it, so that the
    first sync through the loop device does not have to (a run's timing
    then is its own)."""
    subprocess.run(["cp", "--sparse=always", src, dst], check=True)
    if flush:
        fd = os.open(dst, os.O_RDONLY)
        try:
            os.fsync(fd)
        finally:
            os.close(fd)


class Mounted:
    """An image attached and mounted at mnt; down again on leaving."""

    def __init__(self, image, mnt, options, attached=None):
        """`attached`: the loop device image is attached to already."""
        self.image, self.mnt, self.options = image, mnt, options
        os.makedirs(mnt, exist_ok=True)
        self.device = attached or DEV.attach(image)
        try:
            DEV.mount(self.device, mnt, options)
        except BaseException:
            DEV.detach(self.device)
            raise

    def down(self, keep_device=False):
        DEV.umount(self.mnt)
        if not keep_device:
            DEV.detach(self.device)


def check_can_mount(work):
    if os.geteuid() != 0:
        raise CannotRun("it needs root (loop devices and mounts)")
    for tool in ("strace", "mkfs.ext4", "losetup", "mount", "umount"):
        if shutil.which(tool) is None:
            raise CannotRun("%s is not installed" % tool)
    image = os.path.join(work, "probe.img")
    make_image(image, 16)
    m = Mounted(image, os.path.join(work, "probe"), MOUNT_OPTIONS)
    try:
        with open(os.path.join(m.mnt, "x"), "w") as f:
            f.write("x")
    finally:
        m.down()
        os.unlink(image)


def raise_sysctls():
    saved = {}
    for path, value in SYSCTLS.items():
        try:
            with open(path) as f:
                old = int(f.read().strip())
            if old < value:
                with open(path, "w") as f:
                    f.write(str(value))
                saved[path] = old
        except OSError as e:
            print("note: %s left as it is (%s)" % (path, e))
    return saved


def restore_sysctls(saved):
    for path, old in saved.items():
        try:
            with open(path, "w") as f:
                f.write(str(old))
        except OSError as e:
            print("could not put %s back to %d: %s" % (path, old, e), file=sys.stderr)


# ------------------------------------------------------------ directories

def digest(path):
    h = hashlib.sha1()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def snapshot(root):
    """Every name under root (lost+found aside): kind, mode, a digest of the bytes."""
    state = {}
    for dirpath, dirnames, filenames in os.walk(root):
        if dirpath == root and "lost+found" in dirnames:
            dirnames.remove("lost+found")
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root)
            st = os.lstat(path)
            entry = {"mode": stat.S_IMODE(st.st_mode), "kind": "other"}
            if stat.S_ISREG(st.st_mode):
                entry["kind"] = "file"
                entry["bytes"] = digest(path)
                entry["size"] = st.st_size
                if name == "QCNIGHT.TXT":
                    # A night's record holds the run's own start and the
                    # times of the files it read, which differ from one
                    # copy of a directory to the next.
                    with open(path, "rb") as f:
                        entry["bytes"] = hashlib.sha1(RECORD_TIMES.sub(rb"\1WHEN", f.read())).hexdigest()
                    entry.pop("size")
            elif stat.S_ISDIR(st.st_mode):
                entry["kind"] = "dir"
            state[rel] = entry
    return state


def leftovers(state):
    return sorted(n for n in state
                  if n.endswith(TEMP_SUFFIXES) or os.path.basename(n) in TEMP_NAMES)


def files_of(state, names):
    return tuple(state[n]["bytes"] if n in state and state[n]["kind"] == "file" else None
                 for n in names)


class Gen:
    """What the names of a BBS directory hold: live, backup, reports and
    the kept generations."""

    def __init__(self, state, bulletin_dir):
        self.live = files_of(state, LIVE)
        self.bak = files_of(state, BAK)
        self.reports = files_of(state, [os.path.join(bulletin_dir, n) for n in REPORTS]
                                + ["RATIO.LOG"])
        self.kept = tuple(sorted((n, e["kind"], e.get("bytes")) for n, e in state.items()
                                 if n == KEPT_DIR or n.startswith(KEPT_DIR + "/")))
        self.files = {n: e["bytes"] for n, e in state.items() if e["kind"] == "file"}

    def held(self, names):
        return tuple(self.files.get(n) for n in names)

    def key(self):
        return (self.live, self.bak, self.reports, self.kept)

    def exchanged(self):
        g = Gen({}, "")
        g.live, g.bak, g.reports, g.kept = self.bak, self.live, self.reports, self.kept
        return g

    def __eq__(self, other):
        return self.key() == other.key()


def set_text_path(config, text):
    with open(config, "r+b") as f:
        f.seek(812)
        f.write(bytes([len(text)]) + text.encode("latin-1"))


def gist(out):
    """The first lines of a message on one line, the banner left out."""
    lines = [x.strip() for x in out.splitlines() if x.strip()]
    lines = [x for x in lines if "QUILLCOUNT - " not in x and "Free Software" not in x]
    return " / ".join(lines[:3])[:300]


def run(binary, cwd, args, strace=None, log=None, timeout=60):
    cmd = [binary] + args
    if strace is not None:
        cmd = ["strace", "-f", "-y", "-o", log or os.devnull] + strace + cmd
    try:
        p = subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, timeout=timeout)
        return p.returncode, p.stdout.decode("latin-1")
    except subprocess.TimeoutExpired as e:
        return "timeout", (e.stdout or b"").decode("latin-1")


# ------------------------------------------------------------ templates

class Template:
    """A BBS directory on an ext4 image, and what clean runs make of it.
    `old` and `new` are the names before and after the cut operation;
    `after_old` and `after_new` what the nightly run makes of each.
    `pair`: the names the live files swap with (the .BAK names, or the
    three of a kept generation); `again`: the words of the run that, on a
    copy of a cut with a journal, completes the swap and then goes on, and
    what it leaves (by default --restore: the new generation exchanged)."""

    def __init__(self, name, image, bulletin_dir, args, old, new, after_old, after_new, users,
                 pair=BAK, again=None):
        self.name, self.image, self.bulletin_dir, self.args = name, image, bulletin_dir, args
        self.old, self.new, self.after_old, self.after_new = old, new, after_old, after_new
        self.users, self.pair = users, pair
        self.again = again or (["--restore"], new.exchanged())
        self.restores = args[0].startswith("--restore")
        # The nightly words of the run after a cut.
        self.night = WORDS if self.restores else args


def clean_runs(binary, src, work, bulletin_dir, sequences, timeout):
    """Gen of src, and of src after each sequence of clean runs."""
    gens = [Gen(snapshot(src), bulletin_dir)]
    for seq in sequences:
        ref = os.path.join(work, "ref")
        shutil.copytree(src, ref)
        for args in seq:
            status, out = run(binary, ref, args, timeout=timeout)
            if status != 0:
                raise CannotRun("a clean %s ended with %s:\n%s" % (" ".join(args), status, out))
        gens.append(Gen(snapshot(ref), bulletin_dir))
        shutil.rmtree(ref)
    return gens


def image_of(src, image, megabytes):
    """An ext4 image holding src as bbs/, cleanly unmounted."""
    make_image(image, megabytes)
    m = Mounted(image, image + ".mnt", MOUNT_OPTIONS)
    try:
        shutil.copytree(src, os.path.join(m.mnt, "bbs"))
        os.sync()
    finally:
        m.down()
    os.rmdir(image + ".mnt")


def make_templates(build, work, sections, users):
    binary = os.path.join(build, "quillcount")
    sample = os.path.join(build, "make-sample-bbs")
    temps = {}
    first = os.path.join(work, "src-first")
    os.mkdir(first)
    subprocess.run([sample, first], check=True, stdout=subprocess.DEVNULL)
    second = os.path.join(work, "src-second")
    os.mkdir(second)
    subprocess.run([sample, second], check=True, stdout=subprocess.DEVNULL)
    os.mkdir(os.path.join(second, "TXT"))
    set_text_path(os.path.join(second, "CONFIG.RA"), "TXT\\")
    if run(binary, second, ["Ram5", "Log"])[0] != 0:
        raise CannotRun("the gentler first run of the second template failed")
    for name, src, bdir in (("first run", first, ""), ("second run", second, "TXT")):
        g = clean_runs(binary, src, work, bdir, [[WORDS], [WORDS, WORDS]], 60)
        image = os.path.join(work, "tpl-%s.img" % name.split()[0])
        image_of(src, image, 32)
        temps[name] = Template(name, image, bdir, WORDS, g[0], g[1], g[1], g[2], 21)
    # --restore after the swept run, so that the two generations differ
    # (the gentler run changes no record).
    back = os.path.join(work, "src-restore")
    shutil.copytree(second, back)
    if run(binary, back, WORDS)[0] != 0:
        raise CannotRun("the run before --restore failed")
    g = clean_runs(binary, back, work, "TXT",
                   [[["--restore"]], [WORDS], [["--restore"], WORDS]], 60)
    if g[0].live == g[0].bak:
        raise CannotRun("the --restore template has the same bytes in both generations")
    image = os.path.join(work, "tpl-restore.img")
    image_of(back, image, 32)
    shutil.rmtree(back)
    temps["--restore"] = Template("--restore", image, "TXT", ["--restore"], g[0], g[1], g[2], g[3],
                                21)
    if "restorename" in sections:
        # --restore=NAME of a generation kept in QCKEPT/NAME; the run after a
        # cut with a journal is --restore=NAME again, which completes the
        # swap and then puts back the generation that was live.
        kept = KeptTemplate(binary, second, os.path.join(work, "src-kept"))
        g = clean_runs(binary, kept.path, work, "TXT",
                       [[kept.args], [WORDS], [kept.args, WORDS], [kept.args, kept.args]], 60)
        if g[0].live == g[1].live or g[0].held(kept.kept_names) != g[1].live:
            raise CannotRun("the --restore=NAME template does not exchange two generations")
        image = os.path.join(work, "tpl-kept.img")
        image_of(kept.path, image, 32)
        shutil.rmtree(kept.path)
        temps["--restore=NAME"] = Template("--restore=NAME", image, "TXT", kept.args, g[0], g[1],
                                           g[2], g[3], 21, kept.kept_names, (kept.args, g[4]))
    if "keep" in sections:
        keep = os.path.join(work, "src-keep")
        os.mkdir(keep)
        subprocess.run([sample, keep], check=True, stdout=subprocess.DEVNULL)
        for _ in range(3):
            if run(binary, keep, ["Ram5", "Log", "--keep=3"])[0] != 0:
                raise CannotRun("an earlier night of the keep template failed")
        g = clean_runs(binary, keep, work, "", [[KEEP_WORDS], [KEEP_WORDS, KEEP_WORDS]], 60)
        if len(g[0].kept) != 11 or g[0].kept == g[1].kept:
            raise CannotRun("the keep template does not keep two generations that a night prunes")
        image = os.path.join(work, "tpl-keep.img")
        image_of(keep, image, 32)
        shutil.rmtree(keep)
        temps["keeping night"] = Template("keeping night", image, "", KEEP_WORDS, g[0], g[1], g[1],
                                          g[2], 21)
    if "random" in sections:
        big = os.path.join(work, "src-big")
        os.mkdir(big)
        subprocess.run([os.path.join(build, "make-bench-bbs"), big, str(users)], check=True,
                       stdout=subprocess.DEVNULL)
        if run(binary, big, ["Ram5", "Log"], timeout=600)[0] != 0:
            raise CannotRun("the gentler first run of the large base failed")
        g = clean_runs(binary, big, work, "", [[WORDS], [WORDS, WORDS]], 600)
        size = sum(os.path.getsize(os.path.join(big, n)) for n in os.listdir(big))
        image = os.path.join(work, "tpl-big.img")
        image_of(big, image, 64 + 3 * (size >> 20))
        temps["big"] = Template("%d users" % users, image, "", WORDS, g[0], g[1], g[1], g[2],
                                users)
        shutil.rmtree(big)
    shutil.rmtree(first)
    shutil.rmtree(second)
    return temps


def count_calls(binary, tpl, work, extra):
    """Calls of each file syscall made after main() begins, and before (the
    loader's, which strace's call numbers count too)."""
    case = os.path.join(work, "count")
    os.mkdir(case)
    image = os.path.join(case, "dev.img")
    copy_image(tpl.image, image)
    m = Mounted(image, os.path.join(case, "m"), MOUNT_OPTIONS)
    log = os.path.join(case, "log")
    try:
        run(binary, os.path.join(m.mnt, "bbs"), tpl.args, log=log,
            strace=["-e", "trace=" + ",".join(FILE_SYSCALLS)] + extra)
    finally:
        m.down()
    counts, before = calls_in_log(log)
    shutil.rmtree(case)
    return counts, before


# ------------------------------------------------------------ one cut

def journal_synced(log, bbs):
    """From a strace -y log: whether the journal had been put under its name,
    and whether the BBS directory was synced after that, before the process
    died."""
    named = False
    try:
        with open(log, encoding="latin-1") as f:
            for line in joined_strace_lines(f):
                m = re.match(r"\d+ +(\w+)\((.*)\) += (-?\d+)", line)
                if not m or m.group(3).startswith("-"):
                    continue
                sc, args = m.group(1), m.group(2)
                if sc in ("rename", "renameat", "renameat2", "link", "linkat"):
                    names = re.findall(r'"([^"]*)"', args)
                    if len(names) >= 2 and names[1] == JOURNAL:
                        named = True
                elif sc in ("fsync", "fdatasync") and named:
                    if re.match(r"\d+<%s>" % re.escape(bbs), args.strip()):
                        return True, True
    except OSError:
        pass
    return named, False


def killed_at(log):
    """The call the process died at (strace's line before the kill), or ''
    when it was not killed."""
    last = ""
    with open(log, encoding="latin-1") as f:
        for line in joined_strace_lines(f):
            if "killed by SIGKILL" in line:
                return last[:150] or "before any traced call"
            if "+++" not in line and "---" not in line and " " in line:
                last = line.split(" ", 1)[1].strip()
    return ""


PAIR_WORDS = [("had been swapped with", "done"), ("completed its swap with", "half"),
              ("swapped with", "not begun")]


def pair_claims(out):
    """What the next run says of each pair: done, half, not begun."""
    claims = {}
    for p, live in enumerate(LIVE):
        for line in out.splitlines():
            s = line.strip()
            if not s.startswith(live + " "):
                continue
            rest = s[len(live):].strip()
            for words, claim in PAIR_WORDS:
                if rest.startswith(words):
                    claims[p] = claim
                    break
            if p in claims:
                break
    return claims


class Case:
    def __init__(self, tpl, label, data, cut, other_device=False):
        self.tpl, self.label, self.data, self.cut = tpl, label, data, cut
        self.other_device = other_device


def judge_cut_state(case, state, synced, problems):
    """The device as the cut left it, before any run."""
    tpl = case.tpl
    have = {e["bytes"] for e in state.values() if e["kind"] == "file"}
    # A restore puts one generation live and keeps the other: both must be whole.
    names = LIVE + (tpl.pair if tpl.restores else [])
    for name, data in zip(names, tpl.old.held(names)):
        if data and data not in have:
            problems.append("cut state: no name holds %s of a generation that was there "
                            "(a user lost)" % name)
    g = Gen(state, tpl.bulletin_dir)
    if JOURNAL in state:
        return "journal"
    if g == tpl.new:
        return "new"
    if synced:
        problems.append("cut state: the journal had been synced, yet there is none and the new "
                        "generation is not in place")
    if g == tpl.old:
        return "old"
    problems.append("cut state: no journal, and the names hold neither the old generation nor "
                    "the new one (live %s, %s %s)" % (
                        "old" if g.live == tpl.old.live else "new" if g.live == tpl.new.live
                        else "mixed", os.path.dirname(tpl.pair[0]) or ".BAK",
                        "old" if g.held(tpl.pair) == tpl.old.held(tpl.pair) else "new"
                        if g.held(tpl.pair) == tpl.new.held(tpl.pair) else "mixed"))
    return "mixed"


def judge_claims(tpl, state, claims, problems):
    for p, claim in claims.items():
        names = [LIVE[p], tpl.pair[p]]
        now = files_of(state, names)
        # MAINT.TMP still holding a file of the pair: the swap of that pair
        # was cut short before its last step (where each link of a rename
        # across two directories is synced, a cut can leave it so).
        moving = files_of(state, ["MAINT.TMP"])[0] in [b for b in tpl.old.held(names) if b]
        done = now == tpl.new.held(names) and not moving
        untouched = now == tpl.old.held(names) and not moving
        if claim == "done" and not done:
            problems.append("next run: says %s had been swapped, but the cut state does not "
                            "hold the new pair" % LIVE[p])
        if claim == "not begun" and not untouched:
            problems.append("next run: says the earlier run had not come to %s, but its pair "
                            "was changed" % LIVE[p])
        if claim == "half" and (done or untouched):
            problems.append("next run: says %s was cut short half-way, but the pair is %s"
                            % (LIVE[p], "done" if done else "untouched"))


def recovered_expectation(case, where):
    return case.tpl.new if where in ("journal", "new") else case.tpl.old


def run_case(binary, work, case, index, keep):
    tpl = case.tpl
    opts = MOUNT_OPTIONS + ",data=" + case.data
    d = os.path.join(work, "case-%05d" % index)
    os.mkdir(d)
    image, cut, cut2 = (os.path.join(d, n) for n in ("dev.img", "cut.img", "cut2.img"))
    copy_image(tpl.image, image, flush=tpl.users >= 1000)
    problems = []
    result = {"label": case.label, "template": tpl.name, "data": case.data,
              "problems": problems, "dir": d}
    m = Mounted(image, os.path.join(d, "m"), opts)
    bbs = os.path.join(m.mnt, "bbs")
    log = os.path.join(d, "strace.log")
    try:
        status, out, reached = case.cut(binary, bbs, log)
        # The cut: the device as it is this moment, the file system still mounted.
        copy_image(image, cut)
    except BaseException:
        m.down()
        raise
    named, synced = journal_synced(log, bbs)
    result.update(status=status, reached=reached, synced=synced)
    if not reached:
        m.down()
        shutil.rmtree(d)
        return None  # the call was never made: nothing was cut
    if named:
        copy_image(cut, cut2)  # for the look at what the recovery alone leaves
    if case.other_device:
        device = DEV.attach(cut)  # while the first is attached: another number
        m.down()
    else:
        m.down(keep_device=True)
        device = DEV.hand_over(m.device, cut)
    os.unlink(image)
    try:
        c = Mounted(cut, os.path.join(d, "c"), opts, device)
    except BaseException:
        DEV.detach(device)
        raise
    bbs = os.path.join(c.mnt, "bbs")
    where = "?"
    try:
        state0 = snapshot(bbs)
        where = judge_cut_state(case, state0, synced, problems)
        expect = recovered_expectation(case, where)
        if synced and expect != tpl.new:
            problems.append("the journal had been synced, yet the recovery would leave the old "
                            "generation")
        # A dry run: says what it found, changes nothing.
        s, out = run(binary, bbs, tpl.night + ["--dry-run"], timeout=600)
        if s != 0:
            problems.append("dry run after the cut ended with %s: %s" % (s, gist(out)))
        if snapshot(bbs) != state0:
            problems.append("the dry run changed the directory: " + diff(state0, snapshot(bbs)))
        if ("was cut short by an earlier run" in out) != (where == "journal"):
            problems.append("dry run: %s of a swap cut short, with %s journal" % (
                "tells" if "was cut short by an earlier run" in out else "says nothing",
                "a" if where == "journal" else "no"))
        # The nightly run.
        s, out = run(binary, bbs, tpl.night, timeout=600)
        state1 = snapshot(bbs)
        told = "was cut short by an earlier run" in out
        if s != 0:
            problems.append("next run ended with %s: %s" % (s, gist(out)))
        if told != (where == "journal"):
            problems.append("next run: %s a swap cut short, with %s journal" % (
                "tells of" if told else "says nothing of", "a" if where == "journal" else "no"))
        if told and not ("Completed it, pair by pair" in out or "All its renames were done" in out):
            problems.append("next run: tells of a swap cut short without saying it completed it")
        judge_claims(case.tpl, state0, pair_claims(out), problems)
        # A run that completed a swap cut short stops there: that swap was
        # the killed night's work, so the names hold what the recovery left.
        # Without a journal the run goes on with a night of its own.
        if where == "journal":
            after = expect
        else:
            after = tpl.after_new if expect == tpl.new else tpl.after_old
        got = Gen(state1, tpl.bulletin_dir)
        if s == 0 and got != after:
            problems.append("next run: the names do not hold the run of the %s generation "
                            "(live %s, .BAK %s, %s %s, reports %s)" % (
                                "new" if expect == tpl.new else "old",
                                "right" if got.live == after.live else "wrong",
                                "right" if got.bak == after.bak else "wrong",
                                KEPT_DIR, "right" if got.kept == after.kept else "wrong",
                                "right" if got.reports == after.reports else "wrong"))
        if leftovers(state1):
            problems.append("next run left behind " + ", ".join(leftovers(state1)))
    finally:
        c.down(keep_device=where == "journal" and named)
    if where == "journal" and not named:
        problems.append("a journal after the cut, but the run never put one under its name")
    elif where == "journal":
        # What the recovery itself left, told by a restore: it completes the
        # swap, then exchanges the two generations.
        device = DEV.hand_over(c.device, cut2)
        try:
            r = Mounted(cut2, os.path.join(d, "r"), opts, device)
        except BaseException:
            DEV.detach(device)
            raise
        try:
            rbbs = os.path.join(r.mnt, "bbs")
            words, want = tpl.again
            s, out = run(binary, rbbs, words, timeout=600)
            state2 = snapshot(rbbs)
            if s != 0:
                problems.append("%s after the cut ended with %s: %s"
                                % (words[0], s, gist(out)))
            elif "was cut short by an earlier run" not in out:
                problems.append("%s after the cut says nothing of the swap it completed"
                                % words[0])
            got = Gen(state2, tpl.bulletin_dir)
            if s == 0 and got != want:
                problems.append("recovery: the names did not hold the new generation exchanged "
                                "with the other (live %s, .BAK %s, %s %s, reports %s)" % (
                                    "right" if got.live == want.live else "wrong",
                                    "right" if got.bak == want.bak else "wrong",
                                    KEPT_DIR, "right" if got.kept == want.kept else "wrong",
                                    "right" if got.reports == want.reports else "wrong"))
            if leftovers(state2):
                problems.append("%s after the cut left behind %s"
                                % (words[0], ", ".join(leftovers(state2))))
        finally:
            r.down()
    result["where"] = where
    if problems and keep:
        result["kept"] = d
    else:
        shutil.rmtree(d)
    return result


# ------------------------------------------------------------ the cuts

def kill_at(syscall, when, extra):
    def cut(binary, bbs, log):
        s, out = run(binary, bbs, cut.args,
                     strace=extra + ["-e", "inject=%s:signal=KILL:when=%d" % (syscall, when)],
                     log=log)
        return s, out, killed_at(log)
    return cut


def kill_point_cases(binary, work, tpl, extra, prefix, data, other_device=False):
    counts, loader = count_calls(binary, tpl, work, extra)
    if extra == FALLBACK:
        counts.pop("renameat2", None)  # refused on every call already
    cases = []
    for sc, n in sorted(counts.items()):
        skip = loader.get(sc, 0)
        for k in range(skip + 1, skip + n + 1):
            cut = kill_at(sc, k, extra)
            cut.args = tpl.args
            cases.append(Case(tpl, "%s%s:when=%d" % (prefix, sc, k), data, cut, other_device))
    return cases, counts


def commit_window(binary, work, tpl):
    """When, from its start, a clean run writes its journal and when it ends
    (seconds), on the template's image."""
    case = os.path.join(work, "timing")
    os.mkdir(case)
    image = os.path.join(case, "dev.img")
    copy_image(tpl.image, image, flush=True)
    m = Mounted(image, os.path.join(case, "m"), MOUNT_OPTIONS)
    log = os.path.join(case, "log")
    try:
        run(binary, os.path.join(m.mnt, "bbs"), tpl.args, log=log, timeout=600,
            strace=["-ttt", "--seccomp-bpf", "-e", "trace=execve,openat,exit_group"])
    finally:
        m.down()
    start = journal = end = None
    with open(log, encoding="latin-1") as f:
        for line in f:
            mt = re.match(r"\d+ +(\d+\.\d+) ", line)
            if not mt:
                continue
            t = float(mt.group(1))
            start = t if start is None else start
            if journal is None and JOURNAL + ".qc-new" in line:
                journal = t
            end = t
    shutil.rmtree(case)
    return end - start, journal - start


def kill_after(delay, from_journal=False):
    """SIGKILL `delay` seconds after the run began, or, `from_journal`, after
    its journal's staging file appeared (the commit's start)."""
    def cut(binary, bbs, log):
        p = subprocess.Popen(["strace", "-f", "-y", "-o", log, "--seccomp-bpf", "-e",
                              "trace=fsync,fdatasync,rename,renameat,renameat2,link,linkat,"
                              "unlink,unlinkat"] + [binary] + WORDS,
                             cwd=bbs, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
        # The traced run: strace's child once it has become the program
        # (strace forks helpers of its own first).
        child = None
        deadline = time.time() + 10
        while child is None and time.time() < deadline and p.poll() is None:
            try:
                with open("/proc/%d/task/%d/children" % (p.pid, p.pid)) as f:
                    pids = [int(x) for x in f.read().split()]
            except OSError:
                pids = []
            for pid in pids:
                try:
                    with open("/proc/%d/cmdline" % pid, "rb") as f:
                        if f.read().split(b"\0")[0] == binary.encode():
                            child = pid
                except OSError:
                    pass
            if child is None:
                time.sleep(0.0002)
        staging = os.path.join(bbs, JOURNAL + ".qc-new")
        while from_journal and child is not None and p.poll() is None:
            if os.path.lexists(staging) or os.path.lexists(os.path.join(bbs, JOURNAL)):
                break
            time.sleep(0.0001)
        if child is not None:
            time.sleep(delay)
            try:
                os.kill(child, signal.SIGKILL)
            except ProcessLookupError:
                pass
        out = p.communicate(timeout=600)[0].decode("latin-1")
        reached = killed_at(log) or "the run had ended (status %s)" % p.returncode
        return p.returncode, out, reached
    return cut


def random_cases(binary, work, tpl, count, data, rng):
    length, journal = commit_window(binary, work, tpl)
    cases = []
    for i in range(count):
        if i % 2 == 0:
            delay = rng.uniform(0, length * 1.05)
            label = "random %.4f s into a run of %.3f s" % (delay, length)
        else:
            delay = rng.uniform(0, (length - journal) * 1.2)
            label = "random %.4f s into a commit of %.4f s" % (delay, length - journal)
        cases.append(Case(tpl, label, data, kill_after(delay, i % 2 == 1)))
    return cases, length, journal


# ------------------------------------------------------------ main

def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build"))
    ap.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 4))
    ap.add_argument("--sections", default="run,fallback,restore,restorename,keep,otherdev,random")
    ap.add_argument("--data", default="ordered,writeback")
    ap.add_argument("--random", type=int, default=12,
                    help="cuts at random moments, per data mode")
    ap.add_argument("--users", type=int, default=1000000, help="users of the random cuts' base")
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--work", default=None, help="directory for the images (default: a temp dir)")
    ap.add_argument("--keep", action="store_true", help="keep the images of findings")
    opts = ap.parse_args()
    build = os.path.abspath(opts.build)
    binary = os.path.join(build, "quillcount")
    sections = set(opts.sections.split(","))
    datas = [x for x in opts.data.split(",") if x]
    seed = opts.seed if opts.seed is not None else int(time.time())
    rng = random.Random(seed)
    work = tempfile.mkdtemp(prefix="qc-powercut-", dir=opts.work)
    saved = {}
    found = []
    try:
        try:
            check_can_mount(work)
        except (CannotRun, subprocess.CalledProcessError) as e:
            print("powercut_sweep: cannot run here: %s" % e)
            return 77
        saved = raise_sysctls()
        t0 = time.time()
        temps = make_templates(build, work, sections, opts.users)
        cases = []
        for data in datas:
            plans = []
            if "run" in sections:
                plans += [(temps["first run"], [], "", False), (temps["second run"], [], "", False)]
            if "fallback" in sections:
                plans += [(temps["first run"], FALLBACK, "fallback ", False),
                          (temps["second run"], FALLBACK, "fallback ", False)]
            if "restore" in sections:
                plans += [(temps["--restore"], [], "", False),
                          (temps["--restore"], FALLBACK, "fallback ", False)]
            if "restorename" in sections:
                plans += [(temps["--restore=NAME"], [], "", False),
                          (temps["--restore=NAME"], FALLBACK, "fallback ", False)]
            if "keep" in sections:
                plans += [(temps["keeping night"], [], "", False),
                          (temps["keeping night"], FALLBACK, "fallback ", False)]
            if "otherdev" in sections:
                plans += [(temps["second run"], [], "other device ", True)]
            for tpl, extra, prefix, other in plans:
                c, counts = kill_point_cases(binary, work, tpl, extra, prefix, data, other)
                cases += c
                print("%-9s %-26s %-14s %s" % (data, prefix + "kill points", tpl.name,
                                              " ".join("%s:%d" % kv for kv in sorted(counts.items()))))
            if "random" in sections:
                c, length, journal = random_cases(binary, work, temps["big"], opts.random, data,
                                                  rng)
                cases += c
                print("%-9s %-26s %-10s a run of %.3f s, its journal at %.3f s (seed %d)"
                      % (data, "random moments", temps["big"].name, length, journal, seed))
        results = []
        big_jobs = max(1, min(opts.jobs, 2))
        small = [c for c in cases if c.tpl.users < 1000]
        large = [c for c in cases if c.tpl.users >= 1000]
        for group, jobs in ((small, opts.jobs), (large, big_jobs)):
            with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
                futures = [pool.submit(run_case, binary, work, c, i, opts.keep)
                           for i, c in enumerate(group, start=len(results))]
                for f in futures:
                    r = f.result()
                    if r is not None:
                        results.append(r)
        tally = {}
        for r in results:
            section = ("random" if r["label"].startswith("random") else
                       "other device" if r["label"].startswith("other device") else
                       "fallback" if r["label"].startswith("fallback") else "kill points")
            key = (r["data"], r["template"], section)
            t = tally.setdefault(key, {"cases": 0, "synced": 0, "old": 0, "new": 0,
                                       "journal": 0, "mixed": 0, "?": 0, "found": 0})
            t["cases"] += 1
            t["synced"] += 1 if r["synced"] else 0
            t[r.get("where", "?")] += 1
            t["found"] += 1 if r["problems"] else 0
            for p in r["problems"]:
                found.append("[%s, data=%s] %s (killed at %s; status %s%s)\n    %s" % (
                    r["template"], r["data"], r["label"], r["reached"], r["status"],
                    "; kept in " + r["kept"] if r.get("kept") else "", p))
        print("%-9s %-14s %-12s %6s %7s  cut state: %4s %4s %8s %6s  %s" % (
            "data", "template", "section", "cuts", "synced", "old", "new", "journal", "other",
            "with findings"))
        for key in sorted(tally):
            t = tally[key]
            print("%-9s %-14s %-12s %6d %7d             %4d %4d %8d %6d  %d" % (
                key[0], key[1], key[2], t["cases"], t["synced"], t["old"], t["new"],
                t["journal"], t["mixed"] + t["?"], t["found"]))
        print("%d cuts in %.0f s" % (len(results), time.time() - t0))
    except CannotRun as e:
        found.append("could not go on: %s" % e)
    finally:
        DEV.take_down()
        restore_sysctls(saved)
        if not opts.keep or not found:
            shutil.rmtree(work, ignore_errors=True)
    for f in found:
        print("FINDING " + f)
    print("%d finding(s)" % len(found))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
