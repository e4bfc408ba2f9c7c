"""Decoding of host-callback calls, with records built in Python memory."""
import ctypes

import numpy as np
import pytest

import torva_ctp
from torva_ctp import events, records

GBK_MESSAGE = "错误:无法打开文件: /tmp/x".encode("gbk")


class Releases:
    """Stands in for ReleaseMdMemory; records what would be freed."""

    def __init__(self):
        self.addresses = []

    def __call__(self, address):
        self.addresses.append(address)


def address_of(obj):
    return ctypes.addressof(obj)


def decode(code, n, a, b, tick_format=1):
    released = Releases()
    return events.decode(code, n, a, b, tick_format, released), released.addresses


def test_message_is_decoded_from_gbk():
    text = ctypes.create_string_buffer(GBK_MESSAGE)
    event, freed = decode(74400, 1, address_of(text), 0)
    assert event == torva_ctp.Message(74400, "错误:无法打开文件: /tmp/x")
    assert freed == []


def test_login_success_and_failure():
    login = records.RspUserLoginField(TradingDay=b"20260105", SystemName="前置".encode("gbk"),
                                      FrontID=3, SessionID=77)
    event, _ = decode(74402, 1, 1, address_of(login))
    assert event.ok and event.last
    assert event.record["TradingDay"] == "20260105" and event.record["SystemName"] == "前置"
    assert event.record["SessionID"] == 77
    info = records.RspInfoField(ErrorID=3, ErrorMsg="不合法的登录".encode("gbk"))
    event, _ = decode(74402, 0, 0, address_of(info))
    assert isinstance(event, torva_ctp.Login)
    assert (event.ok, event.last, event.error_id, event.error_message) == (False, False, 3, "不合法的登录")
    assert event.record is None


@pytest.mark.parametrize("code, kind", [(74407, torva_ctp.Subscribed),
                                        (74408, torva_ctp.Unsubscribed)])
def test_subscription_answers_tell_success_from_failure_by_b(code, kind):
    instrument = ctypes.create_string_buffer(b"rb2601")
    record = records.SpecificInstrumentField(InstrumentID=b"rb2601")
    event, _ = decode(code, 1, address_of(instrument), address_of(record))
    assert isinstance(event, kind) and event.ok and event.instrument == "rb2601"
    error = ctypes.create_string_buffer("合约不存在".encode("gbk"))
    event, _ = decode(code, 1, address_of(error), 16)
    assert not event.ok and event.error_id == 16 and event.error_message == "合约不存在"


def test_quote_answers_carry_value_one_in_a():
    record = records.SpecificInstrumentField(InstrumentID=b"IF2601")
    event, _ = decode(74408, 1, 1, address_of(record))
    assert event.ok and event.quote is True and event.instrument == "IF2601"
    event, _ = decode(74410, 1, 1, address_of(record))
    assert isinstance(event, torva_ctp.QuoteSubscribed) and event.ok
    error = ctypes.create_string_buffer(b"no")
    event, _ = decode(74410, 1, address_of(error), 90)
    assert not event.ok and event.error_id == 90


def test_values_in_the_pointer_place():
    assert decode(74404, 1, 0, 0x1001)[0] == torva_ctp.Disconnected(74404, 0x1001)
    assert decode(74405, 1, 0, 45)[0] == torva_ctp.HeartBeatWarning(74405, 45)
    message = ctypes.create_string_buffer(b"bad request")
    event, _ = decode(74406, 1, address_of(message), -3)
    assert (event.error_id, event.error_message, event.ok) == (-3, "bad request", False)
    assert isinstance(decode(74401, 1, 0, 1)[0], torva_ctp.FrontConnected)
    assert decode(74411, 1, 5, 6)[0] == torva_ctp.UnknownEvent(74411, 1, 5, 6)


def test_host_owned_records_are_copied_then_released():
    instrument = ctypes.create_string_buffer(b"rb2601")
    tick = np.zeros(1, dtype=torva_ctp.TICK_DTYPE)
    tick["t"], tick["lp"], tick["av1"] = 1767574800, 3500.5, 9
    event, freed = decode(74413, 0, address_of(instrument), tick.ctypes.data)
    assert freed == [tick.ctypes.data]
    tick["lp"] = 0  # the event holds a copy
    assert event.instrument == "rb2601" and event.tick["lp"] == 3500.5 and event.tick["av1"] == 9

    for code, seconds in ((74414, 5), (74415, 60), (74416, 300)):
        bar = np.zeros(1, dtype=torva_ctp.KLINE_DTYPE)
        bar["c"], bar["tc"] = 10.25, 4
        event, freed = decode(code, 0, address_of(instrument), bar.ctypes.data)
        assert freed == [bar.ctypes.data]
        assert (event.period_seconds, event.bar["c"], event.bar["tc"]) == (seconds, 10.25, 4)


def test_tick_formats():
    instrument = ctypes.create_string_buffer(b"rb2601")
    delivered = np.zeros(1, dtype=torva_ctp.DELIVERED_TICK_DTYPE)
    delivered["InstrumentID"], delivered["LastPrice"], delivered["AskVolume5"] = b"rb2601", 3501.0, 8
    event, freed = decode(74409, 1, address_of(instrument), delivered.ctypes.data, tick_format=1)
    assert freed == [delivered.ctypes.data]
    assert event.record["LastPrice"] == 3501.0 and event.record["AskVolume5"] == 8

    vendor = records.DepthMarketDataField(LastPrice=3502.0, UpdateMillisec=500,
                                          InstrumentID=b"rb2601")
    event, freed = decode(74409, 1, address_of(instrument), address_of(vendor), tick_format=2)
    assert freed == []  # the vendor's record stays the library's
    assert event.record["LastPrice"] == 3502.0 and event.record["UpdateMillisec"] == 500
    assert event.record["InstrumentID"] == b"rb2601"

    line = ctypes.create_string_buffer(b"\t20260105\t09:00:01\t3500.0000")
    event, freed = decode(74409, 1, address_of(instrument), address_of(line), tick_format=3)
    assert freed == [] and event.text.split("\t")[1:] == ["20260105", "09:00:01", "3500.0000"]
    document = ctypes.create_string_buffer(b'{\n    "LastPrice": 3500.0\n}')
    event, _ = decode(74409, 1, address_of(instrument), address_of(document), tick_format=5)
    assert event.raw.startswith(b"{") and '"LastPrice": 3500.0' in event.text
