"""A book of each family through the package: reads, searches and changes."""

import os

import pytest

import phonebk
from conftest import record_offset


def fill(book):
    """Three individuals and a group of the first two; returns their slots."""
    ada = book.add(book.individual("Ada Lovelace", "+44 20 7946 0001",
                                   company="Engines", email="ada@engines.example"))
    charles = book.add(book.individual("Charles Babbage", "+44 20 7946 0002"))
    grace = book.add(book.individual("Grace Hopper", "+1 202 555 0143"))
    board = book.add(book.group("Board", [ada, charles]))
    return ada, charles, grace, board


def names(entries):
    return [e.name for e in entries]


def test_entries_read_back_as_added(book):
    ada, charles, grace, board = fill(book)
    assert (ada, charles, grace, board) == (0, 1, 2, 3)
    assert len(book) == 4
    first = book[ada]
    assert isinstance(first, phonebk.Individual)
    assert (first.name, first.number, first.slot) == ("Ada Lovelace", "+44 20 7946 0001", 0)
    assert first.field("COMPANY") == "Engines" and first.field("EMAIL") == "ada@engines.example"
    assert first.groups == [board] and first.record_length > 0
    group = book[board]
    assert isinstance(group, phonebk.Group) and group.members == [ada, charles]
    assert group.number == ""


def test_find_ignores_case_and_misses_cleanly(book):
    fill(book)
    assert book.find("ADA LOVELACE", "+44 20 7946 0001").slot == 0
    assert book.find("board").slot == 3
    assert book.find("Ada Lovelace", "+44 20 7946 0009") is None


@pytest.mark.parametrize("pattern, expected", [
    ("*", ["Ada Lovelace", "Charles Babbage", "Grace Hopper", "Board"]),
    ("a*", ["Ada Lovelace"]),
    ("*B*", ["Charles Babbage", "Board"]),
    ("?race hopper", ["Grace Hopper"]),
    ("Nobody*", []),
])
def test_search_by_name(book, pattern, expected):
    fill(book)
    assert names(book.search(pattern)) == expected


@pytest.mark.parametrize("patterns, expected", [
    (("ada",), ["Ada Lovelace"]),
    (("b*",), ["Charles Babbage", "Board"]),
    (("hopper", "g*"), ["Grace Hopper"]),
    ((), ["Ada Lovelace", "Charles Babbage", "Grace Hopper", "Board"]),
    (("zz*",), []),
])
def test_search_by_words(book, patterns, expected):
    fill(book)
    assert names(book.search_words(*patterns)) == expected


def test_iteration_walks_every_entry_and_survives_changes_between_steps(book):
    fill(book)
    walk = iter(book)
    assert next(walk).name == "Ada Lovelace"
    book.remove(1)  # the walk goes on from where its cursor points
    assert names(walk) == ["Grace Hopper", "Board"]


def test_modify_join_leave_remove(book):
    ada, charles, grace, board = fill(book)
    entry = book[grace]
    entry.name, entry.mark = "Grace Brewster Hopper", 1
    entry.set_field("VOICE", "+1 202 555 0199")
    book.modify(entry)
    again = book[grace]
    assert (again.name, again.mark, again.field("VOICE")) == \
        ("Grace Brewster Hopper", 1, "+1 202 555 0199")
    book.join(board, grace)
    assert book[board].members == [ada, charles, grace]
    book.leave(board, ada)
    assert sorted(book[board].members) == [charles, grace] and book[ada].groups == []
    book.remove(book[charles])
    assert book[board].members == [grace]
    with pytest.raises(phonebk.NoEntry):
        book[charles]


def test_text_round_trips(tmp_path):
    wide_name = "Łukasz 東京 \U0001F4E0"  # the fax symbol takes two units
    with phonebk.create(tmp_path / "w.pb") as wide:
        slot = wide.add(wide.individual(wide_name, "+48 22 000", company="Zażółć"))
        assert wide[slot].name == wide_name and wide[slot].field("COMPANY") == "Zażółć"
        assert wide.find(wide_name.upper(), "+48 22 000").slot == slot
    path = tmp_path / "n.pb"
    with phonebk.create(path, family="narrow") as narrow:
        slot = narrow.add(narrow.individual("Émilie du Châtelet", "+33 1"))
        assert narrow[slot].name == "Émilie du Châtelet"
        assert narrow.encoding == "cp1252"
    offset = record_offset(path, "narrow", slot)
    assert path.read_bytes()[offset + 8:offset + 26] == "Émilie du Châtelet".encode("cp1252")
    with phonebk.open(path, encoding="latin-1") as latin:
        assert latin[slot].name == "Émilie du Châtelet"


@pytest.mark.parametrize("name, fits", [("x" * 32, True), ("x" * 33, False),
                                        ("\U0001F4E0" * 16, True), ("\U0001F4E0" * 17, False)])
def test_name_limit_is_in_units(tmp_path, name, fits):
    with phonebk.create(tmp_path / "w.pb") as book:
        if fits:
            assert book[book.add(book.individual(name, "1"))].name == name
        else:
            with pytest.raises(phonebk.InvalidEntry, match="name longer than 32 units"):
                book.add(book.individual(name, "1"))
            assert len(book) == 0


def test_reopened_book_and_its_modes(tmp_path, family):
    path = tmp_path / "b.pb"
    with phonebk.create(path, family=family) as book:
        fill(book)
    with phonebk.open(path) as book:  # the family comes from the file
        assert book.family == family and book.read_only and len(book) == 4
        assert names(book.search("g*")) == ["Grace Hopper"]
    with phonebk.open(path, "r+", window=True) as book:
        book.remove(0)
        assert names(book) == ["Charles Babbage", "Grace Hopper", "Board"]


def test_large_book(tmp_path):
    with phonebk.create(tmp_path / "big.qdb2", large=True) as book:
        assert book.capacity == 2500 and book.large
        assert book[book.add(book.individual("Last", "9"))].slot == 0
        assert book.find("last", "9") is not None
    with pytest.raises(ValueError, match=".qdb2"):
        phonebk.create(tmp_path / "small.pb", large=True)
    with pytest.raises(ValueError, match=".qdb2"):
        phonebk.create(tmp_path / "other.qdb2")


def test_closing_releases_the_file(tmp_path, family):
    book = phonebk.create(tmp_path / "b.pb", family=family)
    descriptor = book._handle.file
    with book:
        os.fstat(descriptor)
    assert book.closed
    with pytest.raises(OSError):
        os.fstat(descriptor)
    with pytest.raises(ValueError, match="closed"):
        book[0]
    book.close()  # twice is harmless


def test_the_library_of_this_run():
    """Under the sanitizers' build the library runs with their runtime loaded."""
    book_library = phonebk._native.library().lib
    assert book_library._name == os.environ.get(phonebk.LIBRARY_VARIABLE, book_library._name)
    if os.environ.get("PHONEBK_EXPECT_SANITIZER"):
        with open("/proc/self/maps") as maps:
            assert "libasan" in maps.read()
