"""Entries as values: an individual or a group, with str text."""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import List, Optional, Union

#: The labels of the five fields of every book the library creates.
DEFAULT_LABELS = ("COMPANY: ", "BILL: ", "DTMF:", "VOICE:", "EMAIL")


def bare_label(label: str) -> str:
    """A field label without the blanks and the colon that end it ("COMPANY: " -> "COMPANY")."""
    return label.rstrip(" :")


@dataclass
class Individual:
    """A person or a fax machine: a name, a number, a mark and the book's text fields.

    ``links`` lists the slots of its groups; the book keeps it (join, leave),
    so it is read, never edited. ``slot`` and ``record_length`` are set by
    reads and by add.
    """

    name: str
    number: str
    fields: List[str] = field(default_factory=list)
    mark: int = 0
    labels: List[str] = field(default_factory=lambda: list(DEFAULT_LABELS))
    links: List[int] = field(default_factory=list)
    slot: Optional[int] = None
    record_length: int = 0

    @property
    def groups(self) -> List[int]:
        """The slots of the groups it belongs to (its links)."""
        return self.links

    def _index(self, label: str) -> int:
        for k, stored in enumerate(self.labels):
            if label in (stored, bare_label(stored)):
                return k
        raise KeyError(f"phonebk: no field is labelled {label!r} (labels: {self.labels!r})")

    def field(self, label: str) -> str:
        """The text of the field with this label, as stored or bare ("EMAIL", "COMPANY")."""
        k = self._index(label)
        return self.fields[k] if k < len(self.fields) else ""

    def set_field(self, label: str, text: str) -> None:
        """Sets the text of the field with this label."""
        k = self._index(label)
        if len(self.fields) <= k:
            self.fields.extend([""] * (k + 1 - len(self.fields)))
        self.fields[k] = text


@dataclass
class Group:
    """A named list of individuals: ``links`` are its members' slots.

    Members are added by :meth:`phonebk.Book.join`, or listed in ``links`` when
    the group is added. A group's mark follows its members.
    """

    name: str
    links: List[int] = field(default_factory=list)
    mark: int = 0
    slot: Optional[int] = None
    record_length: int = 0

    @property
    def number(self) -> str:
        """A group has no number."""
        return ""

    @property
    def members(self) -> List[int]:
        """The slots of its members (its links)."""
        return self.links


Entry = Union[Individual, Group]
