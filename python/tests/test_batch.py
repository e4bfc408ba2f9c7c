"""The batch operations on files written here byte for byte: arrays come back as numpy
records over the library's own arrays (or DataFrames), every library array is freed
once, when its last array goes; failures give an empty array and their message as str."""
import calendar
import gc
import struct
import time

import numpy as np
import pytest

import torva_ctp
from conftest import run_isolated

DAY = "20260105"
T0 = calendar.timegm((2026, 1, 5, 1, 0, 0))  # 09:00:00 at UTC+8, a multiple of 300


@pytest.fixture(scope="module")
def session(tmp_path_factory, library_path):
    root = tmp_path_factory.mktemp("batch")
    md = torva_ctp.MarketService(library_path)
    api = md.init(str(root / "flow"), str(root / "data"))
    assert api != 0 and not -8 <= api <= -1, md.last_messages
    yield md, root / "data"
    md.release()
    md.close()


@pytest.fixture()
def releases(session, monkeypatch):
    """Counts the calls of ReleaseMdMemory (and still frees)."""
    md, _ = session
    native = md._native
    original = native.release_memory
    seen = []

    def counting(address):
        seen.append(address)
        original(address)

    monkeypatch.setattr(native, "release_memory", counting)
    return seen


def write_tick_file(data, instrument, day, ticks):
    header = np.zeros(1, dtype=torva_ctp.TICK_FILE_HEADER_DTYPE)
    header["fileTag"] = torva_ctp.TICK_FILE_TAG
    header["instrumentID"] = instrument.encode()
    header["tradingDay"] = day.encode()
    header["recordSize"] = 102
    header["recordCount"] = len(ticks)
    header["writeTime"] = T0
    directory = data / "TickBinary" / instrument
    directory.mkdir(parents=True, exist_ok=True)
    (directory / f"{instrument}_{day}.tick").write_bytes(header.tobytes() + ticks.tobytes())


def stored_ticks():
    # In file order, out of time order; cumulative volume and turnover rise with time.
    rows = [(40, 500, 3501.0, 20), (0, 0, 3500.0, 0), (20, 250, 3502.0, 10),
            (70, 0, 3499.0, 35), (100, 900, 3505.0, 50)]
    ticks = torva_ctp.empty_ticks(len(rows))
    for i, (dt, ms, price, volume) in enumerate(rows):
        ticks[i]["t"], ticks[i]["ms"], ticks[i]["lp"] = T0 + dt, ms, price
        ticks[i]["tv"], ticks[i]["tt"], ticks[i]["oi"] = volume, volume * 10.0 * price, 1000 + dt
        ticks[i]["bp1"], ticks[i]["bv1"], ticks[i]["ap1"], ticks[i]["av1"] = price - 1, 3, price + 1, 4
    return ticks


def test_get_ticks_reads_back_sorted(session, releases):
    md, data = session
    ticks = stored_ticks()
    write_tick_file(data, "rb2601", DAY, ticks)
    got = md.get_ticks("rb2601", DAY)
    assert got.dtype == torva_ctp.TICK_DTYPE and releases == []
    assert (got["t"] - T0).tolist() == [0, 20, 40, 70, 100]
    assert got[2].tobytes() == ticks[0].tobytes()  # every field survives the round trip
    assert md.last_messages and md.last_messages[-1].startswith("成功读取Tick数据:5条")
    newest = md.get_ticks("rb2601", DAY, max_count=2)
    assert (newest["t"] - T0).tolist() == [70, 100]  # the last two of the file, sorted
    addresses = [got.ctypes.data, newest.ctypes.data]
    del got, newest
    gc.collect()
    assert sorted(releases) == sorted(addresses)


def test_get_ticks_as_frame(session):
    pandas = pytest.importorskip("pandas")
    md, data = session
    write_tick_file(data, "rb2601", DAY, stored_ticks())
    frame = md.get_ticks("rb2601", DAY, frame=True)
    assert list(frame.columns[:3]) == ["time", "t", "ms"]
    assert frame["time"].iloc[1] == pandas.Timestamp("2026-01-05 09:00:20.250")
    assert frame["lp"].max() == 3505.0


def test_failures_give_an_empty_array_and_the_reason(session, releases):
    md, _ = session
    missing = md.get_ticks("zz9999", DAY)
    assert missing.size == 0 and missing.dtype == torva_ctp.TICK_DTYPE
    assert md.last_messages[-1].startswith("错误:无法打开文件: ")
    assert md.last_messages[-1].endswith("zz9999_" + DAY + ".tick")
    assert md.get_klines("rb2601", None, "min7").size == 0
    assert md.last_messages == ["错误:不支持的K线周期: min7"]
    assert md.data_ticks_to_klines("min1", torva_ctp.empty_ticks(0)).size == 0
    assert md.last_messages == ["错误:DataTicksToKlinesTick数量必须大于0"]
    assert md.convert_klines(torva_ctp.empty_klines(1), 5).size == 0
    assert md.last_messages == ["转换失败:源K线数量必须大于等于2"]
    assert releases == []


def test_stored_ticks_to_bars_and_back_from_the_bar_file(session, releases):
    md, data = session
    write_tick_file(data, "cu2602", DAY, stored_ticks())
    bars = md.get_tick_to_klines("cu2602", DAY, "min1", write_file=True)
    assert (bars["t"] - T0).tolist() == [60, 120]
    assert bars[["o", "h", "l", "c"]].tolist() == [(3500.0, 3502.0, 3500.0, 3501.0),
                                                   (3499.0, 3505.0, 3499.0, 3505.0)]
    assert bars["v"].tolist() == [20, 15] and bars["tc"].tolist() == [3, 2]
    assert bars["pc"].tolist() == [40, 30]
    stored = md.get_klines("cu2602", None, "KLineM1")
    assert stored.tobytes() == bars.tobytes()
    del bars, stored
    gc.collect()
    assert len(releases) == 2


def test_get_klines_selects_a_trading_day_and_the_newest(session):
    md, data = session
    bars = torva_ctp.empty_klines(10)
    bars["t"] = [T0 + 60 * i for i in range(6)] + [T0 + 86400 + 60 * i for i in range(4)]
    bars["c"] = np.arange(10, dtype=float)
    directory = data / "KLineBinary" / "min1"
    directory.mkdir(parents=True, exist_ok=True)
    (directory / "ag2602.min1").write_bytes(bars.tobytes())
    assert md.get_klines("ag2602", None, "min1").tobytes() == bars.tobytes()
    day = md.get_klines("ag2602", DAY, "min1", max_count=4)
    assert day["c"].tolist() == [2.0, 3.0, 4.0, 5.0]
    assert md.last_messages == ["成功:获取K线记录 4 条"]


def test_data_ticks_to_klines_from_arrays_and_frames(session, releases):
    md, _ = session
    ticks = stored_ticks()
    before = ticks.tobytes()
    bars = md.data_ticks_to_klines("min1", ticks)
    assert ticks.tobytes() == before  # the caller's array is not touched
    assert (bars["t"] - T0).tolist() == [60, 120] and bars["tc"].tolist() == [3, 2]
    assert md.last_messages[-1] == "成功:Tick数组转换为min1周期K线，共2条记录（原始Tick数量：5）"
    del bars
    gc.collect()
    assert len(releases) == 1
    pandas = pytest.importorskip("pandas")
    frame = pandas.DataFrame({"t": ticks["t"], "lp": ticks["lp"], "tv": ticks["tv"]})
    from_frame = md.data_ticks_to_klines("sec5", frame, frame=True)
    assert isinstance(from_frame, pandas.DataFrame) and len(from_frame) == 5
    assert from_frame["time"].iloc[0] == pandas.Timestamp("2026-01-05 09:00:05")


def test_convert_minute_bars_to_five_minutes(session, releases):
    md, _ = session
    bars = torva_ctp.empty_klines(10)
    bars["t"] = [T0 + 60 * (i + 1) for i in range(10)]
    bars["o"] = bars["h"] = bars["l"] = bars["c"] = 100.0 + np.arange(10)
    bars["v"], bars["tc"] = 7, 2
    merged = md.convert_klines(bars, 5)
    assert (merged["t"] - T0).tolist() == [300, 600]
    assert merged["o"].tolist() == [100.0, 105.0] and merged["c"].tolist() == [104.0, 109.0]
    assert merged["v"].tolist() == [35, 35] and merged["tc"].tolist() == [10, 10]
    del merged
    gc.collect()
    assert len(releases) == 1


def tdx_minute(year, month, day, hour, minute):
    return ((year - 2004) * 2048 + month * 100 + day) | ((hour * 60 + minute) << 16)


def test_tdx_minute_file(session, tmp_path, releases):
    md, _ = session
    path = tmp_path / "28#RB2510.lc1"
    records = [(tdx_minute(2026, 1, 5, 9, 1), 3500.0, 3502.0, 3499.0, 3501.0, 7.5e6, 210, -3),
               (tdx_minute(2026, 1, 5, 9, 2), 3501.0, 3504.5, 3500.0, 3504.0, 8.25e6, 230, 5)]
    path.write_bytes(b"".join(struct.pack("<I5fii", *r) for r in records))
    bars = md.get_tdx_klines(str(path))
    assert releases == [] and len(bars) == 2
    assert bars["t"].tolist() == [int(time.mktime((2026, 1, 5, 9, m, 0, 0, 0, 0))) for m in (1, 2)]
    assert bars["h"].tolist() == [3502.0, 3504.5] and bars["to"].tolist() == [7.5e6, 8.25e6]
    assert bars["v"].tolist() == [210, 230] and bars["pc"].tolist() == [-3, 5]
    assert (bars["tc"] == torva_ctp.TDX_BAR_MARK).all()
    broken = tmp_path / "SR601.lc5"
    broken.write_bytes(b"\0" * 40)
    assert md.get_tdx_klines(str(broken)).size == 0 and md.last_messages
    # No copy: the array lies in the library's block, which a view keeps alive.
    address = bars.ctypes.data
    view = bars[1:]
    del bars
    gc.collect()
    assert releases == []
    assert view["h"].tolist() == [3504.5] and view.base is not None
    del view
    gc.collect()
    assert releases == [address]


def skip_report_ticks():
    ticks = torva_ctp.empty_ticks(7)
    ticks["t"] = T0 + np.array([0, 0, 1, 1, 1, 120, 120])
    ticks["lp"] = 3500.0
    return ticks


SKIP_REPORTS = [torva_ctp.events.FOLDED_PREFIX + str(T0 + d) for d in (0, 1, 1, 120)] + \
    ["成功:Tick数组转换为min1周期K线，共2条记录（原始Tick数量：7）"]


def test_skip_reports_arrive_folded_and_read_as_their_texts(session):
    md, _ = session
    assert md._dispatcher.relay is not None  # the relay lies beside the built library
    while md.next_event(0) is not None:
        pass
    assert len(md.data_ticks_to_klines("min1", skip_report_ticks())) == 2
    assert md.last_messages == SKIP_REPORTS
    assert len(md.last_messages) == 5 and md.last_messages[2] == SKIP_REPORTS[2]
    assert md.last_messages[-1] == SKIP_REPORTS[-1] and md.last_messages[1:3] == SKIP_REPORTS[1:3]
    queued = []
    while (event := md.next_event(0)) is not None:
        queued.append(event)
    assert [type(e) for e in queued] == [torva_ctp.FoldedMessages, torva_ctp.Message]
    assert queued[0].numbers.tolist() == [T0, T0 + 1, T0 + 1, T0 + 120]
    assert queued[0].texts() == SKIP_REPORTS[:4] and queued[0].text == SKIP_REPORTS[0]


def test_without_the_relay_every_report_arrives_alone(monkeypatch):
    monkeypatch.setenv("TORVA_CTP_NO_RELAY", "1")
    out = run_isolated(f"""
import tempfile, numpy as np, torva_ctp
md = torva_ctp.MarketService()
root = tempfile.mkdtemp()
md.init(root + "/flow/", root + "/data")
assert md._dispatcher.relay is None
ticks = torva_ctp.empty_ticks(7)
ticks["t"] = {T0} + np.array([0, 0, 1, 1, 1, 120, 120])
md.data_ticks_to_klines("min1", ticks)
print(repr(list(md.last_messages)))
md.release()
""")
    assert eval(out) == SKIP_REPORTS
