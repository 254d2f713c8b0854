"""docs/python.md: its samples are the files of examples/, and its transcript
is what running them prints."""

import re
import shlex
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import PACKAGE_ROOT, package_env

MANUAL = PACKAGE_ROOT.parent.parent / "docs" / "python.md"
EXAMPLES = PACKAGE_ROOT / "examples"


def manual():
    if not MANUAL.exists():
        pytest.skip("docs/python.md is not beside this package (an installed copy)")
    return MANUAL.read_text(encoding="utf-8")


def test_samples_are_the_example_files():
    samples = re.findall(r"<!-- sample: (\S+) -->\n```\w*\n(.*?)```\n", manual(), re.S)
    assert len(samples) == 3
    for path, block in samples:
        assert (PACKAGE_ROOT.parent.parent / path).read_text(encoding="utf-8") == block, path


def test_transcript_is_what_the_examples_print(tmp_path):
    transcript = re.search(r"Run together.*?```text\n(.*?)```", manual(), re.S).group(1)
    steps = re.split(r"^\$ ", transcript, flags=re.M)[1:]
    assert len(steps) == 3
    for step in steps:
        command, _, expected = step.partition("\n")
        words = shlex.split(command)
        assert words[0] == "python3"
        words[1] = str(EXAMPLES / words[1])
        words = [str(EXAMPLES / w) if w == "staff.csv" else w for w in words]
        words = [str(tmp_path / w) if w == "office.pb" else w for w in words]
        run = subprocess.run([sys.executable] + words[1:], env=package_env(),
                             capture_output=True, text=True)
        assert run.stderr == ""
        assert run.stdout == expected, command
        assert run.returncode == (1 if "not in the book" in expected else 0)
