"""torva_ctp for Python: the market-data library through ctypes, records as numpy arrays.

    import torva_ctp
    with torva_ctp.MarketService() as md:
        md.init("demo/flow", "demo")
        bars = md.get_klines("rb2601", None, "min1")     # numpy array, KLINE_DTYPE
        ticks = md.get_ticks("rb2601", "20260105", frame=True)  # pandas DataFrame

The library file is found through the `library` argument, $TORVA_CTP_LIBRARY, the
package's own directory, or the system's search.

Time zone: the library turns the exchange's wall-clock times into seconds in the process's
time zone, and Chinese futures are stamped in China Standard Time. When TZ is unset at
import, the package sets TZ=CST-8 (UTC+8) for the process, as the torva tool does, and says
so with a TimeZoneWarning; set TZ before the import to choose another zone.
"""
import os as _os
import time as _time
import warnings as _warnings

CHINA_STANDARD_TIME = "CST-8"


class TimeZoneWarning(UserWarning):
    """The package chose the process's time zone because TZ was unset."""


def _china_time_when_unset():
    if _os.environ.get("TZ"):
        return
    _os.environ["TZ"] = CHINA_STANDARD_TIME
    if hasattr(_time, "tzset"):
        _time.tzset()
    _warnings.warn("TZ is unset: torva_ctp set TZ=CST-8 (China Standard Time, UTC+8) for this "
                   "process, the zone Chinese futures are stamped in; set TZ before importing "
                   "torva_ctp to choose another zone", TimeZoneWarning, stacklevel=2)


_china_time_when_unset()

from ._native import LIBRARY_ENVIRONMENT, LibraryNotFound, find_library
from .events import (BarCompleted, Disconnected, ErrorResponse, Event, EventCode,
                     FoldedMessages, FrontConnected, HeartBeatWarning, Login, Logout,
                     Message, QuoteRequest, QuoteSubscribed, RecordedTick, Response, Subscribed, Tick, UnknownEvent,
                     Unsubscribed)
from .frames import to_frame
from .records import (DELIVERED_TICK_DTYPE, DEPTH_MARKET_DATA_DTYPE, KLINE_DTYPE,
                      TDX_BAR_MARK, TICK_DTYPE, TICK_FILE_HEADER_DTYPE, TICK_FILE_TAG,
                      empty_klines, empty_ticks)
from .service import MarketService

__all__ = [
    "MarketService", "TICK_DTYPE", "KLINE_DTYPE", "DELIVERED_TICK_DTYPE",
    "DEPTH_MARKET_DATA_DTYPE", "TICK_FILE_HEADER_DTYPE", "TICK_FILE_TAG", "TDX_BAR_MARK",
    "empty_ticks", "empty_klines", "to_frame", "find_library", "LibraryNotFound",
    "LIBRARY_ENVIRONMENT", "EventCode", "Event", "Message", "FoldedMessages",
    "FrontConnected", "Response",
    "Login", "Logout", "ErrorResponse", "Subscribed", "Unsubscribed", "QuoteSubscribed",
    "Disconnected", "HeartBeatWarning", "Tick", "QuoteRequest", "RecordedTick",
    "BarCompleted", "UnknownEvent", "TimeZoneWarning", "CHINA_STANDARD_TIME",
]
