#!/usr/bin/env python3
# A host in Python over the 22 C calls through ctypes: the four structures
# and every call declared, a wide book with an individual read back by name,
# and a narrow book searched with a pattern copied into a buffer of its own.
#
# usage: python_host.py LIBRARY FOLDER   (libphonebk.so.1 or phonebk.dll; the
#                                         books are made in FOLDER)
import ctypes
import os
import sys
from ctypes import (POINTER, Structure, c_char, c_char_p, c_int16, c_int32, c_uint8,
                    c_uint16, c_uint32, c_void_p)

WINDOWS = sys.platform == "win32"
PB_STATUS = c_uint32
PB_WCHAR = c_uint16  # UTF-16 units; never ctypes.c_wchar, which is 4 bytes on Linux
PB_WFILE = c_void_p if WINDOWS else c_int32  # a HANDLE on Windows, a descriptor elsewhere
PB_OK, PB_E_NOTFOUND, PB_S_LASTMATCH = 0, 14, 15
PBE_INDIVIDUAL = 1


class PB_HEADER(Structure):
    _fields_ = [("signature", c_uint8 * 2), ("versionMajor", c_uint8), ("versionMinor", c_uint8),
                ("entryCount", c_uint16), ("packedWord", c_uint16), ("fieldCount", c_uint16),
                ("fieldLabels", (c_char * 15) * 10)]


class WPB_HEADER(Structure):
    _fields_ = [("signature", c_uint8 * 2), ("versionMajor", c_uint8), ("versionMinor", c_uint8),
                ("entryCount", c_uint16), ("packedWord", c_uint16), ("fieldCount", c_uint16),
                ("fieldLabels", (PB_WCHAR * 15) * 10)]


def handle_type(header, file_type):
    fields = [("header", header), ("file", file_type), ("cacheBytes", c_uint16),
              ("cache", POINTER(c_uint32)), ("cacheFirst", c_uint16), ("isVersion2", c_int32)]
    return type("Handle", (Structure,), {"_fields_": fields})


def entry_type(unit):
    fields = [("index", c_uint16), ("linkCount", c_uint16), ("recordLength", c_uint16),
              ("entryType", c_uint8), ("mark", c_uint8), ("name", unit * 32),
              ("number", unit * 47), ("fields", POINTER(POINTER(unit))),
              ("links", POINTER(c_uint16))]
    return type("Entry", (Structure,), {"_fields_": fields})


PHONEBOOK = handle_type(PB_HEADER, c_int32)
WPHONEBOOK = handle_type(WPB_HEADER, PB_WFILE)
PBE = entry_type(c_char)
WPBE = entry_type(PB_WCHAR)


def declare(lib):
    """Every call with its argument and result types (all use C's convention:
    ctypes.CDLL, never WinDLL)."""
    S = POINTER(PB_STATUS)
    for prefix, book, entry, text, unit in (("Pb", PHONEBOOK, PBE, c_char_p, c_char),
                                            ("WPb", WPHONEBOOK, WPBE, POINTER(PB_WCHAR), PB_WCHAR)):
        B, E = POINTER(book), POINTER(entry)
        calls = {
            "CreatePhonebook": (B, [B, text, S]),
            "OpenPhonebook": (B, [B, text, c_int32, S]),
            "GetEntry": (E, [B, E, text, text, c_uint16, S]),
            "FreePBE": (None, [B, E, S]),
            "AddEntry": (c_int32, [B, E, S]),
            "RemoveEntry": (c_int32, [B, c_int16, S]),
            "ModifyEntry": (c_int32, [B, c_int16, E, S]),
            "AddToGroup": (c_int32, [B, c_uint16, c_uint16, S]),
            "RemoveFromGroup": (c_int32, [B, c_int16, c_int16, S]),
            # The pattern is lower-cased in place: pass a writable buffer.
            "FindFirstOrNext": (E, [B, E, POINTER(unit), POINTER(c_int16), S]),
            "FindFirstOrNext2": (E, [B, E, POINTER(POINTER(POINTER(unit))), POINTER(c_int16), S]),
        }
        for name, (result, arguments) in calls.items():
            function = getattr(lib, prefix + name)
            function.restype, function.argtypes = result, arguments


def utf16(text):
    """A NUL-terminated UTF-16 text for the wide calls."""
    units = list(text.encode("utf-16-le"))
    return (PB_WCHAR * (len(units) // 2 + 1))(*[units[i] | units[i + 1] << 8
                                                 for i in range(0, len(units), 2)])


def from_utf16(units):
    values = list(units)
    end = values.index(0) if 0 in values else len(values)
    return bytes(b for v in values[:end] for b in (v & 0xFF, v >> 8)).decode("utf-16-le")


def close_file(book, wide):
    if not WINDOWS:
        os.close(book.file)
    elif wide:
        ctypes.windll.kernel32.CloseHandle(c_void_p(book.file))
    else:
        ctypes.windll.kernel32._lclose(book.file)


def individual(entry_class, unit, field_count, name, number):
    """An entry of the caller's, with its own field buffers and links."""
    entry = entry_class()
    entry.entryType = PBE_INDIVIDUAL
    if unit is c_char:
        entry.name, entry.number = name, number  # bytes
    else:
        entry.name[:len(name)], entry.number[:len(number)] = name, number  # units
    buffers = [(unit * 60)() for _ in range(field_count)]
    entry.fields = (POINTER(unit) * field_count)(*[ctypes.cast(b, POINTER(unit)) for b in buffers])
    entry.links = (c_uint16 * 999)()
    return entry, buffers  # keep the buffers alive as long as the entry


def main():
    if len(sys.argv) != 3:
        return 2
    lib = ctypes.CDLL(sys.argv[1])
    declare(lib)
    pointer_size = ctypes.sizeof(c_void_p)
    expected = {8: (184, 344 if WINDOWS else 336, 104, 184), 4: (180, 332, 96, 176)}
    sizes = tuple(ctypes.sizeof(t) for t in (PHONEBOOK, WPHONEBOOK, PBE, WPBE))
    assert sizes == expected[pointer_size], sizes
    status = PB_STATUS()

    # A wide book: an individual, and a get by name without regard to case.
    book = WPHONEBOOK()
    path = os.path.join(sys.argv[2], "python-wide.pb")
    if not lib.WPbCreatePhonebook(ctypes.byref(book), utf16(path), ctypes.byref(status)):
        print("create failed:", status.value)
        return 1
    ann, keep = individual(WPBE, PB_WCHAR, book.header.fieldCount,
                           list(utf16("Ann Sm\u00efth"))[:-1], list(utf16("555 0100"))[:-1])
    keep[4][:5] = list(utf16("a@b.c"))[:5]  # field 4: EMAIL
    if lib.WPbAddEntry(ctypes.byref(book), ctypes.byref(ann), ctypes.byref(status)) != 1:
        print("add failed:", status.value)
        return 1
    got = lib.WPbGetEntry(ctypes.byref(book), None, utf16("ANN SM\u00cfTH"), utf16("555 0100"),
                          0xFFFF, ctypes.byref(status))
    if not got:
        print("get failed:", status.value)
        return 1
    print("wide: slot %d, %s, EMAIL %s" % (got.contents.index, from_utf16(got.contents.name),
                                           from_utf16(got.contents.fields[4][:60])))
    lib.WPbFreePBE(ctypes.byref(book), got, ctypes.byref(status))
    close_file(book, True)

    # A narrow book: two individuals, and a search whose pattern is a copy.
    narrow = PHONEBOOK()
    path = os.path.join(sys.argv[2], "python-narrow.pb").encode()
    if not lib.PbCreatePhonebook(ctypes.byref(narrow), path, ctypes.byref(status)):
        print("create failed:", status.value)
        return 1
    for name, number in ((b"Ann Smith", b"1"), (b"Bob Smithers", b"2")):
        entry, keep = individual(PBE, c_char, narrow.header.fieldCount, name, number)
        lib.PbAddEntry(ctypes.byref(narrow), ctypes.byref(entry), ctypes.byref(status))
    cursor = c_int16(-1)
    hits = []
    while True:
        pattern = ctypes.create_string_buffer(b"*SMITH*")  # the call lower-cases it in place
        hit = lib.PbFindFirstOrNext(ctypes.byref(narrow), None, pattern, ctypes.byref(cursor),
                                    ctypes.byref(status))
        if not hit:
            break
        hits.append(hit.contents.name.decode())
        lib.PbFreePBE(ctypes.byref(narrow), hit, ctypes.byref(status))
        if status.value == PB_S_LASTMATCH:
            break
    close_file(narrow, False)
    print("narrow: search *SMITH* found", ", ".join(hits))
    return 0 if hits == ["Ann Smith", "Bob Smithers"] and status.value == PB_S_LASTMATCH else 1


if __name__ == "__main__":
    sys.exit(main())
