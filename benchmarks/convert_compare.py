#!/usr/bin/python3
"""The batch conversions beside numpy and pandas on the same 1,000,000 records.

Usage: /usr/bin/python3 benchmarks/convert_compare.py [--benchmark PATH] [--data-dir DIR]

Runs convert_benchmark (Release build; default <repo>/build/bench/bin/convert_benchmark),
which writes its inputs into the data directory and times the library and its reference
loops; then times, on the same files:
  - ticks: numpy read of the binary tick file, pandas resample to 1 minute, OHLC;
  - bars: numpy read of 1-minute bars, pandas resample to 5 minutes;
  - TDX: a vectorised numpy decode of the .lc1 file including the local-time conversion.
Prints every figure with its target and exits 1 when one is missed:
  DataTicksToKlines <= 2x sort+pass and >= 3x faster than pandas;
  ConvertKlines <= 2x tight merge and >= 10x faster than pandas;
  GetTDXKlines >= 10x faster than numpy.
Uses Debian's python3-numpy and python3-pandas only.

Large arrays: numpy asks the kernel for transparent huge pages for its arrays
(madvise), and so does the library for the large arrays it hands to the host; the
benchmark program gets them from glibc's allocator for its own buffers as well through
GLIBC_TUNABLES=glibc.malloc.hugetlb=1 unless --no-hugepages is given. Every result
array of 1,000,000 bars is 64 MB of fresh memory, and without huge pages its first
touch alone can cost more than the whole conversion.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
import pandas as pd

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REPEATS = 5

TICK_DTYPE = np.dtype([("t", "<i8"), ("ms", "<u2"), ("lp", "<f8"), ("op", "<f8"),
                       ("hp", "<f8"), ("lop", "<f8"), ("ap", "<f8"), ("v", "<u4"),
                       ("oi", "<u8"), ("tv", "<u8"), ("tt", "<f8"), ("bp1", "<f8"),
                       ("bv1", "<i4"), ("ap1", "<f8"), ("av1", "<i4")])
KLINE_DTYPE = np.dtype([("t", "<u8"), ("o", "<f8"), ("h", "<f8"), ("l", "<f8"), ("c", "<f8"),
                        ("v", "<u8"), ("to", "<f8"), ("pc", "<i4"), ("tc", "<i4")])
TDX_DTYPE = np.dtype([("date", "<u4"), ("o", "<f4"), ("h", "<f4"), ("l", "<f4"), ("c", "<f4"),
                      ("amount", "<f4"), ("volume", "<i4"), ("extra", "<i4")])
assert TICK_DTYPE.itemsize == 102 and KLINE_DTYPE.itemsize == 64 and TDX_DTYPE.itemsize == 32
TICK_HEADER = 170


def best_of(function):
    best = float("inf")
    for _ in range(REPEATS):
        start = time.perf_counter()
        function()
        best = min(best, time.perf_counter() - start)
    return best


def pandas_ticks(path):
    ticks = np.fromfile(path, dtype=TICK_DTYPE, offset=TICK_HEADER)
    frame = pd.DataFrame({"lp": ticks["lp"], "tv": ticks["tv"], "tt": ticks["tt"],
                          "oi": ticks["oi"]},
                         index=pd.to_datetime(ticks["t"], unit="s"))
    frame = frame[~frame.index.duplicated(keep="first")]
    grouped = frame.resample("60s", closed="left", label="right")
    bars = grouped["lp"].ohlc()
    bars["v"] = grouped["tv"].last() - grouped["tv"].first()
    bars["to"] = grouped["tt"].last() - grouped["tt"].first()
    bars["tc"] = grouped["lp"].count()
    return bars.dropna()


def pandas_bars(path):
    bars = np.fromfile(path, dtype=KLINE_DTYPE)
    frame = pd.DataFrame({name: bars[name] for name in ("o", "h", "l", "c", "v", "to", "pc", "tc")},
                         index=pd.to_datetime(bars["t"].astype("i8"), unit="s"))
    merged = frame.resample("300s", closed="right", label="right").agg(
        {"o": "first", "h": "max", "l": "min", "c": "last", "v": "sum", "to": "sum",
         "pc": "sum", "tc": "sum"})
    return merged.dropna()


def numpy_tdx(path):
    records = np.fromfile(path, dtype=TDX_DTYPE)
    w = (records["date"] & 0xFFFF).astype(np.int64)
    minutes = (records["date"] >> 16).astype(np.int64)
    year = 2004 + (w >> 11)
    month = (w % 2048) // 100
    day = (w % 2048) % 100
    # Calendar days since 1970 for every record, then the zone's offset (daylight saving
    # off, as the library converts) once per distinct day.
    dates = ((year - 1970).astype("datetime64[Y]").astype("datetime64[M]")
             + (month - 1).astype("timedelta64[M]")).astype("datetime64[D]") \
        + (day - 1).astype("timedelta64[D]")
    distinct, inverse = np.unique(dates, return_inverse=True)
    offsets = np.empty(len(distinct), dtype=np.int64)
    for i, value in enumerate(distinct.astype("datetime64[s]").astype(np.int64)):
        tm = time.gmtime(int(value))
        offsets[i] = int(time.mktime((tm.tm_year, tm.tm_mon, tm.tm_mday, 0, 0, 0, 0, 0, 0))) \
            - int(value)
    seconds = dates.astype("datetime64[s]").astype(np.int64) + minutes * 60 + offsets[inverse]
    bars = np.empty(len(records), dtype=KLINE_DTYPE)
    bars["t"] = seconds
    for name in ("o", "h", "l", "c"):
        bars[name] = records[name]
    bars["v"] = records["volume"].astype(np.int64)
    bars["to"] = records["amount"]
    bars["pc"] = records["extra"]
    bars["tc"] = 8088
    return bars


def run_benchmark(program, data_dir, hugepages):
    env = dict(os.environ, TORVA_CONVERT_BENCH_DIR=data_dir)
    if hugepages:
        env["GLIBC_TUNABLES"] = "glibc.malloc.hugetlb=1"
    out = subprocess.run([program, "--benchmark_format=json", "--benchmark_repetitions=3",
                          "--benchmark_report_aggregates_only=true"],
                         check=True, capture_output=True, text=True, env=env)
    results = {}
    for bench in json.loads(out.stdout)["benchmarks"]:
        if bench.get("aggregate_name") != "mean":
            continue
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[bench["time_unit"]]
        results[bench["run_name"]] = (bench["real_time"] * scale, bench)
    return results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--benchmark",
                        default=os.path.join(ROOT, "build", "bench", "bin", "convert_benchmark"))
    parser.add_argument("--data-dir", default=None)
    parser.add_argument("--no-hugepages", action="store_true",
                        help="run the benchmark program without transparent huge pages")
    args = parser.parse_args()
    data_dir = args.data_dir or tempfile.mkdtemp(prefix="torva-convert-bench-")
    os.environ.setdefault("TZ", "CST-8")
    time.tzset()

    ours = run_benchmark(args.benchmark, data_dir, not args.no_hugepages)
    tick_file = os.path.join(data_dir, "ticks.tick")
    bar_file = os.path.join(data_dir, "bars.min1")
    tdx_file = os.path.join(data_dir, "28#RB2510.lc1")
    # The same number of bars on both sides, as a check that the pipelines do the same work.
    print(f"pandas bars: ticks->1min {len(pandas_ticks(tick_file))}, "
          f"1min->5min {len(pandas_bars(bar_file))}, tdx {len(numpy_tdx(tdx_file))}")
    py_ticks = best_of(lambda: pandas_ticks(tick_file))
    py_bars = best_of(lambda: pandas_bars(bar_file))
    py_tdx = best_of(lambda: numpy_tdx(tdx_file))

    def ratio(name):
        return ours[name][1]["ratio_to_baseline"]

    checks = [
        ("DataTicksToKlines (recorded order) / sort+pass",
         ratio("BM_DataTicksToKlinesVsBaseline/shuffled:0/manual_time"), "<=", 2.0),
        ("DataTicksToKlines (shuffled) / sort+pass",
         ratio("BM_DataTicksToKlinesVsBaseline/shuffled:1/manual_time"), "<=", 2.0),
        ("pandas read+resample+OHLC / DataTicksToKlines from file",
         py_ticks / ours["BM_DataTicksToKlinesFromFile"][0], ">=", 3.0),
        ("ConvertKlines / tight merge", ratio("BM_ConvertKlinesVsBaseline/manual_time"), "<=", 2.0),
        ("pandas resample / ConvertKlines", py_bars / ours["BM_ConvertKlines"][0], ">=", 10.0),
        ("numpy decode incl. local time / GetTDXKlines", py_tdx / ours["BM_GetTDXKlines"][0],
         ">=", 10.0),
    ]
    print(f"{'':58} {'ours ms':>9} {'python ms':>10}")
    for label, mine, theirs in [("DataTicksToKlines from file", "BM_DataTicksToKlinesFromFile",
                                 py_ticks),
                                ("ConvertKlines", "BM_ConvertKlines", py_bars),
                                ("GetTDXKlines", "BM_GetTDXKlines", py_tdx)]:
        print(f"{label:58} {1000 * ours[mine][0]:9.2f} {1000 * theirs:10.2f}")
    misses = 0
    for label, value, op, target in checks:
        ok = value <= target if op == "<=" else value >= target
        misses += 0 if ok else 1
        print(f"{label:58} {value:9.2f}x  target {op} {target:g}  {'ok' if ok else 'MISSED'}")
    print(f"convert_compare: {misses} target(s) missed")
    return 1 if misses else 0


if __name__ == "__main__":
    sys.exit(main())
