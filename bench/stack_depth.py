#!/usr/bin/env python3
"""The deepest stack each export can take with its own frames.

Reads the call graphs that GCC writes with -fcallgraph-info=su (one .ci file
per object, each function's frame size on its node) and, for each export,
adds up the frames along its deepest chain of calls into the library's own
functions. Calls that leave the library (the C library, the system) count
nothing here and are listed; a cycle or an unbounded dynamic frame is
reported, since it has no bound. Exits 1 when an export goes past the
budget of 16 KiB a call, or has no bound.

    bench/stack_depth.sh            configures, builds and runs this
    stack_depth.py EXPORTS CI...    EXPORTS: one export name a line
"""
import re
import sys

BUDGET = 16 * 1024  # bytes of its own frames that one call may take

NODE = re.compile(r'node: \{ title: "([^"]*)" label: "((?:[^"\\]|\\.)*)"')
EDGE = re.compile(r'edge: \{ sourcename: "([^"]*)" targetname: "([^"]*)"')
SIZE = re.compile(r'\\n(\d+) bytes \(([a-z,]+)\)')


def main():
    exports = [line.strip() for line in open(sys.argv[1]) if line.strip()]
    frames, kinds, calls, names = {}, {}, {}, {}
    for path in sys.argv[2:]:
        text = open(path).read()
        for title, label in NODE.findall(text):
            size = SIZE.search(label)
            if size:
                frames[title] = int(size.group(1))
                kinds[title] = size.group(2)
                names[title] = label.split('\\n')[0]
        for source, target in EDGE.findall(text):
            calls.setdefault(source, set()).add(target)

    def resolve(title):
        # A function defined in another object is known there by its symbol
        # alone; a file's own functions carry the file's name in front.
        if title in frames:
            return title
        bare = title.rsplit(':', 1)[-1]
        if bare in frames:
            return bare
        # A complete-object constructor or destructor (C1, D1) is an alias
        # of the base-object one (C2, D2) that is defined.
        alias = re.sub(r'([CD])1E', r'\g<1>2E', bare)
        return alias if alias in frames else None

    outside, trouble = set(), []
    memo = {}

    def deepest(title, path):
        if title in memo:
            return memo[title]
        if title in path:
            trouble.append('cycle: ' + ' -> '.join(names.get(t, t) for t in path + [title]))
            return 0, []
        if 'dynamic' in kinds[title] and 'bounded' not in kinds[title]:
            trouble.append('unbounded frame: ' + names[title])
        best, chain = 0, []
        for target in calls.get(title, ()):
            known = resolve(target)
            if known is None:
                outside.add(target.rsplit(':', 1)[-1])
                continue
            depth, below = deepest(known, path + [title])
            if depth > best:
                best, chain = depth, below
        memo[title] = (frames[title] + best, [title] + chain)
        return memo[title]

    worst = 0
    for name in exports:
        title = resolve(name)
        if title is None:
            trouble.append(f'{name}: not in the call graphs')
            continue
        depth, chain = deepest(title, [])
        worst = max(worst, depth)
        print(f'{name:22} {depth:6} bytes  ' + ' > '.join(f'{frames[t]}' for t in chain))
    print(f'deepest export: {worst} bytes (budget {BUDGET})')
    if worst > BUDGET:
        trouble.append(f'over the budget: {worst} bytes')
    if outside:
        print('calls out of the library, not counted: ' + ' '.join(sorted(outside)))
    for line in sorted(set(trouble)):
        print(line)
    return 1 if trouble else 0


if __name__ == '__main__':
    sys.exit(main())
