"""Fills a phonebook from a CSV file: one individual a row, groups made as named.

The first row names the columns: "name" and "number", any of the book's
field labels ("company", "email", ...), and "groups" (names separated by
";"). A row whose name and number the book holds already is reported and
passed over; the book is created (wide) when it does not exist.

usage: python3 csv_import.py BOOK CSV
"""

import csv
import os
import sys

import phonebk


def group_slot(book, groups, name):
    """The slot of the group with this name, added to the book the first time."""
    if name not in groups:
        found = book.find(name, "")
        groups[name] = found.slot if found else book.add(phonebk.Group(name))
    return groups[name]


def import_rows(book, rows):
    added = 0
    groups = {}
    for line, row in enumerate(rows, start=2):
        fields = {k: v for k, v in row.items() if k not in ("name", "number", "groups") and v}
        try:
            slot = book.add(book.individual(row["name"], row["number"], **fields))
        except phonebk.Duplicate:
            print(f"line {line}: {row['name']} ({row['number']}) is in the book already")
            continue
        except phonebk.InvalidEntry as refusal:
            print(f"line {line}: refused: {refusal.detail or refusal}")
            continue
        added += 1
        for name in filter(None, (g.strip() for g in row.get("groups", "").split(";"))):
            book.join(group_slot(book, groups, name), slot)
    return added


def main(book_path, csv_path):
    if os.path.exists(book_path):
        book = phonebk.open(book_path, "r+")
    else:
        book = phonebk.create(book_path)
    with book, open(csv_path, newline="", encoding="utf-8") as source:
        added = import_rows(book, csv.DictReader(source))
        print(f"{added} added; the book holds {len(book)} entries")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[-1])
    main(sys.argv[1], sys.argv[2])
