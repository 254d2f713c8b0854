"""An open phonebook: create, open, read, search and change it."""

from __future__ import annotations

import builtins
import ctypes
import os
import struct
from typing import Any, Iterator, List, Optional, Sequence, Union

from . import _native as native
from .entries import Entry, Group, Individual
from .errors import ArgumentRefused, InvalidEntry, NotFound, OpenFailed, error_for

FAMILIES = ("narrow", "wide")
_NARROW_SIGNATURE = b"\x1a\xbb"
_WIDE_SIGNATURE = b"\x47\x53"
_LARGE_MARK = ".qdb2"  # a path containing it makes a large wide book
_SKIPPABLE = (2, 5)  # a hit that could not be read: no memory, or a damaged record

SlotOrEntry = Union[int, Individual, Group]
_HEAD = struct.Struct("<HHHBB")  # index, linkCount, recordLength, entryType, mark


class _Text:
    """Conversion between str and the units of one family."""

    def __init__(self, family: native.Family, encoding: str) -> None:
        self.wide = family.wide
        self.unit = family.unit
        self.unit_bytes = family.unit_bytes
        self.encoding = "utf-16-le" if self.wide else encoding
        # Narrow bytes that the code page lacks come back as they were on a write.
        self.errors = "surrogatepass" if self.wide else "surrogateescape"

    def encode(self, text: str, what: str, limit: int, operation: str) -> bytes:
        try:
            data = text.encode(self.encoding, self.errors)
        except UnicodeEncodeError as failure:
            raise InvalidEntry(operation, detail=f"{what} {text!r} cannot be written in "
                               f"{self.encoding}: {failure.reason}") from None
        if b"\0" * self.unit_bytes in _units(data, self.unit_bytes):
            raise InvalidEntry(operation, detail=f"{what} holds a NUL")
        if len(data) // self.unit_bytes > limit:
            raise InvalidEntry(operation, detail=f"{what} longer than {limit} units")
        return data

    def decode(self, address: int, units: int) -> str:
        return self.cut(ctypes.string_at(address, units * self.unit_bytes))

    def cut(self, data: bytes) -> str:
        """The text of a fixed field's bytes, up to its first NUL unit."""
        if self.wide:
            end = data.find(b"\0\0")
            while end >= 0 and end % 2:  # a NUL unit starts at an even byte
                end = data.find(b"\0\0", end + 1)
        else:
            end = data.find(b"\0")
        return (data if end < 0 else data[:end]).decode(self.encoding, self.errors)

    def c_string(self, text: str, operation: str) -> Any:
        """A fresh NUL-terminated buffer of the text, for the library to read or lower-case."""
        data = self.encode(text, "text", 0x7FFF, operation)
        if self.wide:
            return (native.Unit16 * (len(data) // 2 + 1)).from_buffer_copy(data + b"\0\0")
        return ctypes.create_string_buffer(data)


def _units(data: bytes, size: int) -> List[bytes]:
    return [data[i:i + size] for i in range(0, len(data), size)]


class _Raw:
    """A C entry with buffers the binding owns: fields of 60 units, room for links."""

    def __init__(self, family: native.Family, field_count: int, link_room: int) -> None:
        self.entry = family.entry_type()
        self.buffers = ((family.unit * native.FIELD_UNITS) * max(field_count, 1))()
        pointer = ctypes.POINTER(family.unit)
        self.pointers = (pointer * max(field_count, 1))(
            *[ctypes.cast(self.buffers[k], pointer) for k in range(max(field_count, 1))])
        self.links = (ctypes.c_uint16 * max(link_room, 1))()
        self.entry.fields = self.pointers
        self.entry.links = self.links
        self.field_count = field_count


class Book:
    """An open phonebook of one family. Use it in a ``with`` block, or call close()."""

    def __init__(self, family: str, path: str, read_only: bool, encoding: str) -> None:
        self.family = family
        self.path = path
        self.read_only = read_only
        self._native = getattr(native.library(), family)
        self._text = _Text(self._native, encoding)
        # The handle is the binding's own memory: no foreign heap is involved.
        self._handle = self._native.handle_type()
        self._window: Optional[Any] = None
        self._open = False
        self._raw: Optional[_Raw] = None
        self._labels: List[str] = []

    @property
    def encoding(self) -> str:
        """The code page of a narrow book's text; "utf-16-le" for a wide book."""
        return self._text.encoding

    # Opening and closing ------------------------------------------------

    def _start(self, made: Any, status: native.Status, operation: str, window: bool) -> None:
        if not made:
            raise error_for(operation, status.value, detail=self.path)
        self._open = True
        self._labels = self._read_labels()
        self._raw = _Raw(self._native, self._handle.header.fieldCount, self.capacity)
        if window:
            self._window = (ctypes.c_uint32 * self.capacity)()
            self._handle.cache = self._window
            self._handle.cacheBytes = self.capacity * 4
            self._handle.cacheFirst = 0xFFFF  # the first lookup fills it

    def close(self) -> None:
        """Closes the file. Further calls raise ValueError; closing twice is harmless."""
        if self._open:
            self._open = False
            native.close_file(self._handle, self._native.wide)

    @property
    def closed(self) -> bool:
        """Whether the book has been closed."""
        return not self._open

    def __enter__(self) -> "Book":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:  # pragma: no cover - interpreter shutdown
            pass

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"{len(self)} of {self.capacity} slots"
        return f"<phonebk.Book {self.family} {self.path!r} {state}>"

    def _live(self) -> Any:
        if not self._open:
            raise ValueError("phonebk: the book is closed")
        return ctypes.byref(self._handle)

    # What the header says -----------------------------------------------

    @property
    def capacity(self) -> int:
        """Slots of the book: 2500 for a large (version 2.2) book, else 1000."""
        header = self._handle.header
        return 2500 if (header.versionMajor, header.versionMinor) == (2, 2) else 1000

    @property
    def large(self) -> bool:
        """Whether this is a large, 2500-slot book."""
        return self.capacity == 2500

    def __len__(self) -> int:
        """Slots in use."""
        return int(self._handle.header.entryCount)

    @property
    def labels(self) -> List[str]:
        """The labels of the fields, in field order."""
        return list(self._labels)

    def _read_labels(self) -> List[str]:
        header = self._handle.header
        base = ctypes.addressof(header) + type(header).fieldLabels.offset
        step = native.LABEL_UNITS * self._text.unit_bytes
        count = min(header.fieldCount, native.LABEL_COUNT)
        return [self._text.decode(base + k * step, native.LABEL_UNITS) for k in range(count)]

    def individual(self, name: str, number: str, **fields: str) -> Individual:
        """A new individual of this book, its fields labelled; fields by bare label, lower-case
        allowed (email="..." sets "EMAIL")."""
        entry = Individual(name, number, [""] * self._handle.header.fieldCount, labels=self.labels)
        for label, text in fields.items():
            entry.set_field(label.upper(), text)
        return entry

    def group(self, name: str, members: Sequence[SlotOrEntry] = ()) -> Group:
        """A new group of this book with these members (slots or entries), to add."""
        return Group(name, [self._slot(m, "group") for m in members])

    # Reading ------------------------------------------------------------

    def _slot(self, slot: SlotOrEntry, operation: str) -> int:
        number = slot.slot if isinstance(slot, (Individual, Group)) else slot
        if isinstance(number, bool) or not isinstance(number, int) or \
                not 0 <= number < self.capacity:
            raise ArgumentRefused(operation,
                                  detail=f"slot {number!r} is not in 0 to {self.capacity - 1}")
        return number

    def _value(self, raw: _Raw) -> Entry:
        e = raw.entry
        head = type(e)
        unit = self._text.unit_bytes
        # One copy of the head and one of the field buffers, cut in Python.
        data = ctypes.string_at(ctypes.addressof(e), head.number.offset + native.NUMBER_UNITS * unit)
        index, link_count, record_length, entry_type, mark = _HEAD.unpack_from(data)
        name = self._text.cut(data[head.name.offset:head.number.offset])
        links = raw.links[:link_count]
        if entry_type == native.PB_GROUP:
            return Group(name, links, mark, index, record_length)
        number = self._text.cut(data[head.number.offset:])
        block = bytes(raw.buffers)
        size = native.FIELD_UNITS * unit
        fields = [self._text.cut(block[k * size:(k + 1) * size]) for k in range(raw.field_count)]
        return Individual(name, number, fields, mark, list(self._labels), links, index,
                          record_length)

    def _read(self, operation: str, slot: int, name: Any = None, number: Any = None) -> Entry:
        handle = self._live()
        status = native.Status()
        raw = self._raw
        assert raw is not None
        if not self._native.get(handle, ctypes.byref(raw.entry), name, number, slot,
                                ctypes.byref(status)):
            raise error_for(operation, status.value)
        return self._value(raw)

    def __getitem__(self, slot: int) -> Entry:
        """The entry of a slot; NoEntry (a LookupError) for a free or unreadable one."""
        return self._read("get", self._slot(slot, "get"))

    def get(self, slot: int) -> Entry:
        """The entry of a slot, as book[slot]."""
        return self[slot]

    def find(self, name: str, number: str = "") -> Optional[Entry]:
        """The first entry with this name and number, without regard to case; None if none."""
        try:
            return self._read("find", native.BY_NAME, self._text.c_string(name, "find"),
                              self._text.c_string(number, "find"))
        except NotFound:
            return None

    # Searching ----------------------------------------------------------

    def _walk(self, step: Any, skip_damaged: bool) -> Iterator[Entry]:
        cursor = ctypes.c_int16(-1)
        raw = _Raw(self._native, self._handle.header.fieldCount, self.capacity)
        while True:
            status = native.Status()
            hit = step(self._live(), ctypes.byref(raw.entry), ctypes.byref(cursor),
                       ctypes.byref(status))
            if hit:
                yield self._value(raw)
                if status.value != 0:  # PB_S_LASTMATCH: that was the last
                    return
                continue
            if status.value == NotFound.status:
                return
            if skip_damaged and status.value in _SKIPPABLE and cursor.value + 1 < self.capacity:
                cursor.value += 1  # the cursor is on the unreadable hit: step past it
                continue
            if skip_damaged and status.value in _SKIPPABLE:
                return
            raise error_for("search", status.value, detail=f"slot {cursor.value}")

    def search(self, pattern: str = "*", skip_damaged: bool = False) -> Iterator[Entry]:
        """The entries whose whole name matches a pattern ('*' any run, '?' one unit),
        without regard to case, in slot order. A record that cannot be read raises
        ReadFailed, or is stepped past with skip_damaged=True."""
        self._live()
        text = self._text

        def step(handle: Any, entry: Any, cursor: Any, status: Any) -> Any:
            # The library lower-cases the pattern in place: give it a fresh copy each call.
            return self._native.find(handle, entry, text.c_string(pattern, "search"), cursor,
                                     status)

        return self._walk(step, skip_damaged)

    def search_words(self, *patterns: str, skip_damaged: bool = False) -> Iterator[Entry]:
        """The entries with a word of their name for each pattern, each pattern taking a
        word of its own; write the patterns in small letters. No pattern: every entry."""
        self._live()
        texts = [self._text.c_string(p, "search_words") for p in patterns]
        text_pointer = ctypes.POINTER(self._native.unit)
        locations = (text_pointer * (len(texts) + 1))(
            *[ctypes.cast(t, text_pointer) for t in texts])
        width = ctypes.sizeof(text_pointer)
        here = ctypes.addressof(locations)
        pointer = ctypes.POINTER(text_pointer)
        items = (pointer * (len(texts) + 1))(
            *[ctypes.cast(here + k * width, pointer) for k in range(len(texts) + 1)])

        def step(handle: Any, entry: Any, cursor: Any, status: Any) -> Any:
            keep = (texts, locations)  # the list points into these
            assert keep
            return self._native.find_words(handle, entry, items, cursor, status)

        return self._walk(step, skip_damaged)

    def __iter__(self) -> Iterator[Entry]:
        """Every entry, in slot order."""
        return self.search("*")

    # Changing -----------------------------------------------------------

    def _fill(self, entry: Entry, operation: str) -> _Raw:
        count = self._handle.header.fieldCount
        raw = _Raw(self._native, count, len(entry.links))
        e = raw.entry
        e.index = entry.slot or 0
        e.mark = entry.mark
        e.recordLength = entry.record_length
        e.linkCount = len(entry.links)
        for k, link in enumerate(entry.links):
            raw.links[k] = self._slot(link, operation)
        base = ctypes.addressof(e)
        self._put(base + type(e).name.offset, native.NAME_UNITS, entry.name, "name", operation)
        if isinstance(entry, Group):
            e.entryType = native.PB_GROUP
            return raw
        e.entryType = native.PB_INDIVIDUAL
        if len(entry.fields) > count:
            raise InvalidEntry(operation, detail=f"{len(entry.fields)} fields; the book has "
                               f"{count}")
        self._put(base + type(e).number.offset, native.NUMBER_UNITS, entry.number, "number",
                  operation)
        for k, text in enumerate(entry.fields):
            self._put(ctypes.addressof(raw.buffers[k]), native.FIELD_UNITS, text,
                      f"field {k}", operation, native.FIELD_UNITS - 1)
        return raw

    def _put(self, address: int, units: int, text: str, what: str, operation: str,
             limit: Optional[int] = None) -> None:
        data = self._text.encode(text, what, units if limit is None else limit, operation)
        size = units * self._text.unit_bytes
        ctypes.memmove(address, data.ljust(size, b"\0"), size)

    def add(self, entry: Entry) -> int:
        """Adds an entry in the lowest free slot (a group's members join it); returns the
        slot and sets entry.slot."""
        raw = self._fill(entry, "add")
        handle = self._live()
        status = native.Status()
        added = self._native.add(handle, ctypes.byref(raw.entry), ctypes.byref(status))
        if raw.entry.index < self.capacity and (added or isinstance(entry, Group)):
            entry.slot = raw.entry.index  # a group whose join failed is still added
        if not added:
            raise error_for("add", status.value)
        entry.record_length = raw.entry.recordLength
        if isinstance(entry, Group):
            entry.links = self[raw.entry.index].links
        return int(raw.entry.index)

    def modify(self, entry: Entry) -> None:
        """Replaces the stored entry of entry.slot by entry (start from what a read gave)."""
        slot = self._slot(entry, "modify")
        raw = self._fill(entry, "modify")
        raw.entry.index = slot
        status = native.Status()
        if not self._native.modify(self._live(), slot, ctypes.byref(raw.entry),
                                   ctypes.byref(status)):
            raise error_for("modify", status.value)
        entry.record_length = raw.entry.recordLength

    def _change(self, operation: str, call: Any, *slots: SlotOrEntry) -> None:
        numbers = [self._slot(s, operation) for s in slots]
        status = native.Status()
        if not call(self._live(), *numbers, ctypes.byref(status)):
            raise error_for(operation, status.value)

    def remove(self, slot: SlotOrEntry) -> None:
        """Removes the entry of a slot (or the entry given), undoing its links first."""
        self._change("remove", self._native.remove, slot)

    def join(self, group: SlotOrEntry, member: SlotOrEntry) -> None:
        """Makes the individual a member of the group, on both sides."""
        self._change("join", self._native.join, group, member)

    def leave(self, group: SlotOrEntry, member: SlotOrEntry) -> None:
        """Takes the individual out of the group, on both sides."""
        self._change("leave", self._native.leave, group, member)


def _family_of(path: str) -> Optional[str]:
    try:
        with builtins.open(path, "rb") as file:
            signature = file.read(2)
    except OSError:
        return None  # the library reports it, in its own terms
    return {_NARROW_SIGNATURE: "narrow", _WIDE_SIGNATURE: "wide"}.get(signature)


def _path_units(book: Book, path: str) -> Any:
    if book.family == "wide":
        return (native.Unit16 * (len(path.encode("utf-16-le", "surrogatepass")) // 2 + 1)) \
            .from_buffer_copy(path.encode("utf-16-le", "surrogatepass") + b"\0\0")
    if native.IS_WINDOWS:
        return ctypes.create_string_buffer(path.encode("mbcs"))
    return ctypes.create_string_buffer(os.fsencode(path))


def _check_family(family: str) -> None:
    if family not in FAMILIES:
        raise ValueError(f"phonebk: family must be 'narrow' or 'wide', not {family!r}")


def create(path: Union[str, "os.PathLike[str]"], family: str = "wide", large: bool = False,
           encoding: str = "cp1252", window: bool = False) -> Book:
    """Creates a new, empty book (the file must not exist) and opens it read-write.

    A large book (2500 slots) is wide, and its path contains ".qdb2"; a wide
    book whose path contains it is always large. ``encoding`` is a narrow
    book's code page; ``window`` gives the book a slot window it owns.
    """
    _check_family(family)
    text = os.fspath(path)
    if family == "wide" and large != (_LARGE_MARK in text):
        raise ValueError(f"phonebk: a wide book is large exactly when its path contains "
                         f"{_LARGE_MARK!r} (large={large}, path {text!r})")
    if family == "narrow" and large:
        raise ValueError("phonebk: a large book is wide; a narrow book has 1000 slots")
    book = Book(family, text, False, encoding)
    status = native.Status()
    made = book._native.create(ctypes.byref(book._handle), _path_units(book, text),
                               ctypes.byref(status))
    book._start(made, status, "create", window)
    return book


def open(path: Union[str, "os.PathLike[str]"], mode: str = "r", family: Optional[str] = None,
         encoding: str = "cp1252", window: bool = False) -> Book:
    """Opens an existing book: mode "r" for reading, "r+" for reading and writing.

    The family is read from the file's signature unless given; a book of the
    other family is refused with OpenFailed.
    """
    if mode not in ("r", "r+"):
        raise ValueError(f"phonebk: mode must be 'r' or 'r+', not {mode!r}")
    text = os.fspath(path)
    if family is None:
        family = _family_of(text) or "wide"
    _check_family(family)
    book = Book(family, text, mode == "r", encoding)
    status = native.Status()
    made = book._native.open(ctypes.byref(book._handle), _path_units(book, text),
                             1 if mode == "r" else 0, ctypes.byref(status))
    book._start(made, status, "open", window)
    return book


__all__ = ["Book", "create", "open", "OpenFailed"]
