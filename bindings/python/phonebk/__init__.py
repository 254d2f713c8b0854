"""phonebk: fax phonebook files from Python.

    import phonebk
    with phonebk.create("office.pb") as book:
        slot = book.add(book.individual("Ada Lovelace", "+44 20 7946 0001"))
        print(book[slot].name)

A pure-Python layer over the phonebk shared library (libphonebk.so.1, or
phonebk.dll of the interpreter's width on Windows) through ctypes. Books
close their file when their ``with`` block ends; entries are
:class:`Individual` and :class:`Group` values; every failure is an
exception under :class:`Error` that carries the library's status.
"""

from ._native import LIBRARY_VARIABLE, LibraryNotFound
from .book import FAMILIES, Book, create, open
from .entries import DEFAULT_LABELS, Entry, Group, Individual, bare_label
from .errors import (AlreadyMember, ArgumentRefused, BookExists, BookFull, Duplicate, Error,
                     FirstTypeWrong, GroupLacksMember, InvalidEntry, MemberLacksGroup,
                     MissingBuffer, NoEntry, NoSuchBook, NotFound, OpenFailed, OutOfMemory,
                     ReadFailed, RecordsTooLong, SecondTypeWrong, SeekEndFailed, SeekFailed,
                     WriteFailed, error_for, status_name)

__version__ = "1.0.0"

__all__ = [
    "AlreadyMember", "ArgumentRefused", "Book", "BookExists", "BookFull", "DEFAULT_LABELS",
    "Duplicate", "Entry", "Error", "FAMILIES", "FirstTypeWrong", "Group", "GroupLacksMember",
    "Individual", "InvalidEntry", "LIBRARY_VARIABLE", "LibraryNotFound", "MemberLacksGroup",
    "MissingBuffer", "NoEntry", "NoSuchBook", "NotFound", "OpenFailed", "OutOfMemory",
    "ReadFailed", "RecordsTooLong", "SecondTypeWrong", "SeekEndFailed", "SeekFailed",
    "WriteFailed", "bare_label", "create", "error_for", "open", "status_name",
]
