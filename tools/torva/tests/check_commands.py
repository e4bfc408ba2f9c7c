#!/usr/bin/env python3
"""torva ticks, bars, resample and tdx on files this test writes itself (TZ=CST-8)."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import toolrun  # noqa: E402

MARCH2_0900 = 1772413200  # 2026-03-02 09:00:00 +08:00
MARCH2_1000 = MARCH2_0900 + 3600


def make_ticks():
    ticks, tv, tt = [], 0, 0.0
    for i in range(300):  # one tick a second, 09:00:00 to 09:04:59
        lp = 3500 + (i * 7 % 11) - 5
        v = i % 7 + 1
        tv += v
        tt += v * lp * 10
        ticks.append((MARCH2_0900 + i, 0, float(lp), v, 10000 + i % 13, tv, tt))
    return ticks


def expected_minute_bars(ticks):
    """Bars of the tick conversion: stamped with the end of their minute; volume, turnover
    and open-interest change from the first to the last tick of the bar."""
    bars = {}
    for t, _ms, lp, _v, oi, tv, tt in ticks:
        end = t + 60 - (t + 60) % 60
        bars.setdefault(end, []).append((lp, oi, tv, tt))
    rows = []
    for end, group in sorted(bars.items()):
        prices = [g[0] for g in group]
        rows.append((end, prices[0], max(prices), min(prices), prices[-1],
                     group[-1][2] - group[0][2], group[-1][3] - group[0][3],
                     group[-1][1] - group[0][1], len(group)))
    return rows


def local_text(seconds, ms=None):
    import time
    text = time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(seconds))
    return text if ms is None else f"{text}.{ms:03d}"


def price(value):
    text = f"{value:.6f}".rstrip("0").rstrip(".")
    return "0" if text == "-0" else text


def bar_csv(bar):
    t, o, h, l, c, v, to, pc, tc = bar
    return ",".join([local_text(t), price(o), price(h), price(l), price(c), str(v), f"{to:.2f}",
                     str(pc), str(tc)])


def csv_rows(out):
    lines = [line for line in out.splitlines() if line]
    return lines[0], lines[1:]


def main():
    args, work, torva, check = toolrun.start(__doc__)
    os.environ["TZ"] = "CST-8"
    data = os.path.join(work, "data")

    ticks = make_ticks()
    toolrun.write_ticks(os.path.join(data, "TickBinary", "X1", "X1_20260302.tick"), "X1",
                        "20260302", ticks)
    minute_bars = []
    for i in range(120):  # 10:00 to 11:59, stamped at the start of their minute
        o = 3500.0 + i % 9
        c = o + (2 if i % 3 else -2)
        minute_bars.append((MARCH2_1000 + 60 * i, o, max(o, c) + 1, min(o, c) - 1, c, 10 + i,
                            1000.0 * (10 + i), i % 5 - 2, 120))
    toolrun.write_bars(os.path.join(data, "KLineBinary", "min1", "X1.min1"), minute_bars)

    # ticks: the newest three as CSV, and the table form.
    rc, out, err = torva.run("ticks", data, "X1", "20260302", "--last", "3", "--csv")
    header, rows = csv_rows(out)
    check(rc == 0, f"ticks exits 0 (stderr: {err.strip()[:200]})")
    check(header == "time,last,volume,total_volume,open_interest,turnover,bid1,bid_volume1,"
          "ask1,ask_volume1", "ticks CSV header")
    last = ticks[-1]
    check(rows[-1:] == [",".join([local_text(last[0], 0), price(last[2]), str(last[3]),
                                  str(last[5]), str(last[4]), f"{last[6]:.2f}",
                                  price(last[2] - 1), "5", price(last[2] + 1), "7"])],
          "ticks --last 3 ends with the newest tick")
    check(len(rows) == 3, "ticks --last 3 gives three rows")
    rc, out, _ = torva.run("ticks", data, "X1", "20260302")
    lines = out.splitlines()
    check(rc == 0 and len(lines) == 301, "ticks prints a header and all 300 ticks")
    check(len({len(line) for line in lines}) == 1, "ticks table rows are aligned")

    # bars: the stored file read back.
    rc, out, _ = torva.run("bars", data, "X1", "min1", "--last", "2", "--csv")
    _, rows = csv_rows(out)
    check(rc == 0 and rows == [bar_csv(b) for b in minute_bars[-2:]], "bars --last 2 as CSV")

    # resample: the stored day through GetTickToKlines and as a host array through
    # DataTicksToKlines give the same bars, which are the expected ones.
    expected = [bar_csv(b) for b in expected_minute_bars(ticks)]
    rc, out, err = torva.run("resample", "ticks", data, "X1", "20260302", "min1", "--csv")
    _, rows = csv_rows(out)
    check(rc == 0 and rows == expected, "resample ticks gives the five expected minute bars")
    rc, out, _ = torva.run("resample", "tick-array", data, "X1", "20260302", "min1", "--csv")
    _, rows = csv_rows(out)
    check(rc == 0 and rows == expected, "resample tick-array gives the same bars")
    rc, out, _ = torva.run("resample", "bars", data, "X1", "min1", "--target", "5", "--csv")
    _, rows = csv_rows(out)
    volumes = [int(r.split(",")[5]) for r in rows]
    check(rc == 0 and len(rows) == 24, "resample bars --target 5: 24 five-minute bars")
    check(sum(volumes) == sum(b[5] for b in minute_bars), "resample bars keeps the volume")

    # Without TZ the tool reads in China Standard Time and says so on its first line.
    no_tz = {k: v for k, v in os.environ.items() if k != "TZ"}
    rc, out, err = torva.run("bars", data, "X1", "min1", "--last", "2", "--csv", env=no_tz)
    check(rc == 0 and err.startswith("torva: times in China Standard Time")
          and csv_rows(out)[1] == [bar_csv(b) for b in minute_bars[-2:]],
          "without TZ: China Standard Time, said on the first line")
    rc, out, err = torva.run("--tz", "UTC0", "bars", data, "X1", "min1", "--last", "1", "--csv")
    check(rc == 0 and csv_rows(out)[1][0].startswith("2026-03-02 03:59:00"),
          "--tz chooses another zone")

    # Refusals and adjustments are named.
    rc, out, err = torva.run("bars", data, "X1", "min1", "--last", "-3")
    check(rc != 0 and "--last" in err and "-3" in err and not out, "--last -3 is refused")
    rc, out, err = torva.run("resample", "bars", data, "X1", "min1", "--target", "90", "--csv")
    _, rows = csv_rows(out)
    check(rc == 0 and "--target 90 is capped at 60" in err and len(rows) == 2
          and rows[0].startswith(local_text(MARCH2_1000 + 3600) + ","),
          "resample --target 90: capped at 60 and said so; one-hour bars")
    rc, out, err = torva.run("resample", "bars", data, "X1", "min1", "--target", "15", "--csv")
    _, rows = csv_rows(out)
    check(rc == 0 and rows and int(rows[0].split(",")[5]) == sum(b[5] for b in minute_bars[:16]),
          "resample --target 15: the first bar merges the bars stamped 10:00 through 10:15")
    rc, _, err = torva.run("record", "--front", "127.0.0.1:1", "--instruments", "X1",
                           "--seconds", "1")
    check(rc != 0 and "tcp://127.0.0.1:1" in err, "a front without a scheme is refused with a hint")

    # Reads leave no trace: a missing folder is refused, an existing one stays as it was.
    before = toolrun.tree(data)
    missing = os.path.join(work, "nodir")
    for command in (["ticks", missing, "X1", "20260302"], ["bars", missing, "X1", "min1"],
                    ["ticks", data, "NOPE", "20260302"], ["bars", data, "NOPE", "sec5"],
                    ["resample", "ticks", data, "NOPE", "20260302", "min1"],
                    ["chart", data, "NOPE", "min5", "--out", os.path.join(work, "n.html")]):
        rc, _, err = torva.run(*command)
        check(rc == 1 and err.strip(), f"{command[0]} of nothing fails with a reason")
    check(not os.path.exists(missing), "reads of a missing folder create nothing")
    check(toolrun.tree(data) == before,
          f"reads leave the data folder as it was ({sorted(toolrun.tree(data) ^ before)})")

    # A tick whose cumulative volume went down shows a negative difference.
    toolrun.write_ticks(os.path.join(data, "TickBinary", "X1", "X1_20260303.tick"), "X1",
                        "20260303", [(MARCH2_0900 + 86400, 0, 3500.0, 2**32 - 71632, 1, 10, 1.0)])
    rc, out, _ = torva.run("ticks", data, "X1", "20260303", "--csv")
    check(rc == 0 and csv_rows(out)[1][0].split(",")[2] == "-71632",
          "a negative volume difference prints signed")

    # A failure shows the library's GBK message in UTF-8 and exits non-zero.
    rc, out, err = torva.run("bars", data, "NOPE", "min1")
    check(rc == 1 and "错误:无法打开K线文件" in err, "a missing bar file: message decoded, exit 1")
    rc, _, err = torva.run("--library", os.path.join(work, "no-such-library"), "bars", data,
                           "X1", "min1")
    check(rc == 1 and "cannot load" in err, "a library that cannot be loaded: exit 1")

    # tdx: a daily file read (float32 prices printed as they were stored), its export
    # refused without a terminal to ask and done with --yes; damaged and foreign files
    # fail with the library's words.
    tdx = os.path.join(work, "tdx", "28#RB2510.day")
    os.makedirs(os.path.dirname(tdx), exist_ok=True)
    with open(tdx, "wb") as f:
        for i, day in enumerate([20260302, 20260303, 20260304]):
            f.write(toolrun.TDX_RECORD.pack(day, 36.71 + i, 3510 + i, 14.43, 3505 + i,
                                            1.5e6, 1000 + i, 7))
    rc, out, err = torva.run("tdx", tdx, "--csv")
    _, rows = csv_rows(out)
    check(rc == 0 and len(rows) == 3 and rows[0].startswith("2026-03-02 00:00:00,36.71,3510,14.43,"
                                                            "3505,1000,"),
          f"tdx reads the daily bars, float32 prices shortest ({rows[:1]})")
    damaged = os.path.join(work, "tdx", "bad.day")
    with open(damaged, "wb") as f:
        f.write(b"\x01" * 20)
    foreign = os.path.join(work, "tdx", "bars.txt")
    with open(foreign, "wb") as f:
        f.write(b"\x01" * 32)
    rc, _, err = torva.run("tdx", damaged)
    check(rc == 1 and "错误" in err, "tdx of a damaged file fails with the library's message")
    rc, _, err = torva.run("tdx", foreign)
    check("警告:不支持的文件扩展名" in err, "tdx shows the library's warning of a foreign name")
    export_dir = os.path.join(work, "export")
    exported = os.path.join(export_dir, "KLineBinary", "Day", "RB2510.Day")
    rc, out, err = torva.run("tdx", tdx, "--export", "2", "--data", export_dir)
    check(rc == 1 and not os.path.exists(export_dir) and "--yes" in err,
          "tdx --export without a terminal to ask is refused and names --yes")
    rc, out, err = torva.run("tdx", tdx, "--export", "2", "--yes", "--data", export_dir)
    check(rc == 0 and os.path.exists(exported) and len(toolrun.read_bars(exported)) == 3,
          "tdx --export 2 --yes writes the three bars")

    check.finish("check_commands")


if __name__ == "__main__":
    main()
