"""The host callback's events as Python objects.

`decode` turns one call of the host callback (code, n, a, b) into an Event. It runs on
the thread that called the callback (the vendor API's thread for events 74401-74416,
the calling thread for messages of an operation) and copies everything it keeps: the
pointers of a call are valid only during it. Records that pass to the host (tick
format 1, 74413, 74414-74416) are copied and then freed with ReleaseMdMemory here, so a
Python host never holds library memory.
"""
import ctypes
import enum
from dataclasses import dataclass, field
from typing import Any, Optional

import numpy as np

from . import records


class EventCode(enum.IntEnum):
    MESSAGE = 74400
    FRONT_CONNECTED = 74401
    LOGIN = 74402
    LOGOUT = 74403
    DISCONNECTED = 74404
    HEARTBEAT_WARNING = 74405
    ERROR_RESPONSE = 74406
    SUBSCRIBED = 74407
    UNSUBSCRIBED = 74408
    TICK = 74409
    QUOTE_SUBSCRIBED = 74410
    QUOTE_REQUEST = 74412
    RECORDED_TICK = 74413
    BAR_5S = 74414
    BAR_60S = 74415
    BAR_300S = 74416


BAR_SECONDS = {EventCode.BAR_5S: 5, EventCode.BAR_60S: 60, EventCode.BAR_300S: 300}


@dataclass
class Event:
    code: int


@dataclass
class Message(Event):
    text: str


# Messages of this prefix followed by a number (the conversions report each skipped tick
# so) arrive folded: consecutive ones of a thread as one FoldedMessages event.
FOLDED_PREFIX = "发现无序或重复的Tick时间戳: "
FOLDED_EVENT = 74499  # the relay's code for them; never a library event


@dataclass
class FoldedMessages(Message):
    """Consecutive messages `prefix` + number, one per entry of `numbers` (an int64
    array), delivered in one event; `text` is the first of them."""
    prefix: str = ""
    numbers: Any = None

    def __len__(self):
        return len(self.numbers)

    def texts(self):
        return [self.prefix + str(number) for number in self.numbers.tolist()]


@dataclass
class FrontConnected(Event):
    pass


@dataclass
class Response(Event):
    """A response to a request: `last` is the vendor's last-response flag; on failure
    `ok` is False and `error_id` / `error_message` tell why."""
    last: bool
    ok: bool
    error_id: int = 0
    error_message: str = ""


@dataclass
class Login(Response):
    record: Optional[dict] = None  # the vendor's login record, texts decoded


@dataclass
class Logout(Response):
    record: Optional[dict] = None


@dataclass
class ErrorResponse(Response):
    pass


@dataclass
class Subscribed(Response):
    instrument: str = ""


@dataclass
class Unsubscribed(Response):
    instrument: str = ""
    quote: Optional[bool] = None  # True: quote requests; None: unknown (failure)


@dataclass
class QuoteSubscribed(Response):
    instrument: str = ""


@dataclass
class Disconnected(Event):
    reason: int


@dataclass
class HeartBeatWarning(Event):
    lapse: int


@dataclass
class Tick(Event):
    """Event 74409. Formats 1 and 2: `record` is a numpy record (DELIVERED_TICK_DTYPE or
    DEPTH_MARKET_DATA_DTYPE) with the vendor's field names. Formats 3-5: `text` is the
    text line / XML / JSON document and `raw` its bytes."""
    instrument: str
    format: int
    record: Any = None
    text: Optional[str] = None
    raw: Optional[bytes] = None


@dataclass
class QuoteRequest(Event):
    record: dict = field(default_factory=dict)


@dataclass
class RecordedTick(Event):
    instrument: str
    tick: Any  # numpy record of TICK_DTYPE


@dataclass
class BarCompleted(Event):
    instrument: str
    period_seconds: int
    bar: Any  # numpy record of KLINE_DTYPE


@dataclass
class UnknownEvent(Event):
    n: int
    a: int
    b: int


def _is_value(argument):
    """True when a pointer-sized argument carries a small integer, not a pointer
    (no object lives in the first 64 KiB of the address space)."""
    return -0x10000 < argument < 0x10000


def _text(address):
    if not address:
        return ""
    return ctypes.string_at(address).decode("gbk", errors="replace")


def _struct(address, kind):
    if not address or _is_value(address):
        return None
    return records.struct_to_dict(kind.from_buffer_copy(ctypes.string_at(address, ctypes.sizeof(kind))))


def _record(address, dtype):
    raw = ctypes.string_at(address, dtype.itemsize)
    return np.frombuffer(raw, dtype=dtype)[0]


def _error(address):
    info = _struct(address, records.RspInfoField)
    return (info["ErrorID"], info["ErrorMsg"]) if info else (0, "")


def _login_like(cls, code, last, a, b, record_kind):
    if a == 1:
        return cls(code, last, True, record=_struct(b, record_kind))
    error_id, message = _error(b)
    return cls(code, last, False, error_id, message)


def _subscription(cls, code, last, a, b, **extra):
    if _is_value(b):  # failure: `a` holds the error text, `b` the error number
        return cls(code, last, False, b, _text(a), **extra)
    return cls(code, last, True, instrument=_text(a), **extra)


def _folded(n, a, b):
    prefix = _text(a)
    numbers = np.frombuffer((ctypes.c_int64 * n).from_address(b), dtype=np.int64).copy()
    return FoldedMessages(EventCode.MESSAGE, prefix + str(int(numbers[0])), prefix, numbers)


def decode(code, n, a, b, tick_format, release_memory):
    """One callback call as an Event. `release_memory` frees host-owned records."""
    if code == FOLDED_EVENT and n > 0 and b:
        return _folded(n, a, b)
    last = bool(n)
    if code == EventCode.MESSAGE:
        return Message(code, _text(a))
    if code == EventCode.FRONT_CONNECTED:
        return FrontConnected(code)
    if code == EventCode.LOGIN:
        return _login_like(Login, code, last, a, b, records.RspUserLoginField)
    if code == EventCode.LOGOUT:
        return _login_like(Logout, code, last, a, b, records.UserLogoutField)
    if code == EventCode.DISCONNECTED:
        return Disconnected(code, b)
    if code == EventCode.HEARTBEAT_WARNING:
        return HeartBeatWarning(code, b)
    if code == EventCode.ERROR_RESPONSE:
        return ErrorResponse(code, last, False, b, _text(a))
    if code == EventCode.SUBSCRIBED:
        return _subscription(Subscribed, code, last, a, b)
    if code == EventCode.UNSUBSCRIBED:
        if a == 1:  # quote requests
            record = _struct(b, records.SpecificInstrumentField)
            return Unsubscribed(code, last, True, instrument=record["InstrumentID"] if record else "",
                                quote=True)
        if _is_value(b):
            return Unsubscribed(code, last, False, b, _text(a))
        return Unsubscribed(code, last, True, instrument=_text(a), quote=False)
    if code == EventCode.QUOTE_SUBSCRIBED:
        if a == 1:
            record = _struct(b, records.SpecificInstrumentField)
            return QuoteSubscribed(code, last, True, instrument=record["InstrumentID"] if record else "")
        return QuoteSubscribed(code, last, False, b, _text(a))
    if code == EventCode.TICK:
        return _tick(code, a, b, tick_format, release_memory)
    if code == EventCode.QUOTE_REQUEST:
        return QuoteRequest(code, _struct(b, records.ForQuoteRspField) or {})
    if code == EventCode.RECORDED_TICK:
        return RecordedTick(code, _text(a), _owned(b, records.TICK_DTYPE, release_memory))
    if code in BAR_SECONDS:
        return BarCompleted(code, _text(a), BAR_SECONDS[code],
                            _owned(b, records.KLINE_DTYPE, release_memory))
    return UnknownEvent(code, n, a, b)


def _owned(address, dtype, release_memory):
    """Copies a record that passed to the host, then frees it."""
    if not address:
        return None
    try:
        return _record(address, dtype)
    finally:
        release_memory(address)


def _tick(code, a, b, tick_format, release_memory):
    instrument = _text(a)
    if tick_format == 2:
        record = _record(b, records.DEPTH_MARKET_DATA_DTYPE) if b else None
        return Tick(code, instrument, 2, record=record)
    if tick_format in (3, 4, 5):
        raw = ctypes.string_at(b) if b else b""
        encoding = "utf-8" if tick_format == 4 else "gbk"
        return Tick(code, instrument, tick_format, text=raw.decode(encoding, errors="replace"),
                    raw=raw)
    return Tick(code, instrument, 1, record=_owned(b, records.DELIVERED_TICK_DTYPE, release_memory))
