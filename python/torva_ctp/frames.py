"""pandas views of the record arrays (pandas is optional; numpy is all the package needs).

Times: `t` is seconds since 1970 UTC, made by the library from the feed's local wall-clock
time with daylight saving off. The leading `time` column turns it back into that wall
clock: a naive timestamp in the machine's standard time (ticks add their milliseconds),
as the library and the `torva` tool show it (China Standard Time unless TZ says otherwise).
"""
import time

import numpy as np


def _pandas():
    try:
        import pandas
    except ImportError as error:  # pragma: no cover - depends on the machine
        raise ImportError("frame=True needs pandas (Debian: python3-pandas)") from error
    return pandas


def local_nanoseconds(seconds, milliseconds=None):
    """Local standard wall-clock time (daylight saving off) in nanoseconds since 1970."""
    local = (np.asarray(seconds).astype("int64") - time.timezone) * 1_000_000_000
    if milliseconds is not None:
        local = local + np.asarray(milliseconds).astype("int64") * 1_000_000
    return local


def to_frame(array):
    """A DataFrame of a TICK_DTYPE or KLINE_DTYPE array, with a leading `time` column."""
    pandas = _pandas()
    frame = pandas.DataFrame(array)
    milliseconds = array["ms"] if "ms" in array.dtype.names else None
    frame.insert(0, "time", pandas.to_datetime(local_nanoseconds(array["t"], milliseconds),
                                               unit="ns"))
    return frame
