"""Loading the library and calling through its exports and its operation table.

Conventions of the binary interface, as ctypes sees them:
- Exports, slots 2-23 and the host callback are stdcall on 32-bit Windows (WINFUNCTYPE)
  and the platform's only convention elsewhere (CFUNCTYPE); the service object is the
  first argument of every slot.
- Slots 0 and 1 use the default member convention (thiscall on 32-bit Windows: the
  object travels in a register, nothing on the stack) and do nothing. They are called
  with no stack argument there, and with the object as first argument elsewhere.
- Every service object starts with a pointer to the table of 24 function addresses.

Thread safety: a Native object is created once per library file and never unloaded
(the library may still call its host callback from the vendor's thread); its slot
prototypes are immutable after construction.
"""
import ctypes
import ctypes.util
import os
import sys
import threading

IS_WINDOWS = os.name == "nt"
FUNCTYPE = ctypes.WINFUNCTYPE if IS_WINDOWS else ctypes.CFUNCTYPE
TorvaArg = ctypes.c_ssize_t  # intptr_t: the callback's `a` and `b`

HOST_CALLBACK = FUNCTYPE(None, ctypes.c_int32, ctypes.c_uint32, TorvaArg, TorvaArg)

LIBRARY_ENVIRONMENT = "TORVA_CTP_LIBRARY"

_VOIDP = ctypes.c_void_p
_I32 = ctypes.c_int32
_TEXT = ctypes.c_char_p
_OUT = ctypes.POINTER(ctypes.c_void_p)

# Slot index -> (name, result type, argument types after the object).
SLOTS = {
    0: ("Reserved0", None, ()),
    1: ("Reserved1", None, ()),
    2: ("Init", _I32, (_TEXT, _TEXT, HOST_CALLBACK, _I32, _TEXT, _TEXT)),
    3: ("Connect", _I32, (_TEXT,)),
    4: ("ReConnect", _I32, (_TEXT,)),
    5: ("Release", _I32, ()),
    6: ("SubscribeMarketData", _I32, (ctypes.POINTER(_TEXT), _I32)),
    7: ("UnSubscribeMarketData", _I32, (ctypes.POINTER(_TEXT), _I32)),
    8: ("SubscribeForQuoteRsp", _I32, (ctypes.POINTER(_TEXT), _I32)),
    9: ("UnSubscribeForQuoteRsp", _I32, (ctypes.POINTER(_TEXT), _I32)),
    10: ("SetFrontAddress", None, (_TEXT,)),
    11: ("GetTradingDay", _VOIDP, ()),
    12: ("GetApiVersion", _VOIDP, ()),
    13: ("GetVersion", _VOIDP, ()),
    14: ("Reserved14", _VOIDP, ()),
    15: ("Reserved15", _VOIDP, ()),
    16: ("SetSaveMode", _I32, (_I32, _I32)),
    17: ("SetTickFlushInterval", None, (_I32,)),
    18: ("GetTicks", _I32, (_TEXT, _TEXT, _I32, _OUT)),
    19: ("GetKlines", _I32, (_TEXT, _TEXT, _TEXT, _I32, _OUT)),
    20: ("GetTickToKlines", _I32, (_TEXT, _TEXT, _TEXT, _OUT, ctypes.c_bool)),
    21: ("DataTicksToKlines", _I32, (_TEXT, _VOIDP, _I32, _OUT)),
    22: ("GetTDXKlines", _I32, (_TEXT, _OUT, _I32)),
    23: ("ConvertKlines", _I32, (_VOIDP, _I32, _I32, _OUT)),
}
SLOT_OF = {name: index for index, (name, _, _) in SLOTS.items()}

# Exported names: decorated first on Windows.
_EXPORT_NAMES = {
    "CreateMdClass": ("_CreateMdClass@0", "CreateMdClass"),
    "DeleteMdClass": ("_DeleteMdClass@4", "DeleteMdClass"),
    "ReleaseMdMemory": ("_ReleaseMdMemory@4", "ReleaseMdMemory"),
}


class LibraryNotFound(OSError):
    pass


def default_library_names():
    if IS_WINDOWS:
        return ["torva_ctp.dll"]
    if sys.platform == "darwin":
        return ["libtorva_ctp.dylib"]
    return ["libtorva_ctp.so"]


def _installed_candidates():
    """Where an installed tree keeps the library, seen from this package: beside it, or in
    `lib` of an ancestor (<prefix>/lib/python3/dist-packages/torva_ctp -> <prefix>/lib)."""
    directory = os.path.dirname(os.path.abspath(__file__))
    for _ in range(5):
        for sub in ("", "lib", "lib64", "bin"):
            for name in default_library_names():
                yield os.path.join(directory, sub, name)
        parent = os.path.dirname(directory)
        if parent == directory:
            break
        directory = parent


def find_library(path=None):
    """The library file: `path`, else $TORVA_CTP_LIBRARY, else an installed tree around
    this package, else the system's search."""
    if path:
        return os.fspath(path)
    env = os.environ.get(LIBRARY_ENVIRONMENT)
    if env:
        return env
    for candidate in _installed_candidates():
        if os.path.exists(candidate):
            return candidate
    found = ctypes.util.find_library("torva_ctp")
    if found:
        return found
    raise LibraryNotFound(
        f"torva_ctp library not found: pass its path or set {LIBRARY_ENVIRONMENT}")


def encode_path(path):
    """A path as the narrow text of the system's code page."""
    if path is None:
        return None
    if isinstance(path, bytes):
        return path
    path = os.fspath(path)
    return path.encode("mbcs") if IS_WINDOWS else os.fsencode(path)


def encode_text(text):
    if text is None:
        return None
    if isinstance(text, bytes):
        return text
    return str(text).encode("gbk")


def decode_text(address):
    """A zero-terminated GBK text at `address` as str ('' for null)."""
    if not address:
        return ""
    return ctypes.string_at(address).decode("gbk", errors="replace")


class Native:
    """One loaded library file: exports and slot prototypes."""

    def __init__(self, path):
        self.path = path
        if IS_WINDOWS:
            self.dll = ctypes.WinDLL(path)
        else:
            self.dll = ctypes.CDLL(path, mode=os.RTLD_NOW)
        self.create = self._export("CreateMdClass", _VOIDP, ())
        self.delete = self._export("DeleteMdClass", None, (_VOIDP,))
        self.release_memory = self._export("ReleaseMdMemory", None, (_VOIDP,))
        self._prototypes = {}
        for index, (_, restype, argtypes) in SLOTS.items():
            if index in (0, 1) and IS_WINDOWS:
                self._prototypes[index] = ctypes.CFUNCTYPE(None)
            elif index in (0, 1):
                self._prototypes[index] = ctypes.CFUNCTYPE(None, _VOIDP)
            else:
                self._prototypes[index] = FUNCTYPE(restype, _VOIDP, *argtypes)

    def _export(self, name, restype, argtypes):
        for exported in _EXPORT_NAMES[name]:
            try:
                function = getattr(self.dll, exported)
            except AttributeError:
                continue
            function.restype = restype
            function.argtypes = argtypes
            return function
        raise LibraryNotFound(f"{self.path} does not export {name}")

    def slot(self, service_address, index):
        """The callable of slot `index` of the object at `service_address`, with the
        object already bound as its first argument."""
        table = ctypes.cast(service_address, ctypes.POINTER(ctypes.c_void_p))[0]
        address = ctypes.cast(table, ctypes.POINTER(ctypes.c_void_p))[index]
        function = self._prototypes[index](address)
        if index in (0, 1) and IS_WINDOWS:
            return function
        return lambda *args: function(service_address, *args)


def relay_names():
    if IS_WINDOWS:
        return ["torva_ctp_relay.dll"]
    if sys.platform == "darwin":
        return ["libtorva_ctp_relay.dylib"]
    return ["libtorva_ctp_relay.so"]


class Relay:
    """The package's message relay (python/relay), a small library beside the market
    library: the host callback given to Init, which hands folded runs of skip reports
    to `target` (see events.FoldedMessages)."""

    def __init__(self, path):
        self.dll = ctypes.CDLL(path)
        self.dll.TorvaRelayCallback.restype = ctypes.c_void_p
        self.dll.TorvaRelayCallback.argtypes = ()
        self.dll.TorvaRelaySetTarget.restype = None
        self.dll.TorvaRelaySetTarget.argtypes = (HOST_CALLBACK,)
        self.dll.TorvaRelaySetFoldedPrefix.restype = None
        self.dll.TorvaRelaySetFoldedPrefix.argtypes = (_TEXT,)
        self.dll.TorvaRelayFlush.restype = ctypes.c_uint32
        self.dll.TorvaRelayFlush.argtypes = ()
        self.callback = HOST_CALLBACK(self.dll.TorvaRelayCallback())
        self.flush = self.dll.TorvaRelayFlush

    def install(self, target, folded_prefix):
        self.dll.TorvaRelaySetFoldedPrefix(encode_text(folded_prefix))
        self.dll.TorvaRelaySetTarget(target)


def load_relay(native):
    """The relay beside `native`'s library file, or None (events then arrive one by
    one)."""
    if os.environ.get("TORVA_CTP_NO_RELAY"):
        return None
    directory = os.path.dirname(os.path.abspath(native.path))
    for name in relay_names():
        candidate = os.path.join(directory, name)
        if os.path.exists(candidate):
            try:
                return Relay(candidate)
            except (OSError, AttributeError):
                return None
    return None


_loaded = {}
_loaded_lock = threading.Lock()


def load(path=None):
    """The Native of a library file, loaded once per process and never unloaded."""
    resolved = find_library(path)
    if os.path.exists(resolved):
        resolved = os.path.abspath(resolved)
    with _loaded_lock:
        native = _loaded.get(resolved)
        if native is None:
            native = Native(resolved)
            _loaded[resolved] = native
        return native
