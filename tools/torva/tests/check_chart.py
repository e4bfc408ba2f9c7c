#!/usr/bin/env python3
"""torva chart on a known bar file, rendered offline by headless Chromium: the screenshot
must show rising and falling candles (exit 77 when Chromium is not installed)."""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import png_pixels  # noqa: E402
import toolrun  # noqa: E402

UP = (0x26, 0xA6, 0x9A)    # the page's rising candle colour
DOWN = (0xEF, 0x53, 0x50)  # falling
MARCH2_0900 = 1772413200


def find_chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


def main():
    args = toolrun.parse_args(__doc__)
    work = os.path.abspath(args.work)
    toolrun.fresh_directory(work)
    failures = []
    check = lambda cond, what: toolrun.check(cond, what, failures)  # noqa: E731
    chromium = find_chromium()
    if chromium is None:
        print("check_chart: SKIPPED (no chromium; scripts/setup installs it)")
        sys.exit(77)

    # 90 one-minute bars: runs of rising and falling candles with volume.
    bars, price = [], 3500.0
    for i in range(90):
        step = 6.0 if (i // 6) % 2 == 0 else -5.0
        o, c = price, price + step
        bars.append((MARCH2_0900 + 60 * i, o, max(o, c) + 2, min(o, c) - 2, c, 50 + 10 * (i % 7),
                     1e5, 0, 100))
        price = c
    data = os.path.join(work, "data")
    toolrun.write_bars(os.path.join(data, "KLineBinary", "min1", "X1.min1"), bars)

    page = os.path.join(work, "chart.html")
    torva = toolrun.Torva(args)
    rc, out, err = torva.run("chart", data, "X1", "min1", "--out", page)
    check(rc == 0 and os.path.exists(page), f"torva chart writes the page ({err.strip()[:200]})")
    if rc != 0:
        toolrun.finish("check_chart", failures)
    with open(page, encoding="utf-8") as f:
        html = f.read()
    check("LightweightCharts" in html and "<script src" not in html,
          "the page inlines the charting library and loads no script")

    # A closed network: no proxy, every host unresolvable; the page must work offline.
    shot = os.path.join(work, "chart.png")
    profile = os.path.join(work, "profile")
    command = [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
               "--disable-extensions", "--disable-background-networking", "--disable-sync",
               "--disable-component-update", "--disable-default-apps", "--hide-scrollbars",
               "--no-proxy-server", "--host-resolver-rules=MAP * ~NOTFOUND",
               f"--user-data-dir={profile}", "--window-size=1200,700",
               "--virtual-time-budget=5000", f"--screenshot={shot}", "file://" + page]
    done = subprocess.run(command, capture_output=True, timeout=120, stdin=subprocess.DEVNULL)
    check(done.returncode == 0 and os.path.exists(shot),
          f"chromium takes the screenshot ({done.stderr.decode(errors='replace')[-300:]})")
    if os.path.exists(shot):
        (up, down), total = png_pixels.count_colours(shot, [UP, DOWN])
        print(f"pixels: rising {up}, falling {down} of {total}")
        # Candles of 90 bars over 1200x700 cover far more than this; a blank page has none.
        check(up > 2000, "the screenshot shows rising candles")
        check(down > 2000, "the screenshot shows falling candles")
    toolrun.finish("check_chart", failures)


if __name__ == "__main__":
    main()
