"""MarketService: the library's service object, driven through its operation table.

Threads and locks:
- Events 74401-74416 arrive on the vendor API's thread, one call at a time; messages of
  an operation arrive on the thread that called it, during the call. The handler given
  to MarketService runs on those threads; without one, events go to the thread-safe
  queue `MarketService.events`.
- The handler must return promptly and must not call init, reconnect or release (the
  library holds its handler lock while it calls back, and release destroys the handler
  that is calling); hand such work to another thread.
- init, connect and reconnect are serialised by the library and may wait up to about
  10 seconds.
- Every service object of a process works on the one process-wide session; the last
  init installs the callback, and with it the handler, for all of them.

Ownership: every array returned here lies in the library's own result array, without a
copy; the array (and every view of it) keeps that memory alive, and ReleaseMdMemory frees
it once the last of them is collected. An empty result owns no library memory.
"""
import atexit
import collections.abc
import contextlib
import ctypes
import queue
import sys
import threading
import time
import traceback
import weakref

import numpy as np

from . import _native, events, records


class MessageList(collections.abc.Sequence):
    """The texts of the messages an operation sent, in order. Folded runs of messages
    (events.FoldedMessages) stay folded until a text of theirs is asked for."""

    def __init__(self):
        self._parts = []  # str, or FoldedMessages
        self._length = 0

    def append(self, text):
        self._parts.append(text)
        self._length += 1

    def fold(self, event):
        self._parts.append(event)
        self._length += len(event)

    def __len__(self):
        return self._length

    def settled(self):
        """A plain list of the texts when nothing is folded, otherwise this sequence."""
        if all(isinstance(part, str) for part in self._parts):
            return list(self._parts)
        return self

    def __iter__(self):
        for part in self._parts:
            if isinstance(part, str):
                yield part
            else:
                yield from part.texts()

    def __getitem__(self, index):
        if isinstance(index, slice):
            return list(self)[index]
        if index < 0:
            index += self._length
        if not 0 <= index < self._length:
            raise IndexError("message index out of range")
        for part in self._parts:
            size = 1 if isinstance(part, str) else len(part)
            if index < size:
                if isinstance(part, str):
                    return part
                return part.prefix + str(int(part.numbers[index]))
            index -= size
        raise IndexError("message index out of range")

    def __eq__(self, other):
        if isinstance(other, (list, tuple, MessageList)):
            return len(self) == len(other) and all(a == b for a, b in zip(self, other))
        return NotImplemented

    def __repr__(self):
        return repr(list(self))


class _Dispatcher:
    """The one host callback of a loaded library. The C thunk lives as long as the
    process, because the library keeps the callback after its service objects go. With
    the package's relay beside the library, the relay is the callback Init installs and
    the thunk its target."""

    def __init__(self, native):
        self._native = native
        self._lock = threading.Lock()
        self._target = None          # callable(Event), set by the latest init
        self._tick_format = 1
        self._local = threading.local()
        self.thunk = _native.HOST_CALLBACK(self._on_call)
        self.relay = _native.load_relay(native)
        if self.relay is not None:
            self.relay.install(self.thunk, events.FOLDED_PREFIX)
        self.callback = self.relay.callback if self.relay is not None else self.thunk

    def flush(self):
        """Delivers the folded messages this thread's relay still holds."""
        if self.relay is not None:
            self.relay.flush()

    def install(self, target, tick_format):
        with self._lock:
            self._target = target
            self._tick_format = tick_format if tick_format in (1, 2, 3, 4, 5) else 1

    @contextlib.contextmanager
    def capture(self):
        """Collects the texts of the messages that arrive on this thread meanwhile."""
        previous = getattr(self._local, "messages", None)
        collected = MessageList()
        self._local.messages = collected
        try:
            yield collected
        finally:
            self._local.messages = previous

    def _on_call(self, code, n, a, b):
        # Never lets an exception travel back into the library.
        try:
            with self._lock:
                target, tick_format = self._target, self._tick_format
            event = events.decode(code, n, a, b, tick_format, self._native.release_memory)
            if isinstance(event, events.Message):
                collected = getattr(self._local, "messages", None)
                if isinstance(event, events.FoldedMessages):
                    if collected is not None:
                        collected.fold(event)
                elif collected is not None:
                    collected.append(event.text)
            if target is not None:
                target(event)
        except BaseException:  # noqa: BLE001 - the boundary
            traceback.print_exc(file=sys.stderr)


class _LibraryBlock:
    """A result array of the library seen by numpy: `np.asarray(block)` has the block as
    its base, so the memory lives as long as any array or view over it, and is freed
    with ReleaseMdMemory when the last one goes."""

    __slots__ = ("__array_interface__", "_address", "_release")

    def __init__(self, address, count, dtype, release):
        self.__array_interface__ = {"shape": (count,), "typestr": dtype.str,
                                    "descr": dtype.descr, "data": (address, False),
                                    "version": 3}
        self._address = address
        self._release = release

    def __del__(self):
        address, self._address = self._address, None
        if address:
            self._release(address)


_dispatchers = {}
_dispatchers_lock = threading.Lock()
_open_services = weakref.WeakSet()


@atexit.register
def _end_sessions():
    """Ends a session still running when the interpreter exits: without this the vendor's
    thread could call back into a finalising interpreter. Release writes the cached ticks
    and open bars; the objects are then freed."""
    services = list(_open_services)
    for service in services[:1]:
        try:
            service.release()
        except Exception:  # noqa: BLE001 - best effort at exit
            pass
    for service in services:
        try:
            service.close()
        except Exception:  # noqa: BLE001
            pass
    with _dispatchers_lock:
        for dispatcher in _dispatchers.values():
            dispatcher.install(None, 1)


def _dispatcher_of(native):
    with _dispatchers_lock:
        dispatcher = _dispatchers.get(native.path)
        if dispatcher is None:
            dispatcher = _Dispatcher(native)
            _dispatchers[native.path] = dispatcher
        return dispatcher


class MarketService:
    """One service object (CreateMdClass ... DeleteMdClass).

    library: path of the library file (default: $TORVA_CTP_LIBRARY, then an installed
    tree around the package, then the system's search). on_event: callable taking an
    Event; without it events are queued in `events`, at most `queue_size` of them: the
    vendor's thread never waits, so further events are dropped and counted in
    `dropped_events` until the queue is drained (pass on_event=lambda e: None to keep none).

    After each operation, `last_messages` holds the texts of the messages it sent (the
    library sends them only once init has installed the callback): a list of str, or,
    after a conversion that reported skipped ticks (one report per tick within an
    already seen second, so every other tick of ticks recorded two a second), a
    MessageList, a sequence of the same texts that forms each only when it is read.
    Such a run of reports reaches on_event as one FoldedMessages event.
    """

    def __init__(self, library=None, on_event=None, queue_size=100_000):
        self._native = _native.load(library)
        self._dispatcher = _dispatcher_of(self._native)
        self.events = queue.Queue(maxsize=queue_size)
        self.dropped_events = 0
        self._on_event = on_event if on_event is not None else self._enqueue
        self.last_messages = []
        address = self._native.create()
        if not address:
            raise MemoryError("CreateMdClass returned null")
        self._address = address
        self._slots = {}
        _open_services.add(self)

    def _enqueue(self, event):
        try:
            self.events.put_nowait(event)
        except queue.Full:
            self.dropped_events += 1

    # -- lifetime ---------------------------------------------------------------
    @property
    def address(self):
        return self._address

    def close(self):
        """DeleteMdClass: ends the session's API object and frees the service object.
        Call release() first to have the open tick files and bars written."""
        if self._address:
            address, self._address = self._address, None
            self._slots = {}
            _open_services.discard(self)
            self._native.delete(address)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _call(self, name, *args):
        if not self._address:
            raise ValueError("the service object is closed")
        index = _native.SLOT_OF[name]
        function = self._slots.get(index)
        if function is None:
            function = self._native.slot(self._address, index)
            self._slots[index] = function
        with self._dispatcher.capture() as collected:
            try:
                return function(*args)
            finally:
                self._dispatcher.flush()
                self.last_messages = collected.settled()

    # -- slots 0-1, 14-15 -------------------------------------------------------
    def reserved0(self):
        self._call("Reserved0")

    def reserved1(self):
        self._call("Reserved1")

    def reserved14(self):
        return _native.decode_text(self._call("Reserved14"))

    def reserved15(self):
        return _native.decode_text(self._call("Reserved15"))

    # -- session ----------------------------------------------------------------
    def init(self, flow_path, data_path=None, tick_format=1, reserved_text=None,
             extra_path=None):
        """Init: installs this object's event handler as the session's callback and
        starts a session. Result: the API object's address (non-zero) or -1..-8."""
        self._dispatcher.install(self._on_event, tick_format)
        return self._call("Init", _native.encode_path(flow_path), _native.encode_path(data_path),
                          self._dispatcher.callback, int(tick_format),
                          _native.encode_text(reserved_text), _native.encode_path(extra_path))

    def connect(self, front_address=None):
        return self._call("Connect", _native.encode_text(front_address))

    def reconnect(self, front_address=None):
        return self._call("ReConnect", _native.encode_text(front_address))

    def release(self):
        return self._call("Release")

    def _codes(self, name, instruments):
        if isinstance(instruments, (str, bytes)):
            instruments = [instruments]
        encoded = [_native.encode_text(code) for code in instruments]
        array = (ctypes.c_char_p * max(len(encoded), 1))(*encoded)
        return self._call(name, array, len(encoded))

    def subscribe(self, instruments):
        return self._codes("SubscribeMarketData", instruments)

    def unsubscribe(self, instruments):
        return self._codes("UnSubscribeMarketData", instruments)

    def subscribe_quotes(self, instruments):
        return self._codes("SubscribeForQuoteRsp", instruments)

    def unsubscribe_quotes(self, instruments):
        return self._codes("UnSubscribeForQuoteRsp", instruments)

    def set_front_address(self, front_address):
        self._call("SetFrontAddress", _native.encode_text(front_address))

    def trading_day(self):
        return _native.decode_text(self._call("GetTradingDay"))

    def api_version(self):
        return _native.decode_text(self._call("GetApiVersion"))

    def version(self):
        return _native.decode_text(self._call("GetVersion"))

    def set_save_mode(self, tick_mode, bar_mode):
        """Storage modes 0 off, 1 records without files, 2 binary, 3 XML, 4 JSON."""
        return self._call("SetSaveMode", int(tick_mode), int(bar_mode))

    def set_tick_flush_interval(self, seconds):
        self._call("SetTickFlushInterval", int(seconds))

    # -- batch operations -------------------------------------------------------
    def _take(self, count, out, dtype):
        """`count` records at `out` as a numpy array over the library's array, which is
        freed when the array is collected."""
        address = out.value
        if count <= 0 or not address:
            if address:
                self._native.release_memory(address)
            return np.zeros(0, dtype=dtype)
        try:
            block = _LibraryBlock(address, count, dtype, self._native.release_memory)
        except BaseException:
            self._native.release_memory(address)
            raise
        return np.asarray(block)

    def get_ticks(self, instrument, trading_day, max_count=0, frame=False):
        """The newest stored ticks (all when max_count <= 0) of one instrument and trading
        day, sorted by time: an array of TICK_DTYPE (empty on failure; the reason is in
        last_messages)."""
        out = ctypes.c_void_p()
        count = self._call("GetTicks", _native.encode_text(instrument),
                           _native.encode_text(trading_day), int(max_count), ctypes.byref(out))
        return self._result(self._take(count, out, records.TICK_DTYPE), frame)

    def get_klines(self, instrument, trading_day, period, max_count=0, frame=False):
        """Stored bars of one instrument and period ("sec5"/"KLineS5", "min1", "min5",
        "Day"); trading_day None or "" means all records of the file."""
        out = ctypes.c_void_p()
        count = self._call("GetKlines", _native.encode_text(instrument),
                           _native.encode_text(trading_day or ""), _native.encode_text(period),
                           int(max_count), ctypes.byref(out))
        return self._result(self._take(count, out, records.KLINE_DTYPE), frame)

    def get_tick_to_klines(self, instrument, trading_day, period, write_file=False,
                           frame=False):
        """Bars rebuilt from a stored trading day of ticks; write_file also stores them."""
        out = ctypes.c_void_p()
        count = self._call("GetTickToKlines", _native.encode_text(instrument),
                           _native.encode_text(trading_day), _native.encode_text(period),
                           ctypes.byref(out), bool(write_file))
        return self._result(self._take(count, out, records.KLINE_DTYPE), frame)

    def data_ticks_to_klines(self, period, ticks, frame=False):
        """Bars of `period` from the caller's ticks (a TICK_DTYPE array, any structured
        array or DataFrame with those field names)."""
        array = records.as_records(ticks, records.TICK_DTYPE)
        out = ctypes.c_void_p()
        pointer = array.ctypes.data if len(array) else None
        count = self._call("DataTicksToKlines", _native.encode_text(period), pointer,
                           len(array), ctypes.byref(out))
        return self._result(self._take(count, out, records.KLINE_DTYPE), frame)

    def convert_klines(self, bars, target, frame=False):
        """Bars merged into a longer period: `target` in minutes for 1- and 5-minute
        sources, in seconds for 5-second sources."""
        array = records.as_records(bars, records.KLINE_DTYPE)
        out = ctypes.c_void_p()
        pointer = array.ctypes.data if len(array) else None
        count = self._call("ConvertKlines", pointer, len(array), int(target), ctypes.byref(out))
        return self._result(self._take(count, out, records.KLINE_DTYPE), frame)

    def get_tdx_klines(self, file_name, export_mode=0, frame=False):
        """Bars of a TDX ".day", ".lc1" or ".lc5" file. export_mode 2/3/4 also exports
        them, after the user confirms on the controlling terminal (No without one)."""
        out = ctypes.c_void_p()
        count = self._call("GetTDXKlines", _native.encode_path(file_name), ctypes.byref(out),
                           int(export_mode))
        return self._result(self._take(count, out, records.KLINE_DTYPE), frame)

    @staticmethod
    def _result(array, frame):
        if not frame:
            return array
        from .frames import to_frame
        return to_frame(array)

    # -- events -----------------------------------------------------------------
    def next_event(self, timeout=None):
        """The next queued event (only without an on_event handler); None on timeout."""
        try:
            return self.events.get(timeout=timeout)
        except queue.Empty:
            return None

    def wait_for(self, kind, timeout, predicate=None):
        """Takes queued events until one of type `kind` (matching `predicate`) arrives;
        returns it, or None after `timeout` seconds. Skipped events are dropped."""
        deadline = time.monotonic() + timeout
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return None
            event = self.next_event(remaining)
            if isinstance(event, kind) and (predicate is None or predicate(event)):
                return event
