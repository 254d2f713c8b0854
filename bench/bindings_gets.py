"""1,000 gets by slot through the Python binding, five rounds, the fastest
printed; with --fill, first makes the two full books the others read.

usage: python3 bindings_gets.py [--fill] NARROW_BOOK WIDE_BOOK
"""

import sys
import time

import phonebk

ROUNDS = 5
SLOTS = 1000


def fill(path, family):
    with phonebk.create(path, family=family) as book:
        for k in range(SLOTS):
            book.add(book.individual(f"Entry {k:04}", f"+1 555 {k:04}", company="Company",
                                     email=f"entry{k}@example.org"))


def gets(path):
    with phonebk.open(path) as book:
        best = float("inf")
        for _ in range(ROUNDS):
            start = time.perf_counter()
            for slot in range(SLOTS):
                book[slot]
            best = min(best, time.perf_counter() - start)
        return book.family, best * 1e3


def main(args):
    if args[0] == "--fill":
        args = args[1:]
        fill(args[0], "narrow")
        fill(args[1], "wide")
    for path in args:
        family, ms = gets(path)
        print(f"Python {family} {ms:.3f}")


if __name__ == "__main__":
    main(sys.argv[1:])
