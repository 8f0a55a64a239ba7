#!/usr/bin/env python3
"""Generates writer/fonts/font_widths.h, the glyph advance widths of the three
standard PDF fonts the converter writes with (Courier, Helvetica, which also
stands in for "Arial", and Times-Roman), indexed by Windows-1252 byte.

The widths come from the AFM files of Debian's fonts-urw-base35 package,
whose Nimbus fonts are metric-compatible with the standard ones:

  NimbusMonoPS-Regular.afm  Courier
  NimbusSans-Regular.afm    Helvetica
  NimbusRoman-Regular.afm   Times-Roman

A byte is turned into a glyph name the way a PDF viewer does for a font
with /WinAnsiEncoding, and the glyph's WX is its width in thousandths of the
font size. A byte with no glyph (the control characters, 0x7F and the bytes
Windows-1252 leaves undefined) measures 0.

Regenerate the header from the top of the source tree with

  python3 writer/fonts/make_font_widths.py -o writer/fonts/font_widths.h

(--courier, --helvetica and --times take other AFM files). Standard library
only; the script stops with a message and a non-zero status when an AFM file
lacks one of the glyphs.
"""

import argparse
import os
import sys

AFM_DIR = "/usr/share/fonts/type1/urw-base35"
PACKAGE = "fonts-urw-base35"
REGENERATE = "python3 writer/fonts/make_font_widths.py -o writer/fonts/font_widths.h"

# (option, C++ table name, font it stands for, default AFM file)
FONTS = (
    ("courier", "kCourierWidths", "Courier",
     os.path.join(AFM_DIR, "NimbusMonoPS-Regular.afm")),
    ("helvetica", "kHelveticaWidths", "Helvetica",
     os.path.join(AFM_DIR, "NimbusSans-Regular.afm")),
    ("times", "kTimesRomanWidths", "Times-Roman",
     os.path.join(AFM_DIR, "NimbusRoman-Regular.afm")),
)

FIRST_CODE = 0x20

# PDF's WinAnsiEncoding, glyph names for bytes 0x20..0xFF, sixteen a row.
# None is a byte without a glyph: 0x7F, and 0x81, 0x8D, 0x8F, 0x90, 0x9D,
# which Windows-1252 leaves undefined. The no-break space 0xA0 is drawn
# with "space" and the soft hyphen 0xAD with "hyphen", as PDF has it.
WIN_ANSI_GLYPHS = (
    # 0x20
    "space", "exclam", "quotedbl", "numbersign",
    "dollar", "percent", "ampersand", "quotesingle",
    "parenleft", "parenright", "asterisk", "plus",
    "comma", "hyphen", "period", "slash",
    # 0x30
    "zero", "one", "two", "three",
    "four", "five", "six", "seven",
    "eight", "nine", "colon", "semicolon",
    "less", "equal", "greater", "question",
    # 0x40
    "at", "A", "B", "C", "D", "E", "F", "G",
    "H", "I", "J", "K", "L", "M", "N", "O",
    # 0x50
    "P", "Q", "R", "S", "T", "U", "V", "W",
    "X", "Y", "Z", "bracketleft",
    "backslash", "bracketright", "asciicircum", "underscore",
    # 0x60
    "grave", "a", "b", "c", "d", "e", "f", "g",
    "h", "i", "j", "k", "l", "m", "n", "o",
    # 0x70
    "p", "q", "r", "s", "t", "u", "v", "w",
    "x", "y", "z", "braceleft",
    "bar", "braceright", "asciitilde", None,
    # 0x80
    "Euro", None, "quotesinglbase", "florin",
    "quotedblbase", "ellipsis", "dagger", "daggerdbl",
    "circumflex", "perthousand", "Scaron", "guilsinglleft",
    "OE", None, "Zcaron", None,
    # 0x90
    None, "quoteleft", "quoteright", "quotedblleft",
    "quotedblright", "bullet", "endash", "emdash",
    "tilde", "trademark", "scaron", "guilsinglright",
    "oe", None, "zcaron", "Ydieresis",
    # 0xA0
    "space", "exclamdown", "cent", "sterling",
    "currency", "yen", "brokenbar", "section",
    "dieresis", "copyright", "ordfeminine", "guillemotleft",
    "logicalnot", "hyphen", "registered", "macron",
    # 0xB0
    "degree", "plusminus", "twosuperior", "threesuperior",
    "acute", "mu", "paragraph", "periodcentered",
    "cedilla", "onesuperior", "ordmasculine", "guillemotright",
    "onequarter", "onehalf", "threequarters", "questiondown",
    # 0xC0
    "Agrave", "Aacute", "Acircumflex", "Atilde",
    "Adieresis", "Aring", "AE", "Ccedilla",
    "Egrave", "Eacute", "Ecircumflex", "Edieresis",
    "Igrave", "Iacute", "Icircumflex", "Idieresis",
    # 0xD0
    "Eth", "Ntilde", "Ograve", "Oacute",
    "Ocircumflex", "Otilde", "Odieresis", "multiply",
    "Oslash", "Ugrave", "Uacute", "Ucircumflex",
    "Udieresis", "Yacute", "Thorn", "germandbls",
    # 0xE0
    "agrave", "aacute", "acircumflex", "atilde",
    "adieresis", "aring", "ae", "ccedilla",
    "egrave", "eacute", "ecircumflex", "edieresis",
    "igrave", "iacute", "icircumflex", "idieresis",
    # 0xF0
    "eth", "ntilde", "ograve", "oacute",
    "ocircumflex", "otilde", "odieresis", "divide",
    "oslash", "ugrave", "uacute", "ucircumflex",
    "udieresis", "yacute", "thorn", "ydieresis",
)

# The characters Windows-1252 defines from 0x20 up: 224 byte values less
# 0x7F and the five undefined bytes.
DEFINED_COUNT = 218


class Failure(Exception):
    pass


def glyph_names():
    """The glyph name of each byte 0..255, None where there is no glyph."""
    if len(WIN_ANSI_GLYPHS) != 256 - FIRST_CODE:
        raise Failure(f"the encoding table has {len(WIN_ANSI_GLYPHS)} "
                      f"entries, not {256 - FIRST_CODE}")
    names = [None] * FIRST_CODE + list(WIN_ANSI_GLYPHS)
    defined = [code for code, name in enumerate(names) if name is not None]
    if len(defined) != DEFINED_COUNT:
        raise Failure(f"the encoding table names {len(defined)} glyphs, "
                      f"not {DEFINED_COUNT}")
    # The bytes with a glyph must be exactly the printable characters of
    # Python's own Windows-1252 codec.
    printable = []
    for code in range(FIRST_CODE, 256):
        try:
            char = bytes([code]).decode("cp1252")
        except UnicodeDecodeError:
            continue
        if char != "\x7f":
            printable.append(code)
    if defined != printable:
        odd = sorted(set(defined) ^ set(printable))
        raise Failure("the encoding table disagrees with Windows-1252 at "
                      + ", ".join(f"0x{code:02X}" for code in odd))
    return names


def read_afm(path):
    """Returns (FontName, {glyph name: advance width}) of an AFM file."""
    try:
        with open(path, encoding="latin-1") as afm:
            lines = afm.read().splitlines()
    except OSError as error:
        raise Failure(f"cannot read {path}: {error.strerror}") from None
    font_name = None
    widths = {}
    in_metrics = False
    for number, line in enumerate(lines, 1):
        words = line.split()
        if not words:
            continue
        if words[0] == "FontName" and len(words) > 1:
            font_name = words[1]
        elif words[0] == "StartCharMetrics":
            in_metrics = True
        elif words[0] == "EndCharMetrics":
            in_metrics = False
        elif in_metrics:
            name = None
            width = None
            for field in line.split(";"):
                parts = field.split()
                if len(parts) == 2 and parts[0] == "N":
                    name = parts[1]
                elif len(parts) == 2 and parts[0] in ("WX", "W0X"):
                    try:
                        width = float(parts[1])
                    except ValueError:
                        raise Failure(f"{path}:{number}: bad width "
                                      f"{parts[1]!r}") from None
            if name is None:
                continue
            if width is None:
                raise Failure(f"{path}:{number}: glyph {name} has no WX")
            width = round(width)
            if not 0 <= width <= 0xFFFF:
                raise Failure(f"{path}:{number}: width {width} of {name} "
                              f"does not fit 16 bits")
            if widths.get(name, width) != width:
                raise Failure(f"{path}:{number}: glyph {name} appears twice "
                              f"with different widths")
            widths[name] = width
    if not widths:
        raise Failure(f"{path}: no character metrics")
    return font_name, widths


def font_table(names, path, font):
    """The 256 widths of one font, failing on a missing glyph."""
    font_name, widths = read_afm(path)
    missing = sorted({name for name in names
                      if name is not None and name not in widths})
    if missing:
        raise Failure(f"{path} lacks the glyph(s) {', '.join(missing)} "
                      f"needed for {font}")
    table = [0 if name is None else widths[name] for name in names]
    return font_name, table


def render(names, tables):
    out = []
    out.append("// Generated by writer/fonts/make_font_widths.py; do not edit. The widths come")
    out.append(f"// from the AFM files of Debian's {PACKAGE} package, whose fonts are")
    out.append("// metric-compatible with the standard PDF fonts:")
    for (_, _, font, _), (path, font_name, _) in zip(FONTS, tables):
        out.append(f"//   {os.path.basename(path)} ({font_name}) for {font}")
    out.append("// Regenerate from the top of the source tree with")
    out.append(f"//   {REGENERATE}")
    out.append("//")
    out.append("// Each table gives the advance width, in thousandths of the font size, of")
    out.append("// the glyph a Windows-1252 byte shows under /WinAnsiEncoding, indexed by")
    out.append("// the byte. The no-break space 0xA0 measures as a space and the soft")
    out.append("// hyphen 0xAD as a hyphen; the control characters, 0x7F and the bytes")
    out.append("// Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) have no")
    out.append("// glyph and measure 0.")
    out.append("#pragma once")
    out.append("")
    out.append("#include <array>")
    out.append("#include <cstdint>")
    out.append("")
    out.append("// clang-format off")
    for (_, array, font, _), (_, _, table) in zip(FONTS, tables):
        out.append("")
        out.append(f"// {font}.")
        out.append(f"inline constexpr std::array<uint16_t, 256> {array} = {{")
        for row in range(0, 256, 16):
            out.append(f"  // 0x{row:02X}")
            cells = ", ".join(f"{width:4d}" for width in table[row:row + 16])
            out.append(f"  {cells},")
        out.append("};")
    out.append("")
    out.append("// clang-format on")
    text = "\n".join(out) + "\n"
    for number, line in enumerate(text.splitlines(), 1):
        if len(line) >= 100:
            raise Failure(f"generated line {number} is {len(line)} columns")
    return text


def main():
    parser = argparse.ArgumentParser(
        description="Writes the font width tables of writer/fonts/font_widths.h "
                    "from AFM files.")
    for option, _, font, default in FONTS:
        parser.add_argument(f"--{option}", metavar="AFM", default=default,
                            help=f"AFM file for {font} (default: {default})")
    parser.add_argument("-o", "--output", metavar="FILE",
                        help="write the header here instead of to stdout")
    args = parser.parse_args()

    try:
        names = glyph_names()
        tables = []
        for option, _, font, _ in FONTS:
            path = getattr(args, option)
            font_name, table = font_table(names, path, font)
            tables.append((path, font_name or "no FontName", table))
        # Courier is monospaced: a file whose glyphs differ in width is not
        # a Courier (or the font arguments are swapped).
        courier = {width for width, name in zip(tables[0][2], names)
                   if name is not None}
        if len(courier) != 1:
            raise Failure(f"{tables[0][0]} is not monospaced over "
                          f"Windows-1252 (widths {sorted(courier)})")
        text = render(names, tables)
    except Failure as failure:
        print(f"make_font_widths.py: {failure}", file=sys.stderr)
        return 1

    if args.output is None:
        sys.stdout.write(text)
        return 0
    try:
        with open(args.output, "w", encoding="ascii", newline="\n") as header:
            header.write(text)
    except OSError as error:
        print(f"make_font_widths.py: cannot write {args.output}: "
              f"{error.strerror}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
