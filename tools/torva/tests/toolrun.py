"""Shared pieces of the torva tool tests: running torva (natively or under the cross
build's emulator) and writing the library's binary files from known records."""
import argparse
import os
import struct
import subprocess
import sys
import time

TICK_TAG = b"V202508_TickData"
TICK_HEADER = struct.Struct("<64s81s9sIiq")  # 170 bytes
TICK_RECORD = struct.Struct("<qHdddddIQQddidi")  # 102 bytes
BAR_RECORD = struct.Struct("<QddddQdii")  # 64 bytes
TDX_RECORD = struct.Struct("<Ifffffii")  # 32 bytes

assert TICK_HEADER.size == 170 and TICK_RECORD.size == 102
assert BAR_RECORD.size == 64 and TDX_RECORD.size == 32


def parse_args(description):
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--torva", required=True, help="the torva executable")
    parser.add_argument("--emulator", nargs="*", default=[], help="runner for a cross build")
    parser.add_argument("--work", required=True, help="scratch directory (emptied first)")
    return parser.parse_args()


def fresh_directory(path):
    if os.path.isdir(path):
        for root, dirs, files in os.walk(path, topdown=False):
            for name in files:
                os.remove(os.path.join(root, name))
            for name in dirs:
                full = os.path.join(root, name)
                if os.path.islink(full):
                    os.remove(full)
                else:
                    os.rmdir(full)
    os.makedirs(path, exist_ok=True)


class Torva:
    """Runs torva with arguments; returns (exit code, stdout, stderr) as UTF-8 text."""

    def __init__(self, args):
        self.command = list(args.emulator) + [args.torva]

    def run(self, *arguments, cwd=None, timeout=300, stdin=subprocess.DEVNULL, env=None):
        started = time.monotonic()
        done = subprocess.run(self.command + [str(a) for a in arguments], cwd=cwd,
                              stdin=stdin, capture_output=True, timeout=timeout, env=env)
        self.last_seconds = time.monotonic() - started
        out = done.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
        err = done.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
        return done.returncode, out, err


def write_ticks(path, instrument, day, ticks):
    """ticks: tuples (t, ms, lp, v, oi, tv, tt). Writes a binary tick file."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(TICK_HEADER.pack(TICK_TAG, instrument.encode(), day.encode(), 102, len(ticks),
                                 int(time.time())))
        for t, ms, lp, v, oi, tv, tt in ticks:
            f.write(TICK_RECORD.pack(t, ms, lp, lp, lp, lp, lp, v, oi, tv, tt, lp - 1, 5, lp + 1, 7))


def write_bars(path, bars):
    """bars: tuples (t, o, h, l, c, v, to, pc, tc). Writes a binary bar file."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        for bar in bars:
            f.write(BAR_RECORD.pack(*bar))


def read_bars(path):
    with open(path, "rb") as f:
        data = f.read()
    return [BAR_RECORD.unpack_from(data, i) for i in range(0, len(data), 64)]


def tree(path):
    """Every path below `path`, relative to it (folders end with a slash)."""
    found = set()
    for root, dirs, files in os.walk(path):
        rel = os.path.relpath(root, path)
        found.update(os.path.join(rel, d) + "/" for d in dirs)
        found.update(os.path.join(rel, f) for f in files)
    return found


class Checks:
    """check(condition, what) prints and remembers; finish(name) ends the test."""

    def __init__(self):
        self.failures = []

    def __call__(self, condition, what):
        check(condition, what, self.failures)

    def finish(self, name):
        finish(name, self.failures)


def start(description):
    """The opening of every tool test: arguments parsed, the work directory emptied.
    Returns (args, work, torva, check)."""
    args = parse_args(description)
    work = os.path.abspath(args.work)
    fresh_directory(work)
    return args, work, Torva(args), Checks()


def check(condition, what, failures):
    print(("ok: " if condition else "FAILED: ") + what)
    if not condition:
        failures.append(what)


def finish(name, failures):
    if failures:
        print(f"{name}: FAILED ({len(failures)} checks)")
        sys.exit(1)
    print(f"{name}: PASSED")
    sys.exit(0)
