#!/usr/bin/env python3
"""`torva demo` as a new user runs it, in an empty directory: it must finish with OK, and
its summary must agree with the tick and bar files it left in ./torva-demo."""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import toolrun  # noqa: E402


def table(lines, first_header):
    """Rows (lists of cells) of the aligned table whose header starts with first_header."""
    rows, inside = [], False
    for line in lines:
        if line.startswith(first_header):
            inside = True
            continue
        if inside:
            if not line.strip():
                break
            rows.append(line.split())
    return rows


def main():
    args, work, torva, check = toolrun.start(__doc__)

    rc, out, err = torva.run("demo", cwd=work, timeout=540)
    print(out)
    print(f"torva demo took {torva.last_seconds:.1f} s")
    check(rc == 0 and out.rstrip().endswith("torva demo: OK"),
          f"torva demo ends with OK (exit {rc}; stderr: {err.strip()[-600:]})")
    demo = os.path.join(work, "torva-demo")
    lines = out.splitlines()

    tick_rows = table(lines, "instrument  trading_day")
    check(len(tick_rows) >= 4, "the summary lists ticks per instrument and trading day")
    days = {row[1] for row in tick_rows}
    check(len(days) == 2, f"ticks of two trading days, day and night session ({sorted(days)})")
    for instrument, day, delivered, read_back, *_ in tick_rows:
        path = os.path.join(demo, "TickBinary", instrument, f"{instrument}_{day}.tick")
        if not os.path.exists(path):
            check(False, f"{path} exists")
            continue
        with open(path, "rb") as f:
            data = f.read()
        tag, inst, tday, size, count, _ = toolrun.TICK_HEADER.unpack_from(data)
        check(tag.rstrip(b"\0") == toolrun.TICK_TAG and inst.rstrip(b"\0").decode() == instrument
              and tday.rstrip(b"\0").decode() == day and size == 102,
              f"{instrument} {day}: tick file header")
        check(count == int(read_back) == int(delivered) and len(data) == 170 + 102 * count,
              f"{instrument} {day}: {count} records in the file, as the summary says")
        times = [toolrun.TICK_RECORD.unpack_from(data, 170 + 102 * i)[0] for i in range(count)]
        check(times == sorted(times), f"{instrument} {day}: ticks in time order")

    bar_rows = table(lines, "instrument  min1_bars")
    check(len(bar_rows) == 4, "the summary lists the bars of the four instruments")
    for instrument, min1, min5, *_ in bar_rows:
        for period, expected in (("min1", min1), ("min5", min5)):
            path = os.path.join(demo, "KLineBinary", period, f"{instrument}.{period}")
            bars = toolrun.read_bars(path) if os.path.exists(path) else []
            check(len(bars) == int(expected) > 0 and os.path.getsize(path) % 64 == 0,
                  f"{instrument} {period}: {expected} bars in the file")
            sound = all(b[3] <= min(b[1], b[4]) and b[2] >= max(b[1], b[4]) for b in bars)
            check(sound, f"{instrument} {period}: every bar has low <= open, close <= high")

    chart = os.path.join(demo, "chart.html")
    check(os.path.exists(chart) and "LightweightCharts" in open(chart, encoding="utf-8").read(),
          "the chart page is written")
    check(os.path.isdir(os.path.join(demo, "flow")), "the flow directory is inside the demo's")

    # Options that cannot work are refused before the previous demo's files are touched.
    marker = os.path.join(demo, "leftover.txt")
    open(marker, "w").close()
    for bad in (["--speed", "-1"], ["--end", "20260302-13:00:00"], ["--start", "tomorrow"],
                ["--chart-period", "min7"]):
        rc_bad, _, err_bad = torva.run("demo", *bad, cwd=work, timeout=60)
        check(rc_bad == 2 and bad[0] in err_bad and os.path.exists(marker)
              and os.path.exists(chart), f"demo {' '.join(bad)} is refused, the folder untouched")
    # A second run empties the demo's own directory instead of appending to it.
    rc2, out2, _ = torva.run("demo", "--speed", "2000", "--end", "20260302-14:20:00", cwd=work,
                             timeout=300)
    check(not os.path.exists(marker), "a second demo starts from an empty directory")
    # A directory the demo did not make is never emptied.
    other = os.path.join(work, "other")
    os.makedirs(other, exist_ok=True)
    keep = os.path.join(other, "keep.txt")
    open(keep, "w").close()
    rc3, _, err3 = torva.run("demo", "--dir", other, cwd=work, timeout=120)
    check(rc3 == 1 and os.path.exists(keep), "a foreign non-empty directory is refused")
    check.finish("check_demo")


if __name__ == "__main__":
    main()
