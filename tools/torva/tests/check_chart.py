#!/usr/bin/env python3
"""torva chart on known bar files, rendered offline by headless Chromium: every stored bar
is on the page or accounted for, night bars sit on the evening they traded with their
calendar time, the readout shows the bar, volume has a pane of its own, rising candles are
red, and every instrument can be chosen (exit 77 when Chromium is not installed)."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chromium  # noqa: E402
import png_pixels  # noqa: E402
import toolrun  # noqa: E402

RED = (0xEF, 0x53, 0x50)
GREEN = (0x26, 0xA6, 0x9A)
DAY = 86400
MONDAY_0302 = 1772380800  # 2026-03-02 00:00:00 +08:00


def at(day, hour, minute):
    return MONDAY_0302 + day * DAY + hour * 3600 + minute * 60


def label(day, hour, minute):
    return f"2026-03-{2 + day:02d} {hour:02d}:{minute:02d}"


def main():
    args, work, torva, check = toolrun.start(__doc__)
    browser = chromium.find()
    if browser is None:
        print("check_chart: SKIPPED (no chromium; scripts/setup installs it)")
        sys.exit(77)

    # As a recorder stores them: Monday's day session, then the night that belongs to
    # Tuesday (stamped with Tuesday's date, from 21:00 and after midnight), then Tuesday's
    # day session; the last night bar once partial, then completed.
    slots = ([(0, 9, m) for m in range(0, 60)] + [(1, 21, m) for m in range(0, 40)] +
             [(1, 0, m) for m in range(0, 20)] + [(1, 9, m) for m in range(0, 40)])
    expected = ([label(0, 9, m) for m in range(0, 60)] + [label(0, 21, m) for m in range(0, 40)] +
                [label(1, 0, m) for m in range(0, 20)] + [label(1, 9, m) for m in range(0, 40)])
    bars, price = [], 3500.0
    for i, (day, hour, minute) in enumerate(slots):
        step = 6.0 if (i // 6) % 2 == 0 else -5.0
        o, c = price, price + step
        bars.append((at(day, hour, minute), o, max(o, c) + 2, min(o, c) - 2, c, 50 + 10 * (i % 7),
                     1e5 + i, 0, 100))
        price = c
    partial = list(bars[119])
    partial[4], partial[5] = partial[1], 1
    bars.insert(119, tuple(partial))
    data = os.path.join(work, "data")
    toolrun.write_bars(os.path.join(data, "KLineBinary", "min1", "X1.min1"), bars)
    toolrun.write_bars(os.path.join(data, "KLineBinary", "min1", "Y2.min1"), bars[:30])

    page = os.path.join(work, "chart.html")
    rc, out, err = torva.run("chart", data, "X1", "min1", "--out", page)
    print(out)
    check(rc == 0 and os.path.exists(page), f"torva chart writes the page ({err.strip()[:200]})")
    check(f"X1: {len(bars)} bars, 40 night bars moved to the calendar date they traded on, "
          f"1 replaced by a later bar of the same time, {len(bars) - 1} shown" in out,
          "torva chart accounts for every stored bar")
    if rc != 0:
        check.finish("check_chart")
    with open(page, encoding="utf-8") as f:
        html = f.read()
    check("LightweightCharts" in html and "<script src" not in html,
          "the page inlines the charting library and loads no script")

    rc, dom, err = chromium.run(browser, "file://" + page, work)
    state = chromium.page_state(dom)
    check(state is not None, f"the page runs in Chromium ({err[-300:]})")
    if state:
        print({k: v for k, v in state.items() if k != "times"})
        last = bars[-1]
        check(state["instruments"] == ["X1", "Y2"], "both recorded instruments can be chosen")
        check(state["times"] == expected,
              "night bars sit between the day sessions, labelled with the evening they traded")
        check(f"{label(1, 9, 39)}  (trading day 2026-03-03)" in state["readout"] and
              f"O {last[1]:g}" in state["readout"] and f"C {last[4]:g}" in state["readout"] and
              f"V {last[5]}" in state["readout"] and f"Turnover {last[6]:g}" in state["readout"],
              f"the readout shows the newest bar ({state['readout']})")
        check(state["volumePane"] == 1, "volume has a pane and a scale of its own")

    shot = os.path.join(work, "chart.png")
    rc, _, err = chromium.run(browser, "file://" + page, work, screenshot=shot)
    check(os.path.exists(shot), f"chromium takes the screenshot ({err[-300:]})")
    if os.path.exists(shot):
        (red, green), total = png_pixels.count_colours(shot, [RED, GREEN])
        print(f"pixels: red {red}, green {green} of {total}")
        # 159 candles over 1200x700 cover far more than this; a blank page has none.
        check(red > 2000 and green > 2000, "the screenshot shows candles of both colours")
        width, height, rows, channels = png_pixels.read_png(shot)
        # The newest bar rises: with red up, the right end of the candle pane shows red.
        right = [rows[y][x * channels:x * channels + 3] for y in range(80, height * 2 // 3)
                 for x in range(width - 200, width - 60)]
        check(sum(1 for p in right if png_pixels.near(p, RED)) > 20,
              "the newest (rising) candles at the right edge are red")
    check.finish("check_chart")


if __name__ == "__main__":
    main()
