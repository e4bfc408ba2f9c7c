"""A live recording against the front simulator, read back through the package: what the
callback delivered is what the files hold."""
import collections
import json
import re
import subprocess
import threading
import time
import xml.etree.ElementTree as ElementTree

import pytest

import torva_ctp

from conftest import TEST_BIN

INSTRUMENTS = ["rb2605", "ag2606"]
START = "20260105-09:00:00"  # a Monday morning session
SPEED = 120                  # simulated seconds per real second


@pytest.fixture()
def front(tmp_path):
    executable = TEST_BIN / "ctpsim-front"
    assert executable.exists(), f"simulator not built: {executable}"
    output = tmp_path / "front.out"
    with open(output, "w") as out, open(tmp_path / "front.err", "w") as err:
        process = subprocess.Popen(
            [str(executable), "--listen", "127.0.0.1:0", "--instruments", ",".join(INSTRUMENTS),
             "--speed", str(SPEED), "--start", START],
            stdout=out, stderr=err, stdin=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 10
        text = ""
        while "\n" not in text and time.monotonic() < deadline:
            assert process.poll() is None, (tmp_path / "front.err").read_text()
            time.sleep(0.05)
            text = output.read_text()
        first = text.split("\n", 1)[0]
        numbers = re.findall(r"\d+", first)  # the first line is the port
        assert numbers, f"no port on the simulator's first line: {first!r}"
        yield f"tcp://127.0.0.1:{numbers[-1]}"
    finally:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Collector:
    """The event handler: runs on the vendor's thread, so it only files events."""

    def __init__(self):
        self.lock = threading.Lock()
        self.by_type = collections.defaultdict(list)
        self.changed = threading.Condition(self.lock)

    def __call__(self, event):
        with self.changed:
            self.by_type[type(event)].append(event)
            self.changed.notify_all()

    def wait(self, condition, timeout):
        with self.changed:
            return self.changed.wait_for(lambda: condition(self.by_type), timeout)

    def of(self, kind, instrument=None):
        with self.lock:
            return [e for e in self.by_type[kind]
                    if instrument is None or getattr(e, "instrument", None) == instrument]


def test_recorded_session_reads_back(front, tmp_path, library_path):
    events = Collector()
    md = torva_ctp.MarketService(library_path, on_event=events)
    try:
        assert md.set_save_mode(2, 2) == 1
        md.set_tick_flush_interval(0)
        api = md.init(str(tmp_path / "flow"), str(tmp_path / "data"), tick_format=1)
        assert api != 0 and not -8 <= api <= -1, md.last_messages
        assert md.connect(front) == 0, md.last_messages
        assert events.wait(lambda seen: seen[torva_ctp.Login], 15), "no login answer"
        login = events.of(torva_ctp.Login)[0]
        assert login.ok and login.record["TradingDay"] == "20260105", login
        assert md.trading_day() == "20260105"
        assert md.subscribe(INSTRUMENTS) == 0

        def five_minute_bars_of_all(seen):
            done = {e.instrument for e in seen[torva_ctp.BarCompleted] if e.period_seconds == 300}
            return done >= set(INSTRUMENTS)

        assert events.wait(five_minute_bars_of_all, 60), "no 5-minute bar within a minute"
        assert md.release() == 0
    finally:
        md.release()

    messages = [e.text for e in events.of(torva_ctp.Message)]
    assert "TORVA消息：已连接到服务器！" in messages
    assert {e.instrument for e in events.of(torva_ctp.Subscribed) if e.ok} == set(INSTRUMENTS)

    for instrument in INSTRUMENTS:
        delivered = events.of(torva_ctp.Tick, instrument)
        recorded = events.of(torva_ctp.RecordedTick, instrument)
        assert len(recorded) > 10 and len(delivered) == len(recorded)
        assert all(t.record["InstrumentID"] == instrument.encode() for t in delivered)
        assert [t.record["LastPrice"] for t in delivered] == [r.tick["lp"] for r in recorded]
        day = delivered[0].record["TradingDay"].decode()
        assert all(t.record["TradingDay"].decode() == day for t in delivered)

        # Every recorded tick is in the binary tick file, sorted by time.
        stored = md.get_ticks(instrument, day)
        assert sorted(r.tick.tobytes() for r in recorded) == sorted(t.tobytes() for t in stored)
        keys = list(zip(stored["t"].tolist(), stored["ms"].tolist()))
        assert keys == sorted(keys)

        bars = collections.defaultdict(list)
        for event in events.of(torva_ctp.BarCompleted, instrument):
            bars[event.period_seconds].append(event.bar.tobytes())
        # 60-second events come in pairs (rows "min1" and "Day"); every file adds the bar
        # still open at the release (the 5-second one under its trading day).
        assert bars[60][0::2] == bars[60][1::2]
        for period, completed in (("sec5", bars[5]), ("min1", bars[60][0::2]),
                                  ("Day", bars[60][1::2]), ("min5", bars[300])):
            stored_bars = md.get_klines(instrument, day if period == "sec5" else None, period)
            assert [b.tobytes() for b in stored_bars[:-1]] == completed, period
            assert stored_bars[-1]["t"] > stored_bars[-2]["t"]
        frame = md.get_klines(instrument, None, "min1", frame=True)
        assert (frame["h"] >= frame["l"]).all() and frame["tc"].min() >= 1
    md.close()


def check_format_2(tick):
    assert tick.record["InstrumentID"] == b"rb2605" and tick.record["TradingDay"] == b"20260105"
    assert tick.record["LastPrice"] > 0 and tick.text is None


def check_format_3(tick):
    columns = tick.text.split("\t")
    assert len(columns) == 28 and columns[1] == "20260105" and columns[24] == "rb2605"
    assert float(columns[3]) > 0


def check_format_4(tick):
    root = ElementTree.fromstring(tick.raw)
    assert root.tag == "MarketData"
    assert root.find("BasicInfo").get("InstrumentID") == "rb2605"
    assert len(root.find("OrderBook")) == 5


def check_format_5(tick):
    document = json.loads(tick.text)
    assert len(document) == 27 and document["InstrumentID"] == "rb2605"
    assert [level["Level"] for level in document["OrderBook"]] == [1, 2, 3, 4, 5]


def test_live_ticks_in_every_other_format(front, tmp_path, library_path):
    md = torva_ctp.MarketService(library_path)
    try:
        for tick_format, check in ((2, check_format_2), (3, check_format_3),
                                   (4, check_format_4), (5, check_format_5)):
            api = md.init(str(tmp_path / "flow"), str(tmp_path / "data"), tick_format=tick_format)
            assert api != 0 and not -8 <= api <= -1, md.last_messages
            assert md.connect(front) == 0, md.last_messages
            assert md.wait_for(torva_ctp.Login, 15, lambda e: e.ok), "no login answer"
            assert md.subscribe(["rb2605"]) == 0
            for _ in range(3):
                tick = md.wait_for(torva_ctp.Tick, 15)
                assert tick is not None and tick.format == tick_format and tick.instrument == "rb2605"
                check(tick)
            assert md.release() == 0
    finally:
        md.release()
        md.close()
