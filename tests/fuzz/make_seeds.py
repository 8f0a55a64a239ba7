#!/usr/bin/env python3
"""Writes the hand-made seeds of the conversion fuzz target into corpus/.

Each seed is the text file followed by the 8 settings bytes that
convert_fuzz.cpp reads from the end: font, size, rotation, page, two page
size bytes, flags, spare. Inputs found by fuzzing runs are added to corpus/
beside these under their libFuzzer names.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def tail(font=0, size=1, rotation=0, page=0, w=0, h=0, flags=0):
    # size index 1 is 10 points: all zero but size gives the defaults.
    return bytes([font, size, rotation, page, w, h, flags, 0])


def meta(*values):
    out = b""
    for v in values:
        b = v.encode("utf-8") if isinstance(v, str) else v
        out += bytes([len(b)]) + b
    return out


seeds = {}


def seed(name, text, **settings):
    if isinstance(text, str):
        text = text.encode("utf-8")
    seeds[name] = text + tail(**settings)


seed("empty-lines", "\r\n\r\n\n\n\r\r\n\r")
seed("only-cr-lf", "\r\n")
seed("form-feeds", "\fChapter 1\r\ntext\r\n\f\f\r\na\fb\r\nend\f")
seed("form-feed-in-wrapped-line", "x" * 140 + "\f" + "y" * 140 + "\r\n", size=1)
seed("tabs", "a\tb\t\tc\r\n\t\tindented\r\n1234567\tx\r\n12345678\ty\r\n\t\r\n")
seed("utf8", "caf\u00e9 \u00fc \u20ac \u201cq\u201d \u65e5\u672c \U0001F600 e\u0301\r\n")
# Lines with characters Windows-1252 lacks, drawn with embedded fonts in
# each family and wrapped by width: scripts, Chinese punctuation at the
# cuts, a tree, controls and a character no font has, marks, and runs in the
# standard font that join a word's font or stay.
scripts = (
    "Za\u017c\u00f3\u0142\u0107 g\u0119\u015bl\u0105 and ok "
    "\u0421\u044a\u0435\u0448\u044c \u039e\u03b5\u03c3\u03ba (\u0219\u021b) \u00f7 \\\r\n"
    + "\u6211\u80fd\u541e\u4e0b\u73bb\u7483\u3002\u300c\u5f15\u7528\u300d\uff0c" * 12 + "\r\n"
    "\ub2e4\ub78c\uc950 \u0532\u0561\u0580\u0565\u0582 \u10d2\u10d0\u10db\u10d0 "
    "\u2502   \u2514\u2500\u2500 ls \u2010 x\r\n"
    "\tz\u017c\t\u65e5\x01\u017c\f(a) \U000f0000 \u0081 e\u0301\u0323 \u0301x\r\n"
    + "\u0434\u043e\u0441\u0442\u043e\u043f\u0440\u0438" * 30 + "\r\n")
for font in range(3):
    seed("scripts-f%d" % font, scripts, font=font)
seed("scripts-small-page", scripts, page=4, w=0, h=20, size=6)
seed("scripts-utf16le", "\ufeff".encode("utf-16-le") + scripts.encode("utf-16-le"))
# Lines that are shaped or run right to left: Arabic with a number, a Latin
# word and brackets, pointed Hebrew, Hindi, Tamil, Thai (long, without
# spaces), joiners, flags, and a control character among them.
shaped = (
    "\u0627\u0644\u0633\u0644\u0627\u0645 (\u0639\u0644\u064a\u0643\u0645) 1985 Paris \u060c\u061f\r\n"
    "\u05d1\u05b0\u05bc\u05e8\u05b5\u05d0\u05e9\u05c1\u05b4\u05d9\u05ea [\u05d0] abc\r\n"
    + "\u0939\u093f\u0928\u094d\u0926\u0940 \u0b95\u0bca\u0ba3\u0bcd\u0b9f\u0bc1 " * 20 + "\r\n"
    + "\u0e20\u0e32\u0e29\u0e32\u0e44\u0e17\u0e22\u0e15\u0e49\u0e2d\u0e19" * 25 + "\r\n"
    "\U0001F468\u200d\U0001F469\u200d\U0001F467 \U0001F1EB\U0001F1F7 \u2764\ufe0f\x01\u200f!\r\n"
    "\u05e9\u05dc\u05d5\u05dd\t\u0627\u0644\u0639\u0631\u0628\u064a\u0629 123 (x)\r\n")
for font in range(3):
    seed("shaped-f%d" % font, shaped, font=font)
seed("shaped-small-page", shaped, page=4, w=0, h=20, size=6)
# Lines that once cost time growing with their square or stalled the
# program, short: a run of marks longer than a cluster keeps, Thai longer
# than the word breaker reads at once, embeddings never closed, the widest character
# on a narrow page, tabs beside a character Windows-1252 lacks.
seed("pathological-marks", "a" + "\u0301\u0300\u0323" * 40 + " b\u0301\r\n" + "\u0301" * 70 + "\r\n")
seed("pathological-thai", "\u0e20\u0e32\u0e29\u0e32\u0e44\u0e17\u0e22\u0e2a\u0e27\u0e22" * 300 + "\r\n")
seed("pathological-bidi-controls", "\u202b\u05d0\u202a b\u202e\u0627\u202d c \u2067x" * 150 + "\r\n")
seed("pathological-wide-glyph", "\ufdfd \ufdfd\ufdfd\r\n\ufdfd\r\n", page=4, w=0, h=20, size=6)
seed("pathological-tabs", "\t" * 2000 + "\u017c\t\t\u017c\r\n")
seed("invalid-utf8", b"\xc3\r\n\xc0\xaf \xc3\xa9\r\n\xed\xa0\x80\r\n\xf4\x90\x80\x80\r\n\xff\xfe\r\n")
seed("line-end-mix", "a\rb\nc\r\nd\n\re\r\r\nf")
seed("bom-only", b"\xef\xbb\xbf")
seed("bom-text", b"\xef\xbb\xbfhello\r\n")
seed("utf16le", "\ufeffhi (x)\r\nz\u00e9\u65e5\n".encode("utf-16-le"))
seed("utf16be", "\ufeffhi\\\r\n".encode("utf-16-be") + b"\x00")
seed("every-byte", bytes(range(256)) * 2)
seed("nuls", b"a\x00b\x00\x00\r\n\x00")
seed("long-line-no-breaks", "q" * 3000)
seed("long-line-words", ("lorem ipsum (dolor) sit \\amet, " * 40) + "\r\n")
seed("spaces-only", "     \r\n   \t  \r\n")

# Escapes at every position around the wrap of 10 points Times-Roman (135)
# and 20 points Courier (46).
for width, settings in ((135, dict(size=1)), (46, dict(font=1, size=6))):
    for mark in ("(", ")", "\\", "\\\\", "\\)", "()", "\\("):
        lines = []
        for k in range(width - 4, width + 3):
            lines.append("a" * k + mark + "bcdefghij" * 3)
            lines.append("word " * (k // 5) + mark + "tail")
        seed("wrap-%d-%s" % (width, mark.encode().hex()), "\r\n".join(lines) + "\r\n",
             **settings)
seed("backslash-runs", "\r\n".join("\\" * n for n in range(1, 300, 7)) + "\r\n", font=1, size=6)
seed("paren-runs", "(" * 200 + "\r\n" + ")" * 201 + "\r\n" + "()" * 150)

# Every font, size, rotation and page size of the window and the command line.
text = "The quick brown fox (jumps) over the lazy dog; \\ 100% done.\r\n" * 70
for font in range(3):
    for size in range(7):
        seed("settings-f%d-s%d" % (font, size), text, font=font, size=size,
             rotation=(font + size) % 5, page=(font * 7 + size) % 4)
seed("page-custom", text, page=4, w=0, h=255)
seed("page-custom-small", text, page=4, w=0, h=0, size=6)
seed("page-custom-tenths", text, page=6, w=13, h=77)
seed("page-odd", "x\r\n", page=5, w=7, h=0)
seed("size-zero", "x\r\n", size=7)
seed("size-negative", "x\r\n", size=0xFF)
for which in range(16):
    seed("odd-font-%02d" % which, text[:200], font=3 | (which << 3))
seed("typed-font", meta("Courier Bold (x) /#%") + b"abc\r\n", font=5)

# Metadata: non-ASCII, delimiters, line ends, invalid UTF-8.
seed("metadata", meta("Zo\u00eb M\u00fcller", "Smith (Jr.", "a\\b) /c", "line\r\nbreak",
                       "\u65e5\u672c \U0001F600 \u20ac") + b"body\r\n", flags=1)
seed("metadata-invalid", meta(b"\xc3", b"ok", b"\xff\xfe", b"", b"\xed\xa0\x80x") + b"b\r\n",
     flags=1)

# What is at the output path before.
seed("old-output", "new\r\n", flags=2)
seed("old-output-empty", "new\r\n", flags=2 | 4)
seed("old-output-read-only", "new\r\n", flags=2 | 8)
seed("output-links-to-input", "new\r\n", flags=0x10)
seed("output-is-folder", "new\r\n", flags=0x20)
seed("output-links-to-full-disk", "new\r\n", flags=0x30)
seed("old-output-is-a-link", "new\r\n", flags=0x80)
seed("old-output-is-a-link-bad-size", "new\r\n", flags=0x80, size=7)
seed("two-conversions", text, flags=0x40, font=2, size=3)
seed("empty-input", b"")

# Soft hyphens: dropped from a line in the standard font, a hyphen at a
# break elsewhere; no-break spaces and zero-width spaces; scripts whose
# lines move apart.
compound = "Donau\u00addampf\u00adschiff\u00adfahrts\u00adgesellschafts\u00adkapit\u00e4n "
seed("soft-hyphens-standard", (compound * 8 + "\r\n").encode("cp1252"))
seed("soft-hyphens-measured", compound * 6 + "\u0142\r\n", size=6)
seed("soft-hyphens-shaped", compound.replace("\u00e4", "a\u0308") * 6 + "\r\n", size=4)
seed("no-break-and-zero-width", ("M.\u00a0Dupont \u00ab\u00a0Oui\u00a0!\u00a0\u00bb "
                                 "https://example.org/\u200bpath/\u200bto/\u200bpage ") * 8 + "\r\n")
seed("tall-scripts", ("\u101c\u1030\u1010\u102d\u102f\u1004\u103a\u1038 "
                      "\u0f60\u0f42\u0fb2\u0f7c\u0f0b\u0f56\u0f0b \u0627\u0644\u0652\u0625\u0650\u0646\u0652 "
                      "English\r\n") * 30, size=5, page=5, w=20, h=30)

os.makedirs(CORPUS, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(CORPUS, "seed-" + name), "wb") as f:
        f.write(data)
print(len(seeds), "seeds written")
