#!/usr/bin/env python3
"""Checks archival documents (--pdfa) rule by rule, reading them through
qpdf's JSON dump and their raw bytes. Usage: archival_check.py PROGRAM DIR
INPUT...: each input is converted with --pdfa in each of the three fonts,
with a title, author, subject, keywords and creator holding characters that
need escaping, then checked:

- header: %PDF-1.7, then a comment of at least four bytes above 127;
- trailer: /ID of two equal strings of 16 bytes; no /Encrypt;
- streams: "stream" followed by CR LF, "endstream" after an end of line,
  no LZW, no external stream data;
- fonts: every font embedded (FontFile2) as a subset (six capital letters
  and "+"), with a ToUnicode map; the standard font a nonsymbolic TrueType
  font in WinAnsiEncoding whose /Widths are the font program's advances
  for the characters the text draws; qpdf --check clean;
- metadata: an uncompressed /Metadata stream whose XMP says part 2,
  conformance U, and whose title, author, subject, keywords, producer,
  creator tool and dates are the information dictionary's;
- output intent: /GTS_PDFA1 with an ICC profile of three components, its
  header well formed (size, 'acsp', RGB);
- nothing forbidden: no actions, no JavaScript, no transparency group or
  soft mask, no embedded files;
- and the text copies (pdftotext) as from the conversion without --pdfa;
- links (--links) marked for printing, each with a URI action alone;
and without the Liberation faces the conversion fails, leaving no file.
"""
import base64
import json
import os
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)
    return condition


def pdftext(value):
    """A string of qpdf's JSON as text."""
    if value.startswith("u:"):
        return value[2:]
    raw = bytes.fromhex(value[2:])
    if raw.startswith(b"\xfe\xff"):
        return raw[2:].decode("utf-16-be")
    return raw.decode("latin-1")


def objects(path):
    out = subprocess.run(["qpdf", "--json=2", "--json-stream-data=inline",
                          "--decode-level=generalized", path],
                         capture_output=True, check=False)
    check(out.returncode == 0, f"qpdf --json: {out.stderr.decode()}")
    return json.loads(out.stdout)["qpdf"][1]


def resolve(objs, ref):
    if isinstance(ref, str) and ref.endswith(" 0 R"):
        entry = objs["obj:" + ref]
        return entry.get("value", entry.get("stream"))
    return ref


def streamdata(objs, ref):
    return base64.b64decode(objs["obj:" + ref]["stream"]["data"])


def tables(font):
    count = struct.unpack(">H", font[4:6])[0]
    found = {}
    for i in range(count):
        tag, _, offset, length = struct.unpack(">4sLLL", font[12 + 16 * i:28 + 16 * i])
        found[tag.decode()] = font[offset:offset + length]
    return found


def unicodeglyphs(cmap):
    """Character -> glyph from the (3,1) format 4 subtable."""
    count = struct.unpack(">H", cmap[2:4])[0]
    for i in range(count):
        platform, encoding, offset = struct.unpack(">HHL", cmap[4 + 8 * i:12 + 8 * i])
        if (platform, encoding) != (3, 1):
            continue
        sub = cmap[offset:]
        if struct.unpack(">H", sub[0:2])[0] != 4:
            continue
        segs = struct.unpack(">H", sub[6:8])[0] // 2
        ends = struct.unpack(f">{segs}H", sub[14:14 + 2 * segs])
        base = 16 + 2 * segs
        starts = struct.unpack(f">{segs}H", sub[base:base + 2 * segs])
        deltas = struct.unpack(f">{segs}h", sub[base + 2 * segs:base + 4 * segs])
        rangeat = base + 4 * segs
        ranges = struct.unpack(f">{segs}H", sub[rangeat:rangeat + 2 * segs])
        glyphs = {}
        for s in range(segs):
            for c in range(starts[s], ends[s] + 1):
                if c == 0xFFFF:
                    continue
                if ranges[s] == 0:
                    g = (c + deltas[s]) & 0xFFFF
                else:
                    at = rangeat + 2 * s + ranges[s] + 2 * (c - starts[s])
                    g = struct.unpack(">H", sub[at:at + 2])[0]
                    g = (g + deltas[s]) & 0xFFFF if g else 0
                if g:
                    glyphs[c] = g
        return glyphs
    return {}


def advances(font):
    t = tables(font)
    upem = struct.unpack(">H", t["head"][18:20])[0]
    metrics = struct.unpack(">H", t["hhea"][34:36])[0]
    hmtx = t["hmtx"]
    adv = [struct.unpack(">H", hmtx[4 * i:4 * i + 2])[0] for i in range(metrics)]
    return t, upem, adv


def cp1252(code):
    return bytes([code]).decode("cp1252")


def checkfonts(objs, path, typed):
    fonts = [k for k, v in objs.items() if isinstance(v.get("value"), dict)
             and v["value"].get("/Type") == "/Font"]
    check(fonts, f"{path}: no fonts")
    for key in fonts:
        font = objs[key]["value"]
        subtype = font.get("/Subtype")
        check(subtype in ("/TrueType", "/Type0", "/CIDFontType2"),
              f"{path}: {key} is {subtype}, not an embeddable TrueType kind")
        if subtype == "/CIDFontType2":
            continue  # checked through its Type0 parent
        check("/ToUnicode" in font, f"{path}: {key} has no ToUnicode")
        check(re.fullmatch(r"/[A-Z]{6}\+.+", font.get("/BaseFont", "")) is not None,
              f"{path}: {key} is not named as a subset: {font.get('/BaseFont')}")
        described = resolve(objs, font["/DescendantFonts"][0]) if subtype == "/Type0" else font
        descriptor = resolve(objs, described.get("/FontDescriptor"))
        if not check(isinstance(descriptor, dict) and "/FontFile2" in descriptor,
                     f"{path}: {key} is not embedded"):
            continue
        if subtype != "/TrueType":
            continue
        check(font.get("/Encoding") == "/WinAnsiEncoding", f"{path}: {key} encoding")
        check(descriptor["/Flags"] & 32 and not descriptor["/Flags"] & 4,
              f"{path}: {key} is not nonsymbolic")
        program = streamdata(objs, descriptor["/FontFile2"])
        t, upem, adv = advances(program)
        cmap = unicodeglyphs(t["cmap"])
        first = font["/FirstChar"]
        widths = font["/Widths"]
        drawn = {ch for ch in typed if ch not in "\r\n\f\t"}
        for code in range(first, first + len(widths)):
            try:
                ch = cp1252(code)
            except UnicodeDecodeError:
                continue
            if ch not in drawn:
                continue
            glyph = cmap.get(ord(ch))
            if not check(glyph is not None, f"{path}: {key} lacks U+{ord(ch):04X}"):
                continue
            own = adv[min(glyph, len(adv) - 1)] * 1000 / upem
            check(abs(own - widths[code - first]) <= 1,
                  f"{path}: /Widths of {ch!r} {widths[code - first]}, font program {own:.1f}")


XMP = {"x": "adobe:ns:meta/", "rdf": "http://www.w3.org/1999/02/22-rdf-syntax-ns#",
       "pdfaid": "http://www.aiim.org/pdfa/ns/id/", "dc": "http://purl.org/dc/elements/1.1/",
       "pdf": "http://ns.adobe.com/pdf/1.3/", "xmp": "http://ns.adobe.com/xap/1.0/"}


def infodatetoxmp(date):
    m = re.fullmatch(r"D:(\d{4})(\d\d)(\d\d)(\d\d)(\d\d)(\d\d)(?:([+-])(\d\d)'(\d\d)'|(Z))", date)
    if not check(m is not None, f"information date without its time zone: {date}"):
        return None
    g = m.groups()
    zone = "Z" if g[9] else f"{g[6]}{g[7]}:{g[8]}"
    return f"{g[0]}-{g[1]}-{g[2]}T{g[3]}:{g[4]}:{g[5]}{zone}"


def checkmetadata(objs, catalog, info, path):
    ref = catalog.get("/Metadata")
    if not check(ref is not None, f"{path}: no /Metadata"):
        return
    stream = objs["obj:" + ref]["stream"]
    check(stream["dict"].get("/Type") == "/Metadata" and stream["dict"].get("/Subtype") == "/XML"
          and "/Filter" not in stream["dict"], f"{path}: metadata stream dictionary")
    root = ET.fromstring(re.sub(rb"<\?xpacket[^>]*\?>", b"", streamdata(objs, ref)))
    desc = root.find("rdf:RDF/rdf:Description", XMP)

    def value(name):
        node = desc.find(name, XMP)
        if node is None:
            return None
        item = node.find(".//rdf:li", XMP)
        return (item if item is not None else node).text or ""

    check(value("pdfaid:part") == "2", f"{path}: pdfaid:part")
    check(value("pdfaid:conformance") == "U", f"{path}: pdfaid:conformance")
    pairs = {"dc:title": "/Title", "dc:creator": "/Author", "dc:description": "/Subject",
             "pdf:Keywords": "/Keywords", "pdf:Producer": "/Producer",
             "xmp:CreatorTool": "/Creator"}
    for name, key in pairs.items():
        check(value(name) == pdftext(info[key]),
              f"{path}: {name} {value(name)!r} differs from {key} {pdftext(info[key])!r}")
    for name, key in {"xmp:CreateDate": "/CreationDate", "xmp:ModifyDate": "/ModDate"}.items():
        check(key in info and value(name) == infodatetoxmp(pdftext(info[key])),
              f"{path}: {name} {value(name)} differs from {key}")


def checkintent(objs, catalog, path):
    intents = catalog.get("/OutputIntents", [])
    if not check(len(intents) == 1, f"{path}: output intents {intents}"):
        return
    intent = resolve(objs, intents[0])
    check(intent.get("/S") == "/GTS_PDFA1", f"{path}: output intent subtype")
    check("/OutputConditionIdentifier" in intent, f"{path}: output condition")
    ref = intent["/DestOutputProfile"]
    check(objs["obj:" + ref]["stream"]["dict"].get("/N") == 3, f"{path}: profile /N")
    profile = streamdata(objs, ref)
    check(len(profile) > 128 and struct.unpack(">L", profile[0:4])[0] == len(profile)
          and profile[36:40] == b"acsp" and profile[16:20] == b"RGB "
          and 2 <= profile[8] <= 4, f"{path}: ICC profile header")


def checkraw(raw, path):
    check(raw.startswith(b"%PDF-1.7\r") or raw.startswith(b"%PDF-1.7\n"), f"{path}: header")
    second = raw.split(b"\r", 2)[1].lstrip(b"\n")
    check(second.startswith(b"%") and sum(b > 127 for b in second[1:5]) == 4,
          f"{path}: binary comment line {second[:8]!r}")
    for m in re.finditer(rb"[\r\n]stream(.{0,2})", raw, re.S):
        check(m.group(1) == b"\r\n", f"{path}: stream keyword at {m.start()} ends in {m.group(1)!r}")
    for m in re.finditer(rb"(.)endstream", raw, re.S):
        check(m.group(1) in (b"\r", b"\n"), f"{path}: endstream at {m.start()} not after a line end")
    for word in (b"/LZWDecode", b"/Encrypt", b"/JavaScript", b"/OpenAction", b"/AA",
                 b"/SMask", b"/Transparency", b"/EmbeddedFiles", b"/F /", b"/FFilter"):
        check(word not in raw, f"{path}: holds {word.decode()}")


def checktrailer(objs, path):
    trailer = objs["trailer"]["value"]
    ids = trailer.get("/ID", [])
    check(len(ids) == 2 and ids[0] == ids[1] and len(bytes.fromhex(ids[0][2:])) == 16,
          f"{path}: trailer /ID {ids}")
    return trailer


def main():
    program, folder, inputs = sys.argv[1], sys.argv[2], sys.argv[3:]
    os.makedirs(folder, exist_ok=True)
    info = ["--title", "Notes & <drafts> \"one\" 'two' \u00e9t\u00e9 \u0436",
            "--author", "A & B", "--subject", "x < y > z", "--keywords", "pdf, archive",
            "--creator", "me & <tool>"]
    ids = set()
    runs = [(source, font) for source in inputs for font in ("times-roman", "arial", "courier")]
    for source, font in runs:
        path = f"{folder}/{source.rsplit('/', 1)[-1]}-{font}.pdf"
        done = subprocess.run([program, "--pdfa", "--font", font, *info, "-o", path, "--",
                               source],
                              capture_output=True, check=False)
        if not check(done.returncode == 0, f"{source}: {done.stderr.decode()}"):
            continue
        qcheck = subprocess.run(["qpdf", "--check", path], capture_output=True, check=False)
        check(qcheck.returncode == 0 and b"WARNING" not in qcheck.stdout + qcheck.stderr,
              f"{path}: qpdf --check: {qcheck.stdout.decode()}{qcheck.stderr.decode()}")
        raw = open(path, "rb").read()
        data = open(source, "rb").read()
        try:
            typed = data.decode("utf-8")
        except UnicodeDecodeError:
            typed = data.decode("cp1252")
        checkraw(raw, path)
        objs = objects(path)
        trailer = checktrailer(objs, path)
        ids.add(str(trailer.get("/ID")))
        catalog = resolve(objs, trailer["/Root"])
        docinfo = resolve(objs, trailer["/Info"])
        checkmetadata(objs, catalog, docinfo, path)
        checkintent(objs, catalog, path)
        checkfonts(objs, path, typed)
        # The text copies as from the same conversion without --pdfa.
        plain = path[:-4] + "-plain.pdf"
        subprocess.run([program, "--font", font, *info, "-o", plain, "--", source],
                       capture_output=True, check=False)
        copied = [subprocess.run(["pdftotext", "-enc", "UTF-8", doc, "-"], capture_output=True,
                                 check=False).stdout.decode() for doc in (path, plain)]
        check(copied[0] == copied[1] and copied[0].strip(),
              f"{path}: pdftotext copies {copied[0][:300]!r}, not {copied[1][:300]!r}")
    check(len(ids) == len(runs), "documents share an /ID")
    # Links: printed, URI actions only, no appearance needed.
    source = f"{folder}/links.txt"
    with open(source, "w", encoding="utf-8") as out:
        out.write("See https://example.org/a and mailto:someone@example.org.\n"
                  "\u0421\u0430\u0439\u0442: https://example.org/\u0436\n")
    path = f"{folder}/links.pdf"
    done = subprocess.run([program, "--pdfa", "--links", "-o", path, "--", source],
                          capture_output=True, check=False)
    if check(done.returncode == 0, f"{source}: {done.stderr.decode()}"):
        objs = objects(path)
        links = [value for value in (entry.get("value") for entry in objs.values())
                 if isinstance(value, dict) and value.get("/Subtype") == "/Link"]
        check(len(links) == 3, f"{path}: {len(links)} links, not 3")
        for link in links:
            action = link.get("/A", {})
            check(link.get("/F") == 4 and action.get("/S") == "/URI"
                  and set(action) == {"/S", "/URI"}, f"{path}: link {link}")
        checkraw(open(path, "rb").read(), path)
    # Without the Liberation faces no archival document is made.
    conf = f"{folder}/no-fonts.conf"
    os.makedirs(f"{folder}/no-fonts", exist_ok=True)
    with open(conf, "w", encoding="utf-8") as out:
        out.write(f"<?xml version=\"1.0\"?>\n<fontconfig><dir>{folder}/no-fonts</dir>"
                  f"<cachedir>{folder}/no-fonts</cachedir></fontconfig>\n")
    path = f"{folder}/no-fonts.pdf"
    if os.path.exists(path):
        os.remove(path)
    done = subprocess.run([program, "--pdfa", "-o", path, "--", inputs[0]], capture_output=True,
                          check=False, env={**os.environ, "FONTCONFIG_FILE": conf})
    check(done.returncode == 1 and b"Cannot embed the standard font" in done.stderr
          and not os.path.exists(path), f"without fonts: {done.returncode} {done.stderr!r}")
    for failure in FAILURES:
        print("FAIL:", failure)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
