"""torva_ctp for Python: the market-data library through ctypes, records as numpy arrays.

    import torva_ctp
    with torva_ctp.MarketService() as md:
        md.init("demo/flow", "demo")
        bars = md.get_klines("rb2601", None, "min1")     # numpy array, KLINE_DTYPE
        ticks = md.get_ticks("rb2601", "20260105", frame=True)  # pandas DataFrame

The library file is found through the `library` argument, $TORVA_CTP_LIBRARY, the
package's own directory, or the system's search.
"""
from ._native import LIBRARY_ENVIRONMENT, LibraryNotFound, find_library
from .events import (BarCompleted, Disconnected, ErrorResponse, Event, EventCode,
                     FrontConnected, HeartBeatWarning, Login, Logout, Message, QuoteRequest,
                     QuoteSubscribed, RecordedTick, Response, Subscribed, Tick, UnknownEvent,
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
    "LIBRARY_ENVIRONMENT", "EventCode", "Event", "Message", "FrontConnected", "Response",
    "Login", "Logout", "ErrorResponse", "Subscribed", "Unsubscribed", "QuoteSubscribed",
    "Disconnected", "HeartBeatWarning", "Tick", "QuoteRequest", "RecordedTick",
    "BarCompleted", "UnknownEvent",
]
