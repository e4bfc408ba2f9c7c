"""The service object through the raw operation table: slot order, conventions, texts,
results, the session shared by all objects, and messages as str."""
import json
import os
import struct
import textwrap

import pytest

import torva_ctp

from conftest import run_isolated


@pytest.fixture()
def md(library_path):
    with torva_ctp.MarketService(library_path) as service:
        yield service


def test_stateless_slots(md):
    md.reserved0()
    md.reserved1()
    assert md.version() == "V2026.01.1288"
    assert isinstance(md.reserved14(), str) and isinstance(md.reserved15(), str)
    assert md.set_save_mode(7, -1) == 1
    assert md.set_save_mode(0, 0) == 1
    md.set_tick_flush_interval(0)


def test_close_is_idempotent_and_closed_objects_refuse_calls(library_path):
    md = torva_ctp.MarketService(library_path)
    md.close()
    md.close()
    with pytest.raises(ValueError):
        md.version()


def test_session_before_and_after_init(tmp_path):
    # A fresh process: the session is process-wide and remembers its paths.
    out = run_isolated(textwrap.dedent(f"""
        import json, torva_ctp
        md = torva_ctp.MarketService()
        other = torva_ctp.MarketService()
        seen = {{}}
        seen["api_version"] = md.api_version()
        seen["trading_day"] = md.trading_day()
        seen["connect"] = md.connect(None)
        seen["release"] = md.release()
        seen["empty_flow"] = md.init("", None)
        seen["empty_flow_messages"] = md.last_messages
        seen["queued"] = md.next_event(1).text
        api = md.init({str(tmp_path / 'flow')!r}, {str(tmp_path / 'data')!r})
        seen["init_ok"] = api != 0 and not (-8 <= api <= -1)
        seen["subscribe"] = other.subscribe(["rb2601", "ag2602"])
        seen["subscribe_messages"] = other.last_messages
        seen["unsubscribe"] = other.unsubscribe(["rb2601"])
        seen["unsubscribe_messages"] = other.last_messages
        seen["release_1"] = other.release()
        seen["release_2"] = md.release()
        other.close()
        md.close()
        print(json.dumps(seen, ensure_ascii=False))
    """))
    seen = json.loads(out.strip().splitlines()[-1])
    assert seen["api_version"] == "未知"
    assert seen["trading_day"] == ""
    assert seen["connect"] == -1
    assert seen["release"] == -1
    assert seen["empty_flow"] == -3
    assert seen["empty_flow_messages"] == ["参数错误：流文件路径不能为空"]
    assert seen["queued"] == "参数错误：流文件路径不能为空"
    assert seen["init_ok"]
    assert os.path.isdir(tmp_path / "flow") and os.path.isdir(tmp_path / "data")
    # The second object works on the session the first one started.
    assert seen["subscribe"] == -5
    assert seen["subscribe_messages"] == ["与服务器的连接已断开或未连接！"]
    assert (seen["unsubscribe"], seen["unsubscribe_messages"]) == (-1, [])
    assert (seen["release_1"], seen["release_2"]) == (0, -1)


def test_handler_receives_events_on_the_calling_thread(tmp_path, library_path):
    out = run_isolated(textwrap.dedent(f"""
        import threading, torva_ctp
        got = []
        md = torva_ctp.MarketService(on_event=lambda e: got.append((e, threading.get_ident())))
        md.init({str(tmp_path / 'flow')!r}, {str(tmp_path / 'data')!r})
        md.get_klines("rb2601", None, "nope")
        assert md.events.empty()
        texts = [e.text for e, t in got if isinstance(e, torva_ctp.Message)]
        assert all(t == threading.get_ident() for e, t in got)
        assert md.last_messages == texts[-1:], (md.last_messages, texts)
        md.release()
        print(texts[-1])
    """))
    assert out.strip() == "错误:不支持的K线周期: nope"


def test_a_failing_handler_does_not_break_the_library(tmp_path):
    out = run_isolated(textwrap.dedent(f"""
        import torva_ctp
        def handler(event):
            raise RuntimeError("host bug")
        md = torva_ctp.MarketService(on_event=handler)
        md.init({str(tmp_path / 'flow')!r}, {str(tmp_path / 'data')!r})
        print(md.get_klines("rb2601", None, "nope").size, md.last_messages)
        md.release()
    """))
    assert out.strip().startswith("0 ['错误:不支持的K线周期: nope']")


def test_a_full_event_queue_drops_and_counts(tmp_path):
    out = run_isolated(textwrap.dedent(f"""
        import torva_ctp
        md = torva_ctp.MarketService(queue_size=2)
        md.init({str(tmp_path / 'flow')!r}, {str(tmp_path / 'data')!r})
        for period in ("p1", "p2", "p3"):
            md.get_klines("rb2601", None, period)
        texts = [md.next_event(1).text, md.next_event(1).text]
        print(md.dropped_events, md.next_event(0.1), *texts)
        md.release()
    """))
    assert out.split() == ["1", "None", "错误:不支持的K线周期:", "p1", "错误:不支持的K线周期:", "p2"]


def test_numpy_is_the_only_dependency(tmp_path):
    out = run_isolated(textwrap.dedent(f"""
        import sys
        sys.modules["pandas"] = None  # as if pandas were not installed
        import torva_ctp
        md = torva_ctp.MarketService()
        md.init({str(tmp_path / 'flow')!r}, {str(tmp_path / 'data')!r})
        ticks = torva_ctp.empty_ticks(2)
        ticks["t"] = [1767574800, 1767574801]
        bars = md.data_ticks_to_klines("min1", ticks)
        try:
            md.data_ticks_to_klines("min1", ticks, frame=True)
        except ImportError as error:
            print(len(bars), "pandas" in str(error))
        md.release()
    """))
    assert out.split() == ["1", "True"]


def test_an_export_without_a_terminal_is_declined_not_waited_for(tmp_path):
    lc1 = tmp_path / "28#RB2510.lc1"
    date = (2026 - 2004) * 2048 + 105
    lc1.write_bytes(struct.pack("<I5fii", date | (541 << 16), 1, 2, 0.5, 1.5, 10.0, 3, 0))
    out = run_isolated(textwrap.dedent(f"""
        import torva_ctp
        md = torva_ctp.MarketService()
        md.init({str(tmp_path / 'flow')!r}, {str(tmp_path / 'data')!r})
        print(len(md.get_tdx_klines({str(lc1)!r}, export_mode=2)))
        md.release()
    """), timeout=30, new_session=True)
    assert out.split() == ["1"]
    assert not (tmp_path / "data" / "KLineBinary" / "min1" / "RB2510.min1").exists()
