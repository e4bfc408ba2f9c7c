"""Record layouts of the host interface as numpy dtypes and ctypes structures.

The library's own records (TickData 102 bytes, KlineData 64 bytes, DeliveredTick 470
bytes) are packed: the numpy dtypes below have no gaps, so an array of them has the
library's stride and can be handed to it directly. The vendor's records
(CThostFtdc*Field) use natural alignment; they are ctypes structures, and their dtypes
are derived from them so that numpy sees the same padding.
"""
import ctypes

import numpy as np

# Field names are the library's own short names (see include/torva_ctp/records.h).
TICK_DTYPE = np.dtype([
    ("t", "<i8"),    # seconds since 1970-01-01 00:00:00 UTC
    ("ms", "<u2"),   # UpdateMillisec
    ("lp", "<f8"),   # LastPrice
    ("op", "<f8"),   # OpenPrice
    ("hp", "<f8"),   # HighestPrice
    ("lop", "<f8"),  # LowestPrice
    ("ap", "<f8"),   # AveragePrice
    ("v", "<u4"),    # volume since the previous tick of the instrument
    ("oi", "<u8"),   # OpenInterest, cut toward zero
    ("tv", "<u8"),   # Volume, cumulative for the trading day
    ("tt", "<f8"),   # Turnover, cumulative
    ("bp1", "<f8"),
    ("bv1", "<i4"),
    ("ap1", "<f8"),
    ("av1", "<i4"),
])

KLINE_DTYPE = np.dtype([
    ("t", "<u8"),   # bar time, seconds since 1970-01-01 00:00:00 UTC
    ("o", "<f8"),
    ("h", "<f8"),
    ("l", "<f8"),
    ("c", "<f8"),
    ("v", "<u8"),   # volume within the bar
    ("to", "<f8"),  # turnover within the bar
    ("pc", "<i4"),  # change of open interest over the bar
    ("tc", "<i4"),  # ticks in the bar; 8088 marks bars read from TDX files
])


def _book_levels():
    fields = []
    for level in range(1, 6):
        fields += [(f"BidPrice{level}", "<f8"), (f"BidVolume{level}", "<i4"),
                   (f"AskPrice{level}", "<f8"), (f"AskVolume{level}", "<i4")]
    return fields


# Tick format 1 of event 74409.
DELIVERED_TICK_DTYPE = np.dtype([
    ("InstrumentID", "S81"),
    ("ExchangeInstID", "S81"),
    ("ExchangeID", "S9"),
    ("TradingDay", "S9"),
    ("ActionDay", "S9"),
    ("UpdateTime", "S9"),
    ("UpdateMillisec", "<i4"),
    ("LastPrice", "<f8"),
    ("AveragePrice", "<f8"),
    ("PreClosePrice", "<f8"),
    ("OpenPrice", "<f8"),
    ("HighestPrice", "<f8"),
    ("LowestPrice", "<f8"),
    ("ClosePrice", "<f8"),
    ("Volume", "<i4"),
    ("Turnover", "<f8"),
    ("OpenInterest", "<i8"),
    ("PreOpenInterest", "<i8"),
    ("PreSettlementPrice", "<f8"),
    ("SettlementPrice", "<f8"),
    ("UpperLimitPrice", "<f8"),
    ("LowerLimitPrice", "<f8"),
    ("PreDelta", "<f8"),
    ("CurrDelta", "<f8"),
    ("BandingUpperPrice", "<f8"),
    ("BandingLowerPrice", "<f8"),
] + _book_levels())

# The first 170 bytes of a binary tick file.
TICK_FILE_HEADER_DTYPE = np.dtype([
    ("fileTag", "S64"),
    ("instrumentID", "S81"),
    ("tradingDay", "S9"),
    ("recordSize", "<u4"),
    ("recordCount", "<i4"),
    ("writeTime", "<i8"),
])

TICK_FILE_TAG = b"V202508_TickData"
TDX_BAR_MARK = 8088  # `tc` of bars read from TDX files


# ---------------------------------------------------------------------------
# The vendor's records, natural alignment (the layouts of its API headers).
# ---------------------------------------------------------------------------

def _chars(size):
    return ctypes.c_char * size


class RspInfoField(ctypes.Structure):
    _fields_ = [("ErrorID", ctypes.c_int), ("ErrorMsg", _chars(81))]


class RspUserLoginField(ctypes.Structure):
    _fields_ = [
        ("TradingDay", _chars(9)), ("LoginTime", _chars(9)), ("BrokerID", _chars(11)),
        ("UserID", _chars(16)), ("SystemName", _chars(41)), ("FrontID", ctypes.c_int),
        ("SessionID", ctypes.c_int), ("MaxOrderRef", _chars(13)), ("SHFETime", _chars(9)),
        ("DCETime", _chars(9)), ("CZCETime", _chars(9)), ("FFEXTime", _chars(9)),
        ("INETime", _chars(9)), ("SysVersion", _chars(41)), ("GFEXTime", _chars(9)),
        ("LoginDRIdentityID", ctypes.c_int), ("UserDRIdentityID", ctypes.c_int),
        ("LastLoginTime", _chars(17)), ("ReserveInfo", _chars(65)),
    ]


class UserLogoutField(ctypes.Structure):
    _fields_ = [("BrokerID", _chars(11)), ("UserID", _chars(16))]


class SpecificInstrumentField(ctypes.Structure):
    _fields_ = [("reserve1", _chars(31)), ("InstrumentID", _chars(81))]


class ForQuoteRspField(ctypes.Structure):
    _fields_ = [
        ("TradingDay", _chars(9)), ("reserve1", _chars(31)), ("ForQuoteSysID", _chars(21)),
        ("ForQuoteTime", _chars(9)), ("ActionDay", _chars(9)), ("ExchangeID", _chars(9)),
        ("InstrumentID", _chars(81)),
    ]


def _depth_fields():
    d = ctypes.c_double
    i = ctypes.c_int
    fields = [
        ("TradingDay", _chars(9)), ("reserve1", _chars(31)), ("ExchangeID", _chars(9)),
        ("reserve2", _chars(31)), ("LastPrice", d), ("PreSettlementPrice", d),
        ("PreClosePrice", d), ("PreOpenInterest", d), ("OpenPrice", d), ("HighestPrice", d),
        ("LowestPrice", d), ("Volume", i), ("Turnover", d), ("OpenInterest", d),
        ("ClosePrice", d), ("SettlementPrice", d), ("UpperLimitPrice", d),
        ("LowerLimitPrice", d), ("PreDelta", d), ("CurrDelta", d), ("UpdateTime", _chars(9)),
        ("UpdateMillisec", i),
    ]
    for level in range(1, 6):
        fields += [(f"BidPrice{level}", d), (f"BidVolume{level}", i),
                   (f"AskPrice{level}", d), (f"AskVolume{level}", i)]
    fields += [
        ("AveragePrice", d), ("ActionDay", _chars(9)), ("InstrumentID", _chars(81)),
        ("ExchangeInstID", _chars(81)), ("BandingUpperPrice", d), ("BandingLowerPrice", d),
    ]
    return fields


class DepthMarketDataField(ctypes.Structure):
    """Tick format 2 of event 74409: the vendor's record unchanged."""
    _fields_ = _depth_fields()


def _dtype_of(structure):
    """The numpy view of a ctypes structure: same offsets and size, texts as bytes."""
    names, formats, offsets = [], [], []
    for name, kind in structure._fields_:
        names.append(name)
        if issubclass(kind, ctypes.Array) and kind._type_ is ctypes.c_char:
            formats.append(f"S{kind._length_}")
        else:
            formats.append(np.dtype(kind).newbyteorder("<"))
        offsets.append(getattr(structure, name).offset)
    return np.dtype({"names": names, "formats": formats, "offsets": offsets,
                     "itemsize": ctypes.sizeof(structure)})


DEPTH_MARKET_DATA_DTYPE = _dtype_of(DepthMarketDataField)


def text_of(raw):
    """A zero-terminated GBK field (bytes or numpy bytes) as str."""
    if isinstance(raw, np.bytes_):
        raw = bytes(raw)
    return raw.split(b"\0", 1)[0].decode("gbk", errors="replace")


def struct_to_dict(record):
    """A ctypes structure as a dict; text fields decoded from GBK."""
    result = {}
    for name, _ in record._fields_:
        value = getattr(record, name)
        result[name] = text_of(value) if isinstance(value, bytes) else value
    return result


def empty_ticks(count=0):
    return np.zeros(count, dtype=TICK_DTYPE)


def empty_klines(count=0):
    return np.zeros(count, dtype=KLINE_DTYPE)


def as_records(data, dtype):
    """`data` as a contiguous array of `dtype`, copying fields by name when the layout
    differs (fields it lacks are zero). Accepts structured arrays, record lists and
    pandas DataFrames with the record's column names."""
    if hasattr(data, "to_records") and hasattr(data, "columns"):  # pandas DataFrame
        columns = {name: data[name].to_numpy() for name in dtype.names if name in data.columns}
        result = np.zeros(len(data), dtype=dtype)
        for name, values in columns.items():
            result[name] = values
        return result
    array = np.asarray(data)
    if array.dtype == dtype or (array.dtype.fields == dtype.fields
                                and array.dtype.itemsize == dtype.itemsize):
        return np.ascontiguousarray(array).reshape(-1).view(dtype)
    if array.dtype.names is None:
        raise TypeError(f"expected records with fields {dtype.names}, got {array.dtype}")
    array = array.reshape(-1)
    result = np.zeros(array.shape[0], dtype=dtype)
    for name in dtype.names:
        if name in array.dtype.names:
            result[name] = array[name]
    return result
