"""The C side: finding the shared library, its structures and its 22 calls.

The structures are ctypes mirrors of phonebk.h, laid out by ctypes with the
platform's C rules, so a 32-bit and a 64-bit interpreter each get the layout
of the library of their own width. Wide text is 16-bit units (c_uint16):
ctypes' c_wchar is 4 bytes on Linux.
"""

from __future__ import annotations

import ctypes
import os
import struct
import sys
from pathlib import Path
from typing import Any, List, Optional

#: Set this to the path of a build's library to load that one (tests do).
LIBRARY_VARIABLE = "PHONEBK_LIBRARY"

IS_WINDOWS = sys.platform == "win32"

NAME_UNITS = 32
NUMBER_UNITS = 47
FIELD_UNITS = 60
LABEL_UNITS = 15
LABEL_COUNT = 10
BY_NAME = 0xFFFF  # the slot of a get by name and number

PB_INDIVIDUAL = 1
PB_GROUP = 2


class LibraryNotFound(OSError):
    """The shared library could not be loaded; the message lists every place tried."""


_PE_MACHINES = {0x014C: 32, 0x8664: 64}


def _candidates() -> List[str]:
    here = Path(__file__).resolve().parent
    if IS_WINDOWS:
        # Beside the package, then each folder of PATH: Python's own DLL
        # search (3.8 and later) leaves PATH out.
        folders = [str(here)] + [p for p in os.environ.get("PATH", "").split(os.pathsep) if p]
        return [os.path.join(folder, "phonebk.dll") for folder in folders]
    return [str(here / "libphonebk.so.1"), "libphonebk.so.1"]


def dll_width(path: str) -> Optional[int]:
    """The width (32 or 64) of a Windows DLL from its PE header, or None."""
    try:
        with open(path, "rb") as file:
            head = file.read(4096)
    except OSError:
        return None
    if head[:2] != b"MZ" or len(head) < 0x40:
        return None
    pe = struct.unpack_from("<I", head, 0x3C)[0]
    if head[pe:pe + 4] != b"PE\0\0":
        return None
    return _PE_MACHINES.get(struct.unpack_from("<H", head, pe + 4)[0])


def _load() -> ctypes.CDLL:
    override = os.environ.get(LIBRARY_VARIABLE)
    tried = [override] if override else _candidates()
    width = struct.calcsize("P") * 8
    reasons = []
    for name in tried:
        if os.path.isabs(name) and not os.path.exists(name):
            reasons.append(f"{name}: no such file")
            continue
        other = dll_width(name) if name.endswith(".dll") else None
        if other is not None and other != width:
            reasons.append(f"{name}: a {other}-bit DLL")
            continue
        try:
            return ctypes.CDLL(name)
        except OSError as failure:
            reasons.append(f"{name}: {failure}")
    looked = "; ".join(reasons) or "nowhere (PATH is empty)"
    raise LibraryNotFound(
        f"phonebk: cannot load the phonebk library for this {width}-bit interpreter; tried "
        + looked
        + (f" (set by {LIBRARY_VARIABLE})" if override else
           f" (install libphonebk1, or set {LIBRARY_VARIABLE} to the library's path)")
    )


Unit16 = ctypes.c_uint16
WideFile = ctypes.c_void_p if IS_WINDOWS else ctypes.c_int32


def _header_fields(label_unit: Any) -> List[Any]:
    """The header's fields; the two families differ only in the unit of the labels."""
    return [
        ("signature", ctypes.c_uint8 * 2),
        ("versionMajor", ctypes.c_uint8),
        ("versionMinor", ctypes.c_uint8),
        ("entryCount", ctypes.c_uint16),
        ("packedWord", ctypes.c_uint16),
        ("fieldCount", ctypes.c_uint16),
        ("fieldLabels", (label_unit * LABEL_UNITS) * LABEL_COUNT),
    ]


class Header(ctypes.Structure):
    _fields_ = _header_fields(ctypes.c_char)


class WideHeader(ctypes.Structure):
    _fields_ = _header_fields(Unit16)


def _handle(header: Any, file_type: Any) -> Any:
    class Handle(ctypes.Structure):
        _fields_ = [
            ("header", header),
            ("file", file_type),
            ("cacheBytes", ctypes.c_uint16),
            ("cache", ctypes.POINTER(ctypes.c_uint32)),
            ("cacheFirst", ctypes.c_uint16),
            ("isVersion2", ctypes.c_int32),
        ]
    return Handle


def _entry(unit: Any) -> Any:
    class Entry(ctypes.Structure):
        _fields_ = [
            ("index", ctypes.c_uint16),
            ("linkCount", ctypes.c_uint16),
            ("recordLength", ctypes.c_uint16),
            ("entryType", ctypes.c_uint8),
            ("mark", ctypes.c_uint8),
            ("name", unit * NAME_UNITS),
            ("number", unit * NUMBER_UNITS),
            ("fields", ctypes.POINTER(ctypes.POINTER(unit))),
            ("links", ctypes.POINTER(ctypes.c_uint16)),
        ]
    return Entry


Phonebook = _handle(Header, ctypes.c_int32)
WidePhonebook = _handle(WideHeader, WideFile)
Entry = _entry(ctypes.c_char)
WideEntry = _entry(Unit16)

Status = ctypes.c_uint32


class Family:
    """One family's structures and calls (narrow Pb..., wide WPb...)."""

    def __init__(self, lib: ctypes.CDLL, wide: bool) -> None:
        self.wide = wide
        self.unit: Any = Unit16 if wide else ctypes.c_char
        self.unit_bytes = 2 if wide else 1
        self.handle_type = WidePhonebook if wide else Phonebook
        self.entry_type = WideEntry if wide else Entry
        prefix = "WPb" if wide else "Pb"
        handle = ctypes.POINTER(self.handle_type)
        entry = ctypes.POINTER(self.entry_type)
        text = ctypes.POINTER(self.unit)
        status = ctypes.POINTER(Status)
        i16, u16, i32 = ctypes.c_int16, ctypes.c_uint16, ctypes.c_int32

        def bind(name: str, result: Any, *args: Any) -> Any:
            call = getattr(lib, prefix + name)
            call.restype = result
            call.argtypes = list(args)
            return call

        self.create = bind("CreatePhonebook", handle, handle, text, status)
        self.open = bind("OpenPhonebook", handle, handle, text, i32, status)
        self.get = bind("GetEntry", entry, handle, entry, text, text, u16, status)
        self.add = bind("AddEntry", i32, handle, entry, status)
        self.remove = bind("RemoveEntry", i32, handle, i16, status)
        self.modify = bind("ModifyEntry", i32, handle, i16, entry, status)
        self.join = bind("AddToGroup", i32, handle, u16, u16, status)
        self.leave = bind("RemoveFromGroup", i32, handle, i16, i16, status)
        self.find = bind("FindFirstOrNext", entry, handle, entry, text,
                         ctypes.POINTER(i16), status)
        self.find_words = bind("FindFirstOrNext2", entry, handle, entry,
                               ctypes.POINTER(ctypes.POINTER(text)),
                               ctypes.POINTER(i16), status)


class Library:
    """The loaded library with both families."""

    def __init__(self) -> None:
        self.lib = _load()
        self.narrow = Family(self.lib, wide=False)
        self.wide = Family(self.lib, wide=True)


_library: Optional[Library] = None


def library() -> Library:
    """The library, loaded on first use."""
    global _library
    if _library is None:
        _library = Library()
    return _library


def close_file(handle: Any, wide: bool) -> None:
    """Closes a handle's file: the host's job, since the library has no close call."""
    if IS_WINDOWS:
        kernel32 = ctypes.WinDLL("kernel32")  # type: ignore[attr-defined]
        if wide:
            kernel32.CloseHandle(ctypes.c_void_p(handle.file))
        else:
            kernel32._lclose(ctypes.c_int(handle.file))
    else:
        os.close(handle.file)
