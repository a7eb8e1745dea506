#!/usr/bin/env python3
"""Prints, one a line and sorted, the functions of one program that callgrind
profiles (run with --demangle=no) saw executed: the names its symbol table
gives them, as the linker's symbol ordering file wants them.

    executed_functions.py <program path> <callgrind.out>...
"""

import re
import sys

# callgrind names each object and function once, in full, and after that by
# its number alone; "ob" says whose functions the following "fn" lines are.
NAMED = re.compile(r"^(ob|cob|fn|cfn|cfi|cfl|fl|fi|fe)=\((\d+)\)(?: (.*))?$")


def is_symbol(name):
    # callgrind names code without a symbol by its address, and the start
    # before main "(below main)": neither is anything a linker could place.
    return bool(name) and not name.startswith(("0x", "("))


def executed(program, profile):
    objects, functions, found = {}, {}, set()
    current = None
    with open(profile, errors="replace") as lines:
        for line in lines:
            match = NAMED.match(line.rstrip("\n"))
            if not match:
                continue
            kind, number, name = match.groups()
            if kind in ("ob", "cob"):
                if name:
                    objects[number] = name
                if kind == "ob":
                    current = objects.get(number)
            elif kind in ("fn", "cfn"):
                if name:
                    functions[number] = name
                if kind == "fn" and current == program and is_symbol(functions.get(number)):
                    found.add(functions[number])
    return found


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    program = sys.argv[1]
    names = set()
    for profile in sys.argv[2:]:
        names |= executed(program, profile)
    for name in sorted(names):
        print(name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
