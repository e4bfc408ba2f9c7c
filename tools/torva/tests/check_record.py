#!/usr/bin/env python3
"""torva record against torva front: it records, reports a refused instrument, rebuilds the
session after the front drops the connection, and what it stored matches its summary."""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import toolrun  # noqa: E402

MARCH2_0904 = 1772413200 + 4 * 60  # 2026-03-02 09:04:00 +08:00


def main():
    args, work, torva, check = toolrun.start(__doc__)

    front = subprocess.Popen(torva.command + ["front", "--port", "0", "--speed", "60", "--start",
                                              "20260302-09:00:00", "--instruments",
                                              "rb2605,m2605", "--disconnect-at",
                                              "20260302-09:03:00", "--seconds", "60"],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL)
    try:
        first = front.stdout.readline().decode("utf-8", "replace")
        match = re.search(r"tcp://127\.0\.0\.1:\d+", first)
        check(match is not None, f"torva front says where it listens ({first.strip()})")
        if match is None:
            check.finish("check_record")
        data = os.path.join(work, "data")
        rc, out, err = torva.run("record", "--front", match.group(0), "--data", data,
                                 "--instruments", "rb2605,m2605,zz1", "--seconds", "9",
                                 timeout=120)
    finally:
        front.terminate()
        front.wait(timeout=30)
    print(out)
    print(err)
    check(rc == 0, "torva record exits 0")
    summary = re.search(r"recorded (\d+) ticks \((\d+) stored\)", out)
    check(summary is not None, "torva record prints its summary")
    check("subscription of zz1 refused (error 16)" in err, "the unknown instrument is named")
    check("connection lost, reconnecting" in err, "the dropped connection is rebuilt")

    stored, last_time = 0, 0
    for instrument in ("rb2605", "m2605"):
        path = os.path.join(data, "TickBinary", instrument, f"{instrument}_20260302.tick")
        if not os.path.exists(path):
            check(False, f"{path} exists")
            continue
        with open(path, "rb") as f:
            content = f.read()
        count = toolrun.TICK_HEADER.unpack_from(content)[4]
        stored += count
        if count:
            last_time = max(last_time, toolrun.TICK_RECORD.unpack_from(
                content, 170 + 102 * (count - 1))[0])
        bars = os.path.join(data, "KLineBinary", "min1", f"{instrument}.min1")
        check(os.path.exists(bars) and os.path.getsize(bars) >= 64, f"{instrument}: minute bars")
    if summary:
        check(stored == int(summary.group(1)) == int(summary.group(2)),
              f"the tick files hold all {summary.group(1)} ticks delivered ({stored})")
    check(last_time >= MARCH2_0904, "ticks after the reconnection are stored")
    check.finish("check_record")


if __name__ == "__main__":
    main()
