#!/usr/bin/python3
"""Orders the shared libraries a program loads so that the dynamic loader binds its symbols quickly.

    loadorder.py --output FILE LIBRARY...

At start the dynamic loader looks every symbol a library refers to up in the libraries of the
process, one after the other in load order, until one defines it: a library of GDAL's many
dependencies that refers to its own symbols tens of thousands of times (most are built without
binding them locally) pays for every library loaded before it, each time. The load order is
breadth first from the program's own list of needed libraries; listing the libraries that are
looked up most at its head makes them the first searched.

This reads the libraries of the program's dependency closure (the LIBRARY arguments are the
program's direct dependencies, in link order), counts how often each symbol reference of each
library resolves to each library, and writes the linker options that make the program need the
most referenced libraries first. Where a symbol is defined by more than one library, the library
that provides it today stays ahead of the others, so no reference binds to another definition
than before. On any problem (a library that cannot be read or found) FILE lists no library and
the program keeps the linker's order.
"""

import argparse
import os
import re
import struct
import subprocess
import sys

# where the linker says each object's sections end: in every library, looked up by none
LINKER_MARKS = {"_end", "_edata", "__bss_start", "_init", "_fini"}
# references that together make up this share of all of them are placed; the rest keep their order
SHARE = 0.97


class Elf:
    """The dynamic-linking tables of a 64-bit little-endian shared object."""

    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
            raise RuntimeError("%s: not a 64-bit little-endian ELF file" % path)
        shoff, = struct.unpack_from("<Q", data, 0x28)
        shentsize, shnum = struct.unpack_from("<HH", data, 0x3A)
        sections = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize) for i in range(shnum)]
        names = sections[struct.unpack_from("<H", data, 0x3E)[0]]

        def text(table, offset):
            start = table[4] + offset
            return data[start:data.index(b"\0", start)].decode("utf-8", "replace")

        self.soname, self.needed, self.runpaths, self.now = None, [], [], False
        self.defined, self.weak, self.references = set(), set(), []
        dynsym = versym = None
        for index, section in enumerate(sections):
            if section[1] == 11:  # SHT_DYNSYM
                dynsym = index
            elif section[1] == 0x6fffffff:  # SHT_GNU_versym
                versym = section
        for section in sections:
            if section[1] != 6:  # SHT_DYNAMIC
                continue
            strings = sections[section[6]]
            for offset in range(section[4], section[4] + section[5], 16):
                tag, value = struct.unpack_from("<qQ", data, offset)
                if tag == 1:
                    self.needed.append(text(strings, value))
                elif tag == 14:
                    self.soname = text(strings, value)
                elif tag in (15, 29):
                    origin = os.path.dirname(os.path.realpath(path))
                    self.runpaths += [p.replace("$ORIGIN", origin) for p in text(strings, value).split(":")]
                elif (tag == 30 and value & 8) or (tag == 0x6ffffffb and value & 1):
                    self.now = True
        if dynsym is None:
            return
        table = sections[dynsym]
        strings = sections[table[6]]
        count = table[5] // 24
        symbol_names = []
        for i in range(count):
            name, info, other, shndx = struct.unpack_from("<IBBH", data, table[4] + i * 24)
            symbol_name = text(strings, name)
            symbol_names.append(symbol_name)
            hidden = versym is not None and struct.unpack_from("<H", data, versym[4] + 2 * i)[0] & 0x8000
            # defined for others: not undefined (0) nor absolute (versions' names, 0xfff1),
            # global, weak or unique, of default or protected visibility, of the default version
            if (i and shndx not in (0, 0xfff1) and info >> 4 in (1, 2, 10) and (info & 0xf) not in (3, 4)
                    and (other & 3) in (0, 3) and not hidden and symbol_name not in LINKER_MARKS):
                self.defined.add(symbol_name)
                if info >> 4 in (2, 10):
                    self.weak.add(symbol_name)
        for section in sections:
            # relocations against the dynamic symbols; those of the PLT are bound when first
            # called, unless the object asks for all at load
            if section[1] != 4 or section[6] != dynsym:
                continue
            if text(names, section[0]).endswith(".plt") and not self.now:
                continue
            for offset in range(section[4], section[4] + section[5], 24):
                symbol = struct.unpack_from("<Q", data, offset + 8)[0] >> 32
                if symbol:
                    self.references.append(symbol_names[symbol])


def resolved(roots):
    """soname -> path of every library the roots need, as the loader finds them."""
    paths = {}
    for root in roots:
        out = subprocess.run(["ldd", root], check=True, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, universal_newlines=True).stdout
        for line in out.splitlines():
            m = re.match(r"\s*(\S+) => (/\S+)", line)
            if m:
                paths.setdefault(m.group(1), m.group(2))
            m = re.match(r"\s*(/\S+) \(", line)  # the loader itself
            if m:
                paths.setdefault(os.path.basename(m.group(1)), m.group(1))
    return paths


def is_shared_object(path):
    """Whether \a path is a library of its own (not a linker script, an archive or a flag)."""
    try:
        with open(path, "rb") as f:
            return f.read(4) == b"\x7fELF"
    except OSError:
        return False


def closure(roots):
    """The libraries in the loader's breadth-first order: [(path, Elf)]."""
    roots = [root for root in roots if is_shared_object(root)]
    cache = resolved(roots)
    order, seen, queue = [], set(), []
    for root in roots:
        queue.append((root, None))
    while queue:
        path, _ = queue.pop(0)
        real = os.path.realpath(path)
        if real in seen:
            continue
        seen.add(real)
        elf = Elf(path)
        order.append((path, elf))
        for name in elf.needed:
            found = None
            for directory in elf.runpaths:
                candidate = os.path.join(directory, name)
                if os.path.exists(candidate):
                    found = candidate
                    break
            found = found or cache.get(name)
            if found is None:
                raise RuntimeError("%s: needed library %s not found" % (path, name))
            queue.append((found, path))
    return order


def order_libraries(libraries):
    """The libraries to name first, most referenced first, with every symbol's provider kept ahead."""
    defined = [elf.defined for _, elf in libraries]
    provider = {}
    for index, names in enumerate(defined):
        for name in names:
            provider.setdefault(name, index)
    weight = [0] * len(libraries)
    for _, elf in libraries:
        for name in elf.references:
            if name in provider:
                weight[provider[name]] += 1
    # A library defining a symbol that an earlier library provides stays behind that one. C++'s
    # inline functions, templates and type descriptions are defined, alike, by every library
    # that uses them (weak), and their static variables once for the whole process (unique):
    # which copy a reference binds to makes no difference.
    before = [set() for _ in libraries]
    for index, names in enumerate(defined):
        for name in names:
            first = provider[name]
            if first == index:
                continue
            if name.startswith("_Z") and (name in libraries[index][1].weak or name in libraries[first][1].weak):
                continue
            before[index].add(first)
    total = sum(weight)
    chosen, placed, covered = [], set(), 0
    wanted = sorted(range(len(libraries)), key=lambda i: -weight[i])

    def place(index):
        if index in placed:
            return
        placed.add(index)
        for earlier in sorted(before[index]):
            place(earlier)
        chosen.append(index)

    for index in wanted:
        if covered >= SHARE * total or weight[index] == 0:
            break
        place(index)
        covered += weight[index]
    # the providers moved ahead must precede what they provide to: place() put them first
    return [libraries[i] for i in chosen], covered, total


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", required=True)
    parser.add_argument("libraries", nargs="+")
    args = parser.parse_args()
    lines = []
    try:
        libraries = closure(args.libraries)
        chosen, covered, total = order_libraries(libraries)
        lines = ["-Wl,--no-as-needed"] + [path for path, _ in chosen]
        print("load order: %d of %d libraries named first (%d of %d symbol references)"
              % (len(lines) - 1, len(libraries), covered, total))
    except (OSError, subprocess.CalledProcessError, RuntimeError, struct.error, IndexError, ValueError) as error:
        print("load order: left to the linker (%s)" % error, file=sys.stderr)
        lines = []
    text = "".join(line + "\n" for line in lines)
    try:
        with open(args.output) as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(args.output, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
