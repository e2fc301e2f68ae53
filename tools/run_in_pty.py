#!/usr/bin/env python3
"""Runs a command on a pseudo-terminal of its own, so that a Windows console
program under wine has a console (a Ctrl+C it sends itself needs one).
Everything it writes goes to OUT_FILE, or, given --stderr ERR_FILE, its
standard error goes to ERR_FILE as it writes it (the console stays for
the rest); the exit status is the command's (128 + N for a command ended
by signal N, as a shell says it).

    run_in_pty.py [--stderr ERR_FILE] OUT_FILE COMMAND [ARGS...]
"""
import fcntl
import os
import pty
import struct
import sys
import termios

# Wide enough that no line of the run (the outcome line of a night ended by
# a signal is about 100 columns) is folded by the console.
COLUMNS = 250
ROWS = 50


def main():
    args = sys.argv[1:]
    err_path = None
    if args[0] == "--stderr":
        err_path, args = args[1], args[2:]
    out_path, command = args[0], args[1:]
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(sys.stdin.fileno(), termios.TIOCSWINSZ,
                    struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        if err_path is not None:
            err = os.open(err_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
            os.dup2(err, 2)
            os.close(err)
        os.execvp(command[0], command)
    with open(out_path, "wb") as out:
        while True:
            try:
                data = os.read(fd, 65536)
            except OSError:  # the terminal is gone with its last writer
                break
            if not data:
                break
            out.write(data)
    _, status = os.waitpid(pid, 0)
    code = os.waitstatus_to_exitcode(status)
    return 128 - code if code < 0 else code


if __name__ == "__main__":
    sys.exit(main())
