#!/usr/bin/env python3
"""torva record --chart: the live chart served on loopback while torva front is recorded,
watched by headless Chromium, which must see new candles appear in one page during the
recording; the candles it shows are the bars the recording stored (exit 77 without
Chromium or without the live chart in this build)."""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chromium  # noqa: E402
import png_pixels  # noqa: E402
import toolrun  # noqa: E402

RED = (0xEF, 0x53, 0x50)
GREEN = (0x26, 0xA6, 0x9A)


def main():
    args, work, torva, check = toolrun.start(__doc__)
    browser = chromium.find()
    rc, out, _ = torva.run("record", "--help")
    if browser is None or not re.search(r"^\s+--chart\b", out, re.MULTILINE):
        print("check_live_chart: SKIPPED (no chromium, or this torva has no --chart)")
        sys.exit(77)
    rc, _, err = torva.run("record", "--instruments", "X", "--bar-mode", "0", "--chart", "0")
    check(rc == 2 and "--bar-mode" in err, "--chart without bars is refused")

    front = subprocess.Popen(torva.command + ["front", "--port", "0", "--speed", "120", "--start",
                                              "20260302-09:00:00", "--instruments",
                                              "rb2605,cu2605", "--seconds", "40"],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL)
    data = os.path.join(work, "data")
    record = None
    seen = []
    try:
        address = re.search(r"tcp://127\.0\.0\.1:\d+",
                            front.stdout.readline().decode("utf-8", "replace")).group(0)
        record = subprocess.Popen(torva.command + ["record", "--front", address, "--data", data,
                                                   "--instruments", "rb2605,cu2605", "--seconds",
                                                   "11", "--chart", "0"],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  stdin=subprocess.DEVNULL)
        line = b""
        while b"live chart on" not in line and record.poll() is None:
            line = record.stderr.readline()
        url = re.search(r"http://[0-9.]+:\d+/", line.decode("utf-8", "replace"))
        check(url is not None and url.group(0).startswith("http://127.0.0.1:"),
              f"the live chart listens on loopback ({line.decode(errors='replace').strip()})")
        if url:
            page = chromium.Browser(browser, work)
            try:
                page.open(url.group(0))
                for _ in range(4):
                    time.sleep(1.5)
                    seen.append(page.state())
                page.screenshot(os.path.join(work, "live.png"))
            finally:
                page.close()
        out, err = record.communicate(timeout=60)
    finally:
        if record and record.poll() is None:
            record.kill()
        front.terminate()
        front.wait(timeout=30)
    print(err.decode("utf-8", "replace") if record else "")
    states = [s for s in seen if s]
    for s in states:
        print({k: s[k] for k in ("bars", "updates", "firstCount", "last", "readout")})
    check(len(states) == 4, "the page runs and reports its state")
    if len(states) == 4:
        first, last = states[0], states[-1]
        check(first["bars"] >= 1 and last["bars"] > first["bars"] and last["last"] > first["last"],
              "new candles appear in the page while the recording runs")
        check(last["updates"] > first["updates"] >= 1, "the page keeps receiving bars")
        check(last["instruments"] == ["rb2605", "cu2605"], "both instruments can be chosen")
        stored = {time.strftime("%Y-%m-%d %H:%M", time.localtime(b[0])) for b in
                  toolrun.read_bars(os.path.join(data, "KLineBinary", "min1", "rb2605.min1"))}
        check(set(last["times"][:-1]) <= stored,
              "the completed candles are bars the recording stored")
    shot = os.path.join(work, "live.png")
    if os.path.exists(shot):
        (red, green), total = png_pixels.count_colours(shot, [RED, GREEN])
        print(f"pixels: red {red}, green {green} of {total}")
        check(red + green > 1000, "the screenshot shows the candles")
    check.finish("check_live_chart")


if __name__ == "__main__":
    main()
