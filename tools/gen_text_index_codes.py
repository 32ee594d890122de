#!/usr/bin/env python3
"""Generates jet/common/TextIndexCodes.h from jet/common/TextIndexCodes.txt.

Run by a developer after changing the data file
(python3 tools/gen_text_index_codes.py [repo root]); the output is committed,
so the build needs no Python. The data file lists, per text order, runs of
characters beyond U+00FF with the index codes Access writes for them (see the
form described at its top). This script checks the file before writing
anything: every line parses, runs of one order ascend without overlapping, a
kind carries exactly the parts it needs, a counting run's codes stay within
their two bytes, and no code is longer than the generated arrays hold. Each
order becomes one array of runs, sorted by their first character, for a
binary search at run time.
"""

import pathlib
import re
import sys

KINDS = {
    "X": "Ignored",
    "S": "Simple",
    "N": "Simple",  # a counting run: stored as Simple with `counting` set (International with an accent)
    "C": "Simple",  # a counting run whose codes each serve a group of characters (see below)
    "I": "International",
    "U": "Unprintable",
    "M": "Modifier",
    "K": "Kana",
}
MAX_PRIMARY = 8
MAX_ACCENT = 3
LINE = re.compile(
    r"^([0-9A-F]{4})(?:-([0-9A-F]{4}))? ([XSNIUMKC])((?: [0-9A-F]{2})*)(?: /((?: [0-9A-F]{2})+))?(?: \^ ([0-9A-F]{2}))?$"
)
# A counting run steps the last two primary bytes through the values whose low
# byte is 02-FF (a low byte of 00 or 01 would read as the key's end marks).
LOW_STEPS = 254


def counted_last(primary, count):
    """The last two bytes of the code of the count-th character (0-based) of a counting run."""
    high, low = primary[-2], primary[-1]
    step = high * LOW_STEPS + (low - 2) + count
    return step // LOW_STEPS, step % LOW_STEPS + 2


def fail(path, number, why):
    raise SystemExit(f"{path}:{number}: {why}")


def parse(path):
    orders = {}
    current = None
    for number, raw in enumerate(path.read_text().splitlines(), 1):
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        if line.startswith("["):
            name = line.strip("[]")
            if name in orders:
                fail(path, number, f"order {name} named twice")
            current = orders.setdefault(name, [])
            continue
        if current is None:
            fail(path, number, "a run before any [order]")
        m = LINE.match(line)
        if not m:
            fail(path, number, f"cannot read '{line}'")
        first = int(m.group(1), 16)
        last = int(m.group(2), 16) if m.group(2) else first
        kind = m.group(3)
        primary = [int(b, 16) for b in m.group(4).split()]
        accent = [int(b, 16) for b in (m.group(5) or "").split()]
        flag = int(m.group(6), 16) if m.group(6) else 0
        if last < first or first < 0x100:
            fail(path, number, "a run must lie beyond U+00FF and ascend")
        if current and first <= current[-1][1]:
            fail(path, number, "runs must ascend without overlapping")
        if (kind in "SNIKC") != bool(primary):
            fail(path, number, f"kind {kind} takes primary codes only if S, N, I, K or C")
        if (kind in "IUMC") != bool(accent) and kind not in "KN":
            fail(path, number, f"kind {kind} takes a '/' part only if I, U, M, C (or K, N)")
        if kind == "N" and len(accent) > 1:
            fail(path, number, "a counting run takes at most one accent byte")
        if (kind == "K") != (flag != 0):
            fail(path, number, "a '^' flag goes with kind K, and K needs one")
        if kind == "K" and flag not in (2, 3):
            fail(path, number, "a kana flag is 02 or 03")
        group = 1 + len(accent) if kind == "C" else 1
        if kind == "C" and (last - first + 1) % group:
            fail(path, number, "a grouped counting run holds whole groups")
        if kind in "NC":
            if len(primary) < 2 or primary[-1] < 2:
                fail(path, number, "a counting run needs two last bytes, the low one 02 or more")
            if counted_last(primary, (last - first) // group)[0] > 0xFF:
                fail(path, number, "a counting run's codes leave their two bytes")
        if kind in "UM" and len(accent) != 1:
            fail(path, number, f"kind {kind} takes one byte after '/'")
        if len(primary) > MAX_PRIMARY or len(accent) > MAX_ACCENT:
            fail(path, number, "code longer than the generated arrays hold")
        current.append((first, last, kind, primary, accent, flag))
    for name in ("GeneralLegacy", "General"):
        if name not in orders:
            raise SystemExit(f"{path}: order [{name}] missing")
    return orders


def array(values):
    return "{" + ", ".join(f"0x{v:02X}" for v in values) + "}"


def render(orders):
    out = [
        "// TextIndexCodes: Access's text index codes for characters beyond U+00FF",
        "// in the General - Legacy and General orders, as runs of characters with",
        "// the same codes. Generated by tools/gen_text_index_codes.py from",
        "// TextIndexCodes.txt (which names the source of the facts, the Jackcess",
        "// project's published index code tables, Apache License 2.0): do not edit.",
        "//",
        "// Relies on: nothing but the standard library.",
        "// Guarantees: each array ascends by first character; runs never overlap.",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        "namespace jet::indexcodes {",
        "",
        "// Kana: primary codes, accent codes when the run has them, and a kana flag",
        "// (02 small, 03 plain) for the flag part of the key.",
        "enum class CodeKind : std::uint8_t { Ignored, Simple, International, Unprintable, Modifier, Kana };",
        "",
        "struct CodeRun {",
        "    char16_t first, last;",
        "    CodeKind kind;",
        "    bool counting;     // each next code's last two primary bytes count up, skipping low bytes 00-01",
        "    // Characters per counted code: 1, or for a grouped run 1 + accentLength -",
        "    // the group's first character has the code alone, each next one the",
        "    // code with the next accent byte of `accent`.",
        "    std::uint8_t perCode;",
        "    std::uint8_t flag; // the kana flag (Kana only)",
        "    std::uint8_t primaryLength;",
        f"    std::uint8_t primary[{MAX_PRIMARY}];",
        "    std::uint8_t accentLength; // accent code (I, K), unprintable code (U) or accent addend (M)",
        f"    std::uint8_t accent[{MAX_ACCENT}];",
        "};",
        "",
        "// clang-format off",
    ]
    for name in ("GeneralLegacy", "General"):
        out.append(f"inline constexpr CodeRun k{name}Runs[] = {{")
        for first, last, kind, primary, accent, flag in orders[name]:
            counting = "true" if kind in "NC" else "false"
            # A counting run with an accent: every character has that accent.
            kind_name = "International" if kind == "N" and accent else KINDS[kind]
            per_code = 1 + len(accent) if kind == "C" else 1
            out.append(
                f"    {{0x{first:04X}, 0x{last:04X}, CodeKind::{kind_name}, {counting}, {per_code}, 0x{flag:02X}, "
                f"{len(primary)}, {array(primary)}, {len(accent)}, {array(accent)}}},"
            )
        out.append("};")
        out.append("")
    out.append("// clang-format on")
    out.append("")
    out.append("} // namespace jet::indexcodes")
    return "\n".join(out) + "\n"


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    source = root / "jet" / "common" / "TextIndexCodes.txt"
    target = root / "jet" / "common" / "TextIndexCodes.h"
    target.write_text(render(parse(source)))
    print(f"wrote {target}")


if __name__ == "__main__":
    main()
