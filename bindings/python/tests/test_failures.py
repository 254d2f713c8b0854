"""The failure paths: each status as its own exception, a full book, a damaged
record, a book of the other family, the library missing."""

import os
import subprocess
import sys

import pytest

import phonebk
from conftest import package_env, record_offset

WIDE_SIGNATURE = b"\x47\x53"


def test_every_status_has_a_class_under_error():
    for status in (1, 2, 3, 4, 5, 9, 10, 13, 14, 16, 17, 18, 19, 22, 23, 24, 25, 26, 27, 28, 30):
        error = phonebk.error_for("call", status)
        assert type(error) is not phonebk.Error and isinstance(error, phonebk.Error)
        assert error.status == status and error.status_name == phonebk.status_name(status)
        assert str(error) == f"call: {error.status_name} ({status})"
    unknown = phonebk.error_for("call", 99)
    assert type(unknown) is phonebk.Error and unknown.status_name == "PB_E_UNKNOWN"


def test_calls_refused(tmp_path, book):
    ada = book.add(book.individual("Ada", "1"))
    group = book.add(phonebk.Group("G", [ada]))
    cases = [
        (phonebk.BookExists, 9, lambda: phonebk.create(book.path, family=book.family)),
        (phonebk.NoSuchBook, 10, lambda: phonebk.open(tmp_path / "none.pb", family=book.family)),
        (phonebk.NoEntry, 13, lambda: book[5]),
        (phonebk.Duplicate, 18, lambda: book.add(book.individual("ADA", "1"))),
        (phonebk.InvalidEntry, 17, lambda: book.add(book.individual("   ", "1"))),
        (phonebk.SecondTypeWrong, 24, lambda: book.join(ada, ada)),
        (phonebk.AlreadyMember, 25, lambda: book.join(group, ada)),
        (phonebk.GroupLacksMember, 26,
         lambda: book.leave(group, book.add(book.individual("Bob", "2")))),
        (phonebk.ArgumentRefused, 28, lambda: book[1000]),
        (phonebk.ArgumentRefused, 28, lambda: book.remove(-1)),
    ]
    for cls, status, call in cases:
        with pytest.raises(cls) as caught:
            call()
        assert caught.value.status == status, cls
    assert isinstance(caught.value, ValueError)
    assert book[ada].groups == [group]


def test_read_only_book_refuses_writes(tmp_path, family):
    path = tmp_path / "b.pb"
    with phonebk.create(path, family=family) as book:
        book.add(book.individual("Ada", "1"))
    with phonebk.open(path, "r") as book:
        with pytest.raises(phonebk.WriteFailed) as caught:
            book.add(book.individual("Bob", "2"))
        assert caught.value.status == 4 and len(book) == 1


def test_full_book(tmp_path, family):
    with phonebk.create(tmp_path / "full.pb", family=family) as book:
        for k in range(book.capacity):
            book.add(book.individual(f"Entry {k}", str(k)))
        with pytest.raises(phonebk.BookFull) as caught:
            book.add(book.individual("One more", "x"))
        assert caught.value.status == 16 and caught.value.status_name == "PB_E_FULL"
        assert len(book) == book.capacity
        assert book[book.capacity - 1].name == f"Entry {book.capacity - 1}"


@pytest.fixture
def damaged(tmp_path, family):
    """A book of A1, A2, A3 whose record at slot 1 says it is 3 bytes long."""
    path = tmp_path / "damaged.pb"
    with phonebk.create(path, family=family) as book:
        for name in ("A1", "A2", "A3"):
            book.add(book.individual(name, "1"))
    data = bytearray(path.read_bytes())
    at = record_offset(path, family, 1) + 4  # the record's length, after index and linkCount
    data[at:at + 2] = (3).to_bytes(2, "little")
    path.write_bytes(bytes(data))
    with phonebk.open(path) as book:
        yield book


def test_damaged_record(damaged):
    with pytest.raises((phonebk.ReadFailed, phonebk.NoEntry)):
        damaged[1]
    assert damaged[2].name == "A3"
    with pytest.raises(phonebk.ReadFailed, match="slot 1"):
        list(damaged.search("a*"))
    assert [e.name for e in damaged.search("a*", skip_damaged=True)] == ["A1", "A3"]
    assert [e.name for e in damaged.search_words("a?", skip_damaged=True)] == ["A1", "A3"]
    with pytest.raises(phonebk.ReadFailed):
        list(damaged)


def test_damaged_last_slot_ends_a_skipping_walk(tmp_path):
    path = tmp_path / "last.pb"
    with phonebk.create(path, family="narrow") as book:
        for k in range(book.capacity):
            book.add(book.individual(f"N{k}", "1"))
    data = bytearray(path.read_bytes())
    at = record_offset(path, "narrow", 999) + 4
    data[at:at + 2] = (3).to_bytes(2, "little")
    path.write_bytes(bytes(data))
    with phonebk.open(path) as book:
        assert [e.slot for e in book.search("n99?", skip_damaged=True)] == list(range(990, 999))


def test_book_of_the_other_family(tmp_path, family):
    path = tmp_path / "b.pb"
    phonebk.create(path, family=family).close()
    other = "narrow" if family == "wide" else "wide"
    with pytest.raises(phonebk.OpenFailed) as caught:
        phonebk.open(path, family=other)
    assert caught.value.status == 3


def test_narrow_text_outside_the_code_page(tmp_path):
    with phonebk.create(tmp_path / "n.pb", family="narrow") as book:
        with pytest.raises(phonebk.InvalidEntry, match="cp1252"):
            book.add(book.individual("東京", "1"))
        with pytest.raises(phonebk.InvalidEntry, match="NUL"):
            book.add(book.individual("A\0B", "1"))
        assert len(book) == 0


def test_the_library_missing_names_what_was_tried():
    script = "import phonebk; phonebk.create('/nonexistent/x.pb')"
    env = package_env()
    env[phonebk.LIBRARY_VARIABLE] = "/nonexistent/libphonebk.so.1"
    run = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True)
    assert run.returncode != 0
    assert "LibraryNotFound" in run.stderr and "/nonexistent/libphonebk.so.1" in run.stderr


def fake_dll(path, machine):
    """The first bytes of a PE file of this machine: enough to tell its width."""
    head = bytearray(0x100)
    head[0:2] = b"MZ"
    head[0x3C:0x40] = (0x80).to_bytes(4, "little")
    head[0x80:0x84] = b"PE\0\0"
    head[0x84:0x86] = machine.to_bytes(2, "little")
    path.write_bytes(bytes(head))


def test_windows_search_takes_the_dll_of_the_interpreters_width(tmp_path, monkeypatch):
    """The Windows search on Linux: beside the package, then PATH; a DLL of the
    other width is named and passed over, never loaded."""
    from phonebk import _native
    other_width, own_width = (0x014C, 0x8664) if _native.struct.calcsize("P") == 8 else (0x8664, 0x014C)
    (tmp_path / "a").mkdir()
    (tmp_path / "b").mkdir()
    fake_dll(tmp_path / "a" / "phonebk.dll", other_width)
    fake_dll(tmp_path / "b" / "phonebk.dll", own_width)
    assert _native.dll_width(str(tmp_path / "a" / "phonebk.dll")) in (32, 64)
    monkeypatch.setattr(_native, "IS_WINDOWS", True)
    monkeypatch.delenv(phonebk.LIBRARY_VARIABLE, raising=False)
    monkeypatch.setenv("PATH", os.pathsep.join([str(tmp_path / "a"), str(tmp_path / "b")]))
    with pytest.raises(phonebk.LibraryNotFound) as caught:
        _native._load()
    message = str(caught.value)
    beside = os.path.join(os.path.dirname(_native.__file__), "phonebk.dll")
    assert f"{beside}: no such file" in message
    assert f"{tmp_path / 'a' / 'phonebk.dll'}: a {64 if other_width == 0x8664 else 32}-bit DLL" in message
    # The DLL of the right width was tried (and, not being a real one, refused by the loader).
    assert str(tmp_path / "b" / "phonebk.dll") + ": " in message
    assert message.index(str(tmp_path / "a")) < message.index(str(tmp_path / "b"))
