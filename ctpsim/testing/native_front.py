#!/usr/bin/python3
"""Starts or stops a ctpsim-front process for tests that need a front outside their process
(the Windows client under wine against the Linux front).

  native_front.py start STATE FRONT_EXE [FRONT_ARGS...]   writes the port to STATE.port
  native_front.py stop STATE                               stops the front started with STATE
"""
import os
import signal
import subprocess
import sys
import time


def start(state, exe, args):
    with open(state + ".log", "wb") as log:
        proc = subprocess.Popen([exe, "--listen", "127.0.0.1:0"] + args,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=log, start_new_session=True)
    line = proc.stdout.readline().decode().strip()
    if not line.isdigit():
        proc.kill()
        sys.exit("ctpsim-front did not print its port (got %r)" % line)
    with open(state + ".pid", "w") as f:
        f.write(str(proc.pid))
    with open(state + ".port", "w") as f:
        f.write(line)
    print("ctpsim-front pid %d listening on port %s" % (proc.pid, line))


def running(pid):
    """True while the process exists and is not a zombie waiting to be reaped."""
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return True


def stop(state):
    try:
        with open(state + ".pid") as f:
            pid = int(f.read())
    except (OSError, ValueError):
        print("no front to stop")
        return
    try:
        os.kill(pid, signal.SIGTERM)
        for _ in range(50):
            if not running(pid):
                break
            time.sleep(0.05)
        else:
            os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    for suffix in (".pid", ".port"):
        try:
            os.remove(state + suffix)
        except OSError:
            pass
    print("ctpsim-front stopped")


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "start":
        start(sys.argv[2], sys.argv[3], sys.argv[4:])
    elif len(sys.argv) == 3 and sys.argv[1] == "stop":
        stop(sys.argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
