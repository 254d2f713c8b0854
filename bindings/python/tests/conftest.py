"""Shared fixtures: the package from this tree, books of both families."""

import os
import sys
from pathlib import Path

import pytest

PACKAGE_ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(PACKAGE_ROOT))

import phonebk  # noqa: E402

HEADER_BYTES = {"narrow": 160, "wide": 310}


@pytest.fixture(params=phonebk.FAMILIES)
def family(request):
    return request.param


@pytest.fixture
def book(tmp_path, family):
    with phonebk.create(tmp_path / f"{family}.pb", family=family) as made:
        yield made


def record_offset(path, family, slot):
    """Where the record of a slot starts, from the file's slot index."""
    with open(path, "rb") as file:
        file.seek(HEADER_BYTES[family] + 4 * slot)
        return int.from_bytes(file.read(4), "little")


def package_env():
    """The environment for a child process that imports the package of this tree."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [str(PACKAGE_ROOT), env.get("PYTHONPATH")]))
    return env
