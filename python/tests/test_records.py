"""The numpy layouts against the public C header, and field-by-name conversion."""
import os
import re
import subprocess
import sys

import numpy as np
import pytest

import torva_ctp
from torva_ctp import records

from conftest import SOURCE_DIR

HEADER = (SOURCE_DIR / "include" / "torva_ctp" / "records.h").read_text()
DTYPES = {
    "DeliveredTick": torva_ctp.DELIVERED_TICK_DTYPE,
    "TickData": torva_ctp.TICK_DTYPE,
    "KlineData": torva_ctp.KLINE_DTYPE,
    "TickFileHeader": torva_ctp.TICK_FILE_HEADER_DTYPE,
}


def test_sizes_and_offsets_match_the_header_asserts():
    sizes = re.findall(r"sizeof\((\w+)\) == (\d+)", HEADER)
    offsets = re.findall(r"offsetof\((\w+), (\w+)\) == (\d+)", HEADER)
    assert len(sizes) == 4 and len(offsets) >= 20
    for name, size in sizes:
        assert DTYPES[name].itemsize == int(size), name
    for name, member, offset in offsets:
        assert DTYPES[name].fields[member][1] == int(offset), (name, member)


def test_field_names_and_order_match_the_header_structs():
    for name, dtype in DTYPES.items():
        body = re.search(r"typedef struct %s \{(.*?)\} %s;" % (name, name), HEADER, re.S).group(1)
        body = re.sub(r"/\*.*?\*/", "", body, flags=re.S)
        members = re.findall(r"(\w+)(?:\[\d+\])?;", body)
        assert list(dtype.names) == members, name


def test_vendor_depth_record_has_the_vendor_size():
    # 584 bytes with natural alignment on x86-64 and on 32-bit Windows alike.
    assert torva_ctp.DEPTH_MARKET_DATA_DTYPE.itemsize == 584
    assert torva_ctp.DEPTH_MARKET_DATA_DTYPE.fields["BandingLowerPrice"][1] == 576


def test_as_records_copies_by_field_name():
    foreign = np.zeros(3, dtype=[("lp", "<f4"), ("t", "<i4"), ("extra", "<i2")])
    foreign["lp"] = [1.5, 2.5, 3.5]
    foreign["t"] = [10, 20, 30]
    ticks = records.as_records(foreign, torva_ctp.TICK_DTYPE)
    assert ticks.dtype == torva_ctp.TICK_DTYPE and ticks.flags.c_contiguous
    assert ticks["lp"].tolist() == [1.5, 2.5, 3.5]
    assert ticks["t"].tolist() == [10, 20, 30]
    assert ticks["tv"].tolist() == [0, 0, 0]
    same = torva_ctp.empty_klines(2)
    assert records.as_records(same, torva_ctp.KLINE_DTYPE) is not None
    with pytest.raises(TypeError):
        records.as_records(np.arange(3), torva_ctp.KLINE_DTYPE)


def test_as_records_accepts_a_data_frame():
    pandas = pytest.importorskip("pandas")
    frame = pandas.DataFrame({"t": [5, 10], "c": [3.0, 4.0], "note": ["x", "y"]})
    bars = records.as_records(frame, torva_ctp.KLINE_DTYPE)
    assert bars["t"].tolist() == [5, 10] and bars["c"].tolist() == [3.0, 4.0]


@pytest.mark.parametrize("tz, zone_offset, warned", [(None, -8 * 3600, True), ("", -8 * 3600, True),
                                                     ("UTC0", 0, False)])
def test_time_zone_defaults_to_china_standard_time(tz, zone_offset, warned):
    env = {k: v for k, v in os.environ.items() if k != "TZ"}
    if tz is not None:
        env["TZ"] = tz
    env["PYTHONPATH"] = str(SOURCE_DIR / "python")
    code = ("import time, torva_ctp; import os; "
            "print(time.timezone, os.environ['TZ'], torva_ctp.frames.local_nanoseconds(0) // 10**9)")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env,
                          timeout=60)
    assert done.returncode == 0, done.stderr
    offset, zone, local_zero = done.stdout.split()
    assert int(offset) == zone_offset and int(local_zero) == -zone_offset
    assert zone == ("UTC0" if tz == "UTC0" else "CST-8")
    assert ("TimeZoneWarning" in done.stderr and "TZ is unset" in done.stderr) == warned
