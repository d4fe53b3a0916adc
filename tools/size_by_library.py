#!/usr/bin/env python3
"""Sums up a GNU ld link map (-Wl,-Map=FILE) by library: how many bytes each
static library, or the program's own object files, adds to each output
section of the executable. Sections without file contents (.bss) are left out.

usage: size_by_library.py MAP [--top N]
"""

import argparse
import collections
import os
import re
import sys

# An input section line: " .text.foo  0xADDRESS  0xSIZE  FILE"; a long name
# puts the address, size and file on the next line.
INPUT = re.compile(r"^ (\.\S+|COMMON)\s+0x([0-9a-fA-F]+)\s+0x([0-9a-fA-F]+)\s+(.+)$")
NAME_ONLY = re.compile(r"^ (\.\S+|COMMON)\s*$")
CONTINUED = re.compile(r"^\s+0x([0-9a-fA-F]+)\s+0x([0-9a-fA-F]+)\s+(.+)$")
OUTPUT = re.compile(r"^(\.\S+)\s+0x[0-9a-fA-F]+\s+0x[0-9a-fA-F]+")
OUTPUT_NAME_ONLY = re.compile(r"^(\.\S+)\s*$")
NO_FILE_CONTENTS = {".bss", ".tls$ZZZ"}


def library_of(path):
    """The archive's file name, or "(own objects)" for a plain object file."""
    match = re.match(r"^(.*\.a)\((.*)\)$", path)
    if match:
        return os.path.basename(match.group(1))
    return "(own objects)"


def parse(lines):
    sizes = collections.defaultdict(lambda: collections.defaultdict(int))
    in_map = False
    output = None
    pending = None
    for line in lines:
        line = line.rstrip("\n")
        if line.startswith("Linker script and memory map"):
            in_map = True
            continue
        if not in_map:
            continue
        match = OUTPUT.match(line) or OUTPUT_NAME_ONLY.match(line)
        if match:
            output = match.group(1)
            pending = None
            continue
        if pending is not None:
            match = CONTINUED.match(line)
            pending = None
            if match:
                size, path = int(match.group(2), 16), match.group(3).strip()
                if output and output not in NO_FILE_CONTENTS and size:
                    sizes[library_of(path)][output] += size
                continue
        match = INPUT.match(line)
        if match:
            size, path = int(match.group(3), 16), match.group(4).strip()
            if output and output not in NO_FILE_CONTENTS and size:
                sizes[library_of(path)][output] += size
            continue
        if NAME_ONLY.match(line):
            pending = line
    return sizes


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("map")
    parser.add_argument("--top", type=int, default=25)
    args = parser.parse_args()
    with open(args.map, encoding="utf-8", errors="replace") as f:
        sizes = parse(f)
    sections = collections.Counter()
    for per_section in sizes.values():
        sections.update(per_section)
    columns = [name for name, _ in sections.most_common(5)]
    totals = sorted(sizes.items(), key=lambda item: -sum(item[1].values()))
    print(f"{'library':32} {'total':>10} " + " ".join(f"{c:>10}" for c in columns))
    for library, per_section in totals[:args.top]:
        print(f"{library:32} {sum(per_section.values()):>10} " +
              " ".join(f"{per_section.get(c, 0):>10}" for c in columns))
    rest = totals[args.top:]
    if rest:
        print(f"{'(' + str(len(rest)) + ' more)':32} "
              f"{sum(sum(p.values()) for _, p in rest):>10}")
    print(f"{'all':32} {sum(sections.values()):>10} " +
          " ".join(f"{sections[c]:>10}" for c in columns))
    return 0


if __name__ == "__main__":
    sys.exit(main())
