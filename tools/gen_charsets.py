#!/usr/bin/env python3
"""Generates model/CharsetTables.h and model/CharsetTables.cpp.

Run once by a developer (python3 tools/gen_charsets.py [repo root]); the
output is committed and nothing calls iconv at run time. It reads the
byte-to-Unicode map of each single-byte character set that follows a vendor's
or standard's published table from glibc's iconv (through ctypes), then puts
in the system's own deviations from those tables, checks every rule it relies
on, and writes the final 256-entry arrays. A byte that iconv rejects is
unmapped (entry 0); byte 0x00 maps to U+0000.

The sets whose maps the system defines byte by byte (ISO-8859-1, ARMSCII-8,
US-ASCII, DEC Multinational, GEOSTD8, Kamenicky, SWE7) are NOT taken from
glibc: they are built in model/Charset.cpp from their own definitions.
Two further tables are generated only as bases for those: code page 437
(Kamenicky is code page 437 with Czech and Slovak letters) and windows-1252
(GEOSTD8's lower half, and the ANSI code page used to decode id 2).

Where the final maps differ from glibc (each one is applied and asserted below):
  windows-1251  0x88: glibc U+20AC (euro)             -> unmapped
  windows-1256  0x8A 0x8F 0x98 0x9A 0x9F 0xAA 0xC0 0xFF: glibc U+0679 U+0688
                U+06A9 U+0691 U+06BA U+06BE U+06C1 U+06D2 (the 1998 additions)
                                                       -> unmapped
  cp866         0xFC: glibc U+2116 (numero sign)      -> U+207F
                0xFD: glibc U+00A4 (currency sign)    -> U+00B2
  ISO-8859-7    0xA1: glibc U+2018                    -> U+02BD
                0xA2: glibc U+2019                    -> U+02BC
                0xA4 0xA5 0xAA: glibc U+20AC U+20AF U+037A (2003 edition)
                                                       -> unmapped
  ISO-8859-8    0xAF: glibc U+00AF (macron)           -> U+203E (overline)
                0xFD 0xFE: glibc U+200E U+200F (LRM, RLM) -> unmapped
  TIS-620       0x7F: glibc U+007F                    -> unmapped
                (glibc already leaves 0x80-0x9F unmapped)
  Mac OS Roman  0xC6: glibc U+0394 (Greek Delta)      -> U+2206 (increment)
                0xF0: glibc U+E01E (private use)      -> U+F8FF
                as in Apple's published table; 0xDB is the euro sign in glibc
                already, as required.
  KOI8-U        not generated: it uses the KOI8-R array (glibc's KOI8-U
                differs at 0xA4 0xA6 0xA7 0xAD 0xB4 0xB6 0xB7 0xBD).
All other generated sets agree with glibc byte for byte. The windows-1252 base
keeps glibc's five undefined bytes (0x81 0x8D 0x8F 0x90 0x9D) unmapped; what
the ANSI decoding makes of them is decided in model/Charset.cpp.
"""

import ctypes
import ctypes.util
import os
import sys

_libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
_libc.iconv_open.restype = ctypes.c_void_p
_libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
_libc.iconv.restype = ctypes.c_size_t
_libc.iconv.argtypes = [
    ctypes.c_void_p,
    ctypes.POINTER(ctypes.c_void_p),
    ctypes.POINTER(ctypes.c_size_t),
    ctypes.POINTER(ctypes.c_void_p),
    ctypes.POINTER(ctypes.c_size_t),
]
_libc.iconv_close.argtypes = [ctypes.c_void_p]
_ICONV_FAIL = ctypes.c_size_t(-1).value


def glibc_map(name):
    """256 code points (None where iconv rejects the byte) of glibc's `name`."""
    cd = _libc.iconv_open(b"UCS-4LE", name.encode())
    if cd is None or cd == ctypes.c_void_p(-1).value:
        sys.exit(f"iconv has no converter for {name}")
    result = []
    try:
        for b in range(256):
            _libc.iconv(cd, None, None, None, None)  # reset shift state
            inbuf = ctypes.create_string_buffer(bytes([b]), 1)
            outbuf = ctypes.create_string_buffer(16)
            inptr = ctypes.c_void_p(ctypes.addressof(inbuf))
            inleft = ctypes.c_size_t(1)
            outptr = ctypes.c_void_p(ctypes.addressof(outbuf))
            outleft = ctypes.c_size_t(16)
            rc = _libc.iconv(cd, ctypes.byref(inptr), ctypes.byref(inleft), ctypes.byref(outptr),
                             ctypes.byref(outleft))
            produced = 16 - outleft.value
            if rc == _ICONV_FAIL or produced == 0:
                result.append(None)
                continue
            if produced != 4:
                sys.exit(f"{name}: byte 0x{b:02X} gives more than one character")
            cp = int.from_bytes(outbuf.raw[:4], "little")
            if cp >= 0x10000:
                sys.exit(f"{name}: byte 0x{b:02X} maps outside the BMP")
            result.append(cp)
    finally:
        _libc.iconv_close(cd)
    return result


# (array name, glibc name, description, kind) in CharsetIds order. kind selects
# the fixed ranges checked below: "iso" (0x80-0x9F are the C1 controls), "ibm"
# (0x00-0x1F and 0x7F are the C0 controls and DEL), or "" (no extra rule).
SETS = [
    ("kIso8859_2", "ISO-8859-2", "ISO-8859-2 (id 3)", "iso"),
    ("kIso8859_9", "ISO-8859-9", "ISO-8859-9 (id 4)", "iso"),
    ("kIso8859_13", "ISO-8859-13", "ISO-8859-13 (id 5)", "iso"),
    ("kWindows1250", "CP1250", "windows-1250 (id 8)", ""),
    ("kWindows1251", "CP1251", "windows-1251 (id 9)", ""),
    ("kWindows1256", "CP1256", "windows-1256 (id 10)", ""),
    ("kWindows1257", "CP1257", "windows-1257 (id 11)", ""),
    ("kCp850", "IBM850", "code page 850 (id 12)", "ibm"),
    ("kCp852", "IBM852", "code page 852 (id 13)", "ibm"),
    ("kCp866", "IBM866", "code page 866 (id 14)", "ibm"),
    ("kIso8859_7", "ISO-8859-7", "ISO-8859-7 (id 17)", "iso"),
    ("kIso8859_8", "ISO-8859-8", "ISO-8859-8 (id 18)", "iso"),
    ("kHpRoman8", "HP-ROMAN8", "HP Roman-8 (id 19)", ""),
    ("kKoi8R", "KOI8-R", "KOI8-R (ids 21 and 22)", ""),
    ("kMacCentralEurope", "MAC-CENTRALEUROPE", "Mac Central European (id 23)", ""),
    ("kMacRoman", "MACINTOSH", "Mac OS Roman (id 24)", ""),
    ("kTis620", "TIS-620", "TIS-620 (id 26)", ""),
    ("kCp437", "IBM437", "code page 437 (base of Kamenicky, id 20)", "ibm"),
    ("kWindows1252", "CP1252", "windows-1252 (base of GEOSTD8 and the ANSI code page)", ""),
]

UNMAPPED = 0

# array name -> {byte: (glibc's value, final value)}; final UNMAPPED = unmapped.
# glibc's value is asserted, so a different glibc cannot slip through unseen.
EXCEPTIONS = {
    "kWindows1251": {0x88: (0x20AC, UNMAPPED)},
    "kWindows1256": {
        0x8A: (0x0679, UNMAPPED),
        0x8F: (0x0688, UNMAPPED),
        0x98: (0x06A9, UNMAPPED),
        0x9A: (0x0691, UNMAPPED),
        0x9F: (0x06BA, UNMAPPED),
        0xAA: (0x06BE, UNMAPPED),
        0xC0: (0x06C1, UNMAPPED),
        0xFF: (0x06D2, UNMAPPED),
    },
    "kCp866": {0xFC: (0x2116, 0x207F), 0xFD: (0x00A4, 0x00B2)},
    "kIso8859_7": {
        0xA1: (0x2018, 0x02BD),
        0xA2: (0x2019, 0x02BC),
        0xA4: (0x20AC, UNMAPPED),
        0xA5: (0x20AF, UNMAPPED),
        0xAA: (0x037A, UNMAPPED),
    },
    "kIso8859_8": {0xAF: (0x00AF, 0x203E), 0xFD: (0x200E, UNMAPPED), 0xFE: (0x200F, UNMAPPED)},
    "kTis620": {0x7F: (0x007F, UNMAPPED)},
    "kMacRoman": {0xC6: (0x0394, 0x2206), 0xF0: (0xE01E, 0xF8FF)},
}

# Values the final maps must hold whatever glibc says (checked after the
# exceptions): byte -> code point, UNMAPPED for unmapped.
REQUIRED = {
    "kMacRoman": {0xDB: 0x20AC},
    "kTis620": {b: UNMAPPED for b in range(0x7F, 0xA0)},
    "kWindows1252": {b: UNMAPPED for b in (0x81, 0x8D, 0x8F, 0x90, 0x9D)},
    "kCp437": {0xFC: 0x207F, 0xFD: 0x00B2},
}


def build(array, glibc, kind):
    raw = glibc_map(glibc)
    final = [UNMAPPED if cp is None else cp for cp in raw]
    for b, (was, now) in EXCEPTIONS.get(array, {}).items():
        if raw[b] != was:
            got = "undefined" if raw[b] is None else f"U+{raw[b]:04X}"
            sys.exit(f"{glibc} 0x{b:02X}: expected glibc to give U+{was:04X}, it gives {got}")
        final[b] = now
    if final[0] != 0:
        sys.exit(f"{glibc}: byte 0x00 must map to U+0000")
    if kind == "iso":
        for b in range(0x80, 0xA0):
            if final[b] != b:
                sys.exit(f"{glibc} 0x{b:02X}: the C1 range must map to itself")
    if kind == "ibm":
        for b in list(range(0x20)) + [0x7F]:
            if final[b] != b:
                sys.exit(f"{glibc} 0x{b:02X}: the control range must map to itself")
    for b, cp in REQUIRED.get(array, {}).items():
        if final[b] != cp:
            sys.exit(f"{glibc} 0x{b:02X}: must be U+{cp:04X}, is U+{final[b]:04X}")
    return final


HEADER_COMMENT = """\
// GENERATED by tools/gen_charsets.py from glibc's iconv, with this system's own
// deviations from the published tables applied (listed in that script). Do not
// edit; rerun the script instead.
//
"""


def write_files(root):
    decls = []
    defs = []
    for array, glibc, desc, kind in SETS:
        final = build(array, glibc, kind)
        decls.append(f"// {desc}\nextern const char16_t {array}[256];")
        rows = []
        for i in range(0, 256, 8):
            rows.append("    " + " ".join(f"0x{cp:04X}," for cp in final[i:i + 8]))
        defs.append(f"// {desc}\nconst char16_t {array}[256] = {{\n" + "\n".join(rows) + "\n};")

    h = (HEADER_COMMENT +
         "// Byte-to-Unicode maps of the single-byte character sets that follow a published\n"
         "// table: 256 entries, one per byte; 0 marks an unmapped byte (byte 0x00 maps to\n"
         "// U+0000). Internal to the model library; Charset is the public face.\n"
         "// Immutable constant data, safe to read from any thread.\n"
         "#pragma once\n\nnamespace charset_tables {\n\n" + "\n\n".join(decls) +
         "\n\n} // namespace charset_tables\n")
    cpp = (HEADER_COMMENT +
           "// Byte-to-Unicode maps of the published single-byte character sets; see\n"
           "// CharsetTables.h. Constant-initialised, so usable during static start-up.\n"
           "#include \"CharsetTables.h\"\n\n"
           "// clang-format off\nnamespace charset_tables {\n\n" + "\n\n".join(defs) +
           "\n\n} // namespace charset_tables\n// clang-format on\n")
    for name, text in (("CharsetTables.h", h), ("CharsetTables.cpp", cpp)):
        path = os.path.join(root, "model", name)
        with open(path, "w", encoding="ascii") as f:
            f.write(text)
        print(f"wrote {path}")


if __name__ == "__main__":
    repo = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    write_files(os.path.abspath(repo))
