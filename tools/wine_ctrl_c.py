#!/usr/bin/env python3
"""Ctrl+C typed at the console of quillcount.exe under wine (through a
pseudo-terminal, which wine's console turns into CTRL_C_EVENT), once the
banner is shown. Where the key lands decides which ending is checked, never
whether the check passes: ended by it (status 130, the outcome line saying
so) with every file as before the run, or as a night done (ended by it after
the commit, or finished before it came) with the files of the reference
night.

    wine_ctrl_c.py WINE QUILLCOUNT_EXE BBS_DIR BEFORE_DIR NIGHT_DIR WORDS...
"""
import filecmp
import os
import pty
import re
import select
import sys
import time


def same_tree(a, b):
    """Whether two directories hold the same names with the same bytes."""
    left, right = sorted(os.listdir(a)), sorted(os.listdir(b))
    if left != right:
        return False
    return all(filecmp.cmp(os.path.join(a, n), os.path.join(b, n), shallow=False) for n in left)


def main():
    wine, exe, bbs, before, night = sys.argv[1:6]
    words = sys.argv[6:]
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(bbs)
        os.execvp(wine, [wine, exe] + words)
    seen = b""
    sent = False
    deadline = time.time() + 300
    while time.time() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            try:
                data = os.read(fd, 65536)
            except OSError:
                break
            if not data:
                break
            seen += data
        if not sent and b"Free Software" in seen:
            os.write(fd, b"\x03")
            sent = True
    _, status = os.waitpid(pid, 0)
    code = os.waitstatus_to_exitcode(status)
    text = seen.decode("utf-8", "replace")
    outcome = re.findall(r"quillcount: ([^\r\n]*) \(status (\d+)\)", text)
    problems = []
    said = int(outcome[-1][1]) if outcome else None
    # Ended by Ctrl+C after the commit, the outcome line gives the status the
    # swap gave (0), as the Linux build's does for a signal there; everywhere
    # else it is the status the process ends with.
    night_then_signal = code == 130 and same_tree(bbs, night)
    if said is None:
        problems.append("no outcome line")
    elif said != code and not (night_then_signal and said == 0):
        problems.append(f"the outcome line says status {said}, the process ended {code}")
    if code == 130 and same_tree(bbs, before):
        ending = "interrupted before the commit, every file as before"
        if "Interrupted by SIGINT: nothing was changed." not in text:
            problems.append("no interrupted message")
    elif code in (0, 130) and same_tree(bbs, night):
        ending = "the night done" + (", then ended by Ctrl+C" if code == 130 else " before Ctrl+C came")
    else:
        ending = f"status {code}"
        problems.append("the files are neither those before the run nor the night's")
    if problems:
        print(f"DIFFER Ctrl+C: {ending}: " + "; ".join(problems))
        print(text[-2000:])
        return 1
    print(f"same   Ctrl+C at the console: {ending} (status {code})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
