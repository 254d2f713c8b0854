#!/usr/bin/env python3
"""Copies every sample program into the manual pages that show it: each
block after a line "<!-- sample: PATH -->" becomes the text of PATH again
(docs/check_samples.cmake checks that they agree).

    scripts/copy_samples.py [MANUAL...]     default: every docs/*.md
"""
import glob
import os
import re
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
block = re.compile(r"(<!-- sample: (?P<path>[^ ]+) -->\n```(?:c|cpp|python|pascal)\n)(?P<body>.*?)(?=```\n)", re.S)


def copy(manual):
    with open(manual, encoding="utf-8") as f:
        text = f.read()

    def program(m):
        with open(os.path.join(root, m.group("path")), encoding="utf-8") as f:
            return m.group(1) + f.read()

    new = block.sub(program, text)
    if new != text:
        with open(manual, "w", encoding="utf-8") as f:
            f.write(new)
        print(f"copy_samples: {os.path.relpath(manual, root)} brought up to date")


for manual in sys.argv[1:] or sorted(glob.glob(os.path.join(root, "docs", "*.md"))):
    copy(manual)
