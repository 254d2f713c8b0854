"""The library's status codes as exceptions: one class per code under Error."""

from __future__ import annotations

from typing import Dict, Optional, Type


class Error(Exception):
    """A failed call of the library: its status number and name, and what failed."""

    #: the status number (the header's PB_E_... value)
    status: int = -1
    #: the status name as the C header spells it
    status_name: str = "PB_E_UNKNOWN"

    def __init__(self, operation: str, status: Optional[int] = None, detail: str = "") -> None:
        if status is not None:
            self.status = status
            self.status_name = _NAMES.get(status, "PB_E_UNKNOWN")
        self.operation = operation
        self.detail = detail
        text = f"{operation}: {self.status_name} ({self.status})"
        super().__init__(text + (f": {detail}" if detail else ""))


class SeekFailed(Error):
    """1: positioning in the file failed."""
    status, status_name = 1, "PB_E_SEEK"


class OutOfMemory(Error, MemoryError):
    """2: out of memory (from remove also: the entry could not be read)."""
    status, status_name = 2, "PB_E_NOMEM"


class OpenFailed(Error, OSError):
    """3: the file could not be created or opened, or is not of the family asked for."""
    status, status_name = 3, "PB_E_OPEN"


class WriteFailed(Error, OSError):
    """4: a write failed (also: the book is open read-only)."""
    status, status_name = 4, "PB_E_WRITE"


class ReadFailed(Error, OSError):
    """5: a read failed, or a record cannot be sound (a damaged file)."""
    status, status_name = 5, "PB_E_READ"


class BookExists(Error, FileExistsError):
    """9: create: a file already exists at the path."""
    status, status_name = 9, "PB_E_EXISTS"


class NoSuchBook(Error, FileNotFoundError):
    """10: open: no file exists at the path."""
    status, status_name = 10, "PB_E_NOFILE"


class NoEntry(Error, LookupError):
    """13: no entry at the slot (free, or its record cannot be read)."""
    status, status_name = 13, "PB_E_NOENTRY"


class NotFound(Error, LookupError):
    """14: nothing found."""
    status, status_name = 14, "PB_E_NOTFOUND"


class BookFull(Error):
    """16: add: every slot is in use."""
    status, status_name = 16, "PB_E_FULL"


class InvalidEntry(Error, ValueError):
    """17: add, modify: the entry breaks a rule."""
    status, status_name = 17, "PB_E_INVALID"


class Duplicate(Error):
    """18: another entry has the same name and number."""
    status, status_name = 18, "PB_E_DUPLICATE"


class SeekEndFailed(Error):
    """19: positioning at the end of the file failed."""
    status, status_name = 19, "PB_E_SEEKEND"


class RecordsTooLong(Error):
    """22: join: the two records would become too long."""
    status, status_name = 22, "PB_E_TOOLONG"


class FirstTypeWrong(Error):
    """23: join: the member is not an individual; leave: the group is not a group."""
    status, status_name = 23, "PB_E_FIRST_TYPE"


class SecondTypeWrong(Error):
    """24: join: the group is not a group; leave: the member is not an individual."""
    status, status_name = 24, "PB_E_SECOND_TYPE"


class AlreadyMember(Error):
    """25: join: the group lists the member already."""
    status, status_name = 25, "PB_E_ALREADY_MEMBER"


class GroupLacksMember(Error):
    """26: leave: the group does not list the member."""
    status, status_name = 26, "PB_E_GROUP_LACKS_MEMBER"


class MemberLacksGroup(Error):
    """27: leave: the member does not list the group."""
    status, status_name = 27, "PB_E_MEMBER_LACKS_GROUP"


class ArgumentRefused(Error, ValueError):
    """28: an argument was refused (a slot out of range, for instance)."""
    status, status_name = 28, "PB_E_ARGUMENT"


class MissingBuffer(Error):
    """30: release: a buffer that the entry calls for is missing."""
    status, status_name = 30, "PB_E_MISSING_BUFFER"


_CLASSES: Dict[int, Type[Error]] = {
    cls.status: cls for cls in Error.__subclasses__()
}
_NAMES: Dict[int, str] = {number: cls.status_name for number, cls in _CLASSES.items()}
_NAMES[0] = "PB_OK"
_NAMES[15] = "PB_S_LASTMATCH"


def status_name(status: int) -> str:
    """The header's name of a status number ("PB_E_FULL"), or "PB_E_UNKNOWN"."""
    return _NAMES.get(status, "PB_E_UNKNOWN")


def error_for(operation: str, status: int, detail: str = "") -> Error:
    """The exception of a status: its own class, or Error for a number never reported."""
    cls = _CLASSES.get(status)
    if cls is None:
        return Error(operation, status, detail)
    return cls(operation, detail=detail)
