"""Says who sent an incoming fax: the individual whose number is the caller's.

Fax machines report the sender's number in many shapes ("+44 20 7946 0001",
"0044-20-79460001"); this compares digits only, and an international
prefix "00" as "+". Prints the sender's name, company and groups, or says
that the number is unknown (exit status 1).

usage: python3 fax_lookup.py BOOK NUMBER
"""

import sys

import phonebk


def digits(number):
    number = number.strip()
    if number.startswith("00"):
        number = "+" + number[2:]
    return "".join(c for c in number if c.isdigit() or c == "+")


def sender(book, number):
    wanted = digits(number)
    for entry in book:
        if isinstance(entry, phonebk.Individual) and digits(entry.number) == wanted:
            return entry
    return None


def main(book_path, number):
    with phonebk.open(book_path) as book:
        who = sender(book, number)
        if who is None:
            print(f"{number}: not in the book")
            return 1
        company = who.field("COMPANY") or "no company"
        groups = ", ".join(book[g].name for g in who.groups) or "no group"
        print(f"{number}: {who.name} ({company}; {groups}), slot {who.slot}")
        return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[-1])
    sys.exit(main(sys.argv[1], sys.argv[2]))
