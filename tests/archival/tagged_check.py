#!/usr/bin/env python3
"""Checks tagged documents (--tagged, and --pdfa which implies it) rule by
rule through qpdf's JSON dump and poppler's reading of their structure.
Usage: tagged_check.py PROGRAM DIR LANGUAGES_FOLDER. Each document is made
from an input of the folder (English, Arabic, Chinese, Hindi, Hebrew) or
one made here (a line wrapped across pages; enough pages for a parent tree
of more than one level; a line per script), alone and with the header,
line numbers and page count, and checked:

- catalog: /MarkInfo << /Marked true >>, /Lang (from --lang, else from the
  locale), /ViewerPreferences << /DisplayDocTitle true >>, a title (the
  input's name when none is given), /StructTreeRoot;
- pages: each with a /StructParents of its own and /Tabs /S;
- content: every text operator and form inside a marked-content sequence,
  tagged with an MCID or an artifact, none inside another's MCID, the
  sequences balanced;
- parent tree: well formed (limits in order), and every MCID of every page
  maps through it to the P whose /K holds that MCID on that page, and back;
- elements: Document under the root, every P with /Pg and /P, its parent
  listing it; a P's /Lang where its script tells its language;
- reading: pdfinfo -struct-text gives each non-empty input line as one P, in
  order, and nothing else (the artifacts are not in the tree); a line set
  right to left holds the line's characters (poppler gives them as drawn);
- pdf.js reads each without a warning, its structure tree giving the
  paragraphs of every page (at least one P for each line);
- qpdf --check clean; the text pdftotext copies equal to the untagged
  document's; without the option no structure and no marked content;
- --lang takes well-formed tags only.
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from archival_check import FAILURES, check, objects, pdftext, resolve  # noqa: E402


def stream(objs, ref):
    import base64
    entry = objs["obj:" + ref]["stream"]
    return base64.b64decode(entry.get("data", ""))


def tokens(data):
    """The content stream's operands and operators, strings as bytes."""
    i, n = 0, len(data)
    delimiters = b"()<>[]{}/%"
    while i < n:
        c = data[i:i + 1]
        if c in b" \t\r\n\f\x00":
            i += 1
        elif c == b"%":
            while i < n and data[i:i + 1] not in b"\r\n":
                i += 1
        elif c == b"(":
            depth, j, out = 1, i + 1, bytearray()
            while j < n and depth:
                b = data[j:j + 1]
                if b == b"\\":
                    out += data[j:j + 2]
                    j += 2
                    continue
                depth += (b == b"(") - (b == b")")
                if depth:
                    out += b
                j += 1
            yield ("string", bytes(out))
            i = j
        elif data[i:i + 2] in (b"<<", b">>"):
            yield ("delim", data[i:i + 2].decode())
            i += 2
        elif c == b"<":
            j = data.index(b">", i)
            yield ("string", bytes.fromhex(data[i + 1:j].decode()))
            i = j + 1
        elif c in b"[]":
            yield ("delim", c.decode())
            i += 1
        elif c == b"/":
            j = i + 1
            while j < n and data[j:j + 1] not in b" \t\r\n\f" and data[j:j + 1] not in delimiters:
                j += 1
            yield ("name", data[i + 1:j].decode("latin-1"))
            i = j
        else:
            j = i
            while j < n and data[j:j + 1] not in b" \t\r\n\f" and data[j:j + 1] not in delimiters:
                j += 1
            word = data[i:j].decode("latin-1")
            if re.fullmatch(r"[-+]?(\d+\.?\d*|\.\d+)", word):
                yield ("number", word)
            else:
                yield ("op", word)
            i = j


def marked(data, path, page):
    """The MCIDs of a page's content, in order, checking that everything
    drawn is marked."""
    stack, mcids, operands = [], [], []
    for kind, value in tokens(data):
        if kind != "op":
            operands.append((kind, value))
            continue
        if value in ("BDC", "BMC"):
            tag = next((v for k, v in operands if k == "name"), None)
            mcid = None
            for k in range(len(operands) - 1):
                if operands[k] == ("name", "MCID") and operands[k + 1][0] == "number":
                    mcid = int(operands[k + 1][1])
            if mcid is not None:
                check(all(m is None for _, m in stack) and tag != "Artifact",
                      f"{path} page {page}: MCID {mcid} inside another sequence {stack}")
                mcids.append(mcid)
            stack.append((tag, mcid))
        elif value == "EMC":
            check(stack, f"{path} page {page}: EMC without BDC")
            if stack:
                stack.pop()
        elif value in ("Tj", "TJ", "'", '"', "Do"):
            check(any(m is not None or t == "Artifact" for t, m in stack),
                  f"{path} page {page}: {value} outside the structure and artifacts")
        operands = []
    check(not stack, f"{path} page {page}: sequences left open {stack}")
    return mcids


def numbertree(objs, node, path, root=True):
    """The parent tree's entries, checking each node's limits."""
    entries = []
    node = resolve(objs, node)
    if "/Nums" in node:
        nums = node["/Nums"]
        keys = nums[0::2]
        check(keys == sorted(keys), f"{path}: parent tree keys out of order")
        entries += list(zip(keys, nums[1::2]))
    for kid in node.get("/Kids", []):
        entries += numbertree(objs, kid, path, False)
    check(("/Limits" in node) != root, f"{path}: parent tree /Limits on the root or missing")
    if "/Limits" in node and entries:
        check(node["/Limits"] == [entries[0][0], entries[-1][0]],
              f"{path}: limits {node['/Limits']} for keys {entries[0][0]}..{entries[-1][0]}")
    return entries


def structuretext(path):
    """Each P's text as pdfinfo -struct-text gives it, and every element's
    type in order."""
    out = subprocess.run(["pdfinfo", "-struct-text", path], capture_output=True,
                         check=False).stdout.decode()
    paragraphs, types = [], []
    for line in out.splitlines():
        text = line.strip()
        if text.startswith('"'):
            if paragraphs:
                paragraphs[-1] += text[1:-1]
        elif text:
            types.append(text.split()[0])
            if types[-1] == "P":
                paragraphs.append("")
    return paragraphs, types


def squeeze(text):
    return re.sub(r"\s+", "", text.replace("\u00ad", "").replace("\u2011", "-"))


def checkdocument(path, source, expect):
    """The rules above for one document; `expect` holds its language, title
    and, by input line, the /Lang its P should carry."""
    qcheck = subprocess.run(["qpdf", "--check", path], capture_output=True, check=False)
    check(qcheck.returncode == 0 and b"WARNING" not in qcheck.stdout + qcheck.stderr,
          f"{path}: qpdf --check: {qcheck.stdout.decode()}{qcheck.stderr.decode()}")
    objs = objects(path)
    trailer = objs["trailer"]["value"]
    catalog = resolve(objs, trailer["/Root"])
    info = resolve(objs, trailer["/Info"])
    check(catalog.get("/MarkInfo") == {"/Marked": True}, f"{path}: /MarkInfo {catalog}")
    check(pdftext(catalog.get("/Lang", "u:")) == expect["lang"],
          f"{path}: /Lang {catalog.get('/Lang')} not {expect['lang']}")
    check(catalog.get("/ViewerPreferences") == {"/DisplayDocTitle": True},
          f"{path}: /ViewerPreferences {catalog.get('/ViewerPreferences')}")
    check(pdftext(info.get("/Title", "u:")) == expect["title"],
          f"{path}: /Title {info.get('/Title')} not {expect['title']}")
    if not check("/StructTreeRoot" in catalog, f"{path}: no structure tree"):
        return
    root = resolve(objs, catalog["/StructTreeRoot"])
    check(root.get("/Type") == "/StructTreeRoot", f"{path}: structure tree root {root}")
    document_ref = root["/K"]
    document = resolve(objs, document_ref)
    check(document.get("/S") == "/Document" and document.get("/P") == catalog["/StructTreeRoot"],
          f"{path}: the root's element {document}")
    parents = dict(numbertree(objs, root["/ParentTree"], path))

    # Every page: its key, its tab order, its MCIDs mapped to their P.
    pages = resolve(objs, catalog["/Pages"])["/Kids"]
    keys = set()
    byparagraph = {}
    for number, page_ref in enumerate(pages, 1):
        page = resolve(objs, page_ref)
        check(page.get("/Tabs") == "/S", f"{path} page {number}: /Tabs {page.get('/Tabs')}")
        key = page.get("/StructParents")
        check(isinstance(key, int) and key not in keys,
              f"{path} page {number}: /StructParents {key}")
        keys.add(key)
        contents = page["/Contents"]
        data = b"".join(stream(objs, ref) for ref in
                        (contents if isinstance(contents, list) else [contents]))
        mcids = marked(data, path, number)
        check(mcids == list(range(len(mcids))),
              f"{path} page {number}: MCIDs {mcids[:10]} not 0, 1, 2 ...")
        array = resolve(objs, parents.get(key, "null"))
        check(isinstance(array, list) and len(array) == len(mcids),
              f"{path} page {number}: parent tree entry {array} for {len(mcids)} MCIDs")
        for mcid in mcids:
            if not isinstance(array, list) or mcid >= len(array):
                break
            paragraph = resolve(objs, array[mcid])
            kids = paragraph.get("/K", [])
            kids = kids if isinstance(kids, list) else [kids]
            found = any((kid == mcid and paragraph.get("/Pg") == page_ref) or
                        (isinstance(kid, dict) and kid.get("/MCID") == mcid and
                         kid.get("/Pg") == page_ref) for kid in kids)
            check(found, f"{path} page {number}: MCID {mcid} not in its P's /K {kids}")
            byparagraph.setdefault(array[mcid], []).append((page_ref, mcid))

    # Every P reached from the Document: its parent, its page, its content
    # all mapped back to it, its language.
    order = []

    def walk(ref, parent_ref):
        element = resolve(objs, ref)
        check(element.get("/P") == parent_ref, f"{path}: {ref} has /P {element.get('/P')}")
        if element.get("/S") == "/P":
            order.append(ref)
            check(element.get("/Pg") in pages, f"{path}: P {ref} has /Pg {element.get('/Pg')}")
            kids = element.get("/K", [])
            count = len(kids) if isinstance(kids, list) else 1
            check(len(byparagraph.get(ref, [])) == count,
                  f"{path}: P {ref} holds {count} pieces, the parent tree maps "
                  f"{len(byparagraph.get(ref, []))} to it")
            return
        kids = element.get("/K", [])
        for kid in kids if isinstance(kids, list) else [kids]:
            walk(kid, ref)

    walk(document_ref, catalog["/StructTreeRoot"])
    check(set(order) == set(byparagraph), f"{path}: P elements without content or unlisted")

    # Reading order and languages.
    lines = [line for line in open(source, encoding="utf-8").read().splitlines()
             if line.replace("\f", "").strip()]
    paragraphs, types = structuretext(path)
    check(set(types) <= {"Document", "NonStruct", "P"}, f"{path}: element types {set(types)}")
    check(len(paragraphs) == len(lines),
          f"{path}: {len(paragraphs)} paragraphs for {len(lines)} lines")
    expect["lines"] = len(lines)
    for k, (text, line) in enumerate(zip(paragraphs, lines)):
        if re.search("[\u0590-\u08ff]", line):
            same = sorted(squeeze(text)) == sorted(squeeze(line))
        else:
            same = squeeze(text) == squeeze(line.replace("\f", ""))
        if not check(same, f"{path}: P {k} reads {text[:80]!r}, line {line[:80]!r}"):
            break
    languages = expect.get("languages")
    if languages is not None:
        found = [pdftext(resolve(objs, ref).get("/Lang", "u:")) for ref in order]
        check(found == languages, f"{path}: P languages {found}, not {languages}")


def convert(program, options, source, path, env=None):
    done = subprocess.run([program, *options, "-o", path, "--", source], capture_output=True,
                          check=False, env={**os.environ, **(env or {})})
    check(done.returncode == 0, f"{path}: {done.stderr.decode()}")
    return done.returncode == 0


def main():
    program, folder, languages = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(folder, exist_ok=True)
    # Made here: one line wrapped over several pages of a small page; a
    # hundred and fifty pages; a line per script.
    wrapped = f"{folder}/wrapped.txt"
    with open(wrapped, "w", encoding="utf-8") as out:
        out.write("Before.\n" + " ".join(f"word{k}" for k in range(900)) + "\nAfter.\n\n")
    many = f"{folder}/many-pages.txt"
    with open(many, "w", encoding="utf-8") as out:
        for k in range(150):
            out.write(f"Page {k} text\f\n" if k % 3 == 0 else f"Line {k}\n")
            out.write("\n")
    scripts = f"{folder}/scripts.txt"
    with open(scripts, "w", encoding="utf-8") as out:
        out.write("An English line\n"
                  "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645\n"
                  "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd\n"
                  "\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1 world\n"
                  "\u65e5\u672c\u8a9e\u306e\u6587\u7ae0\u3067\u3059\n"
                  "\u4e2d\u6587\u53e5\u5b50\n"
                  "\ud55c\uad6d\uc5b4 \ubb38\uc7a5\n"
                  "\u0e20\u0e32\u0e29\u0e32\u0e44\u0e17\u0e22\n"
                  "\u0540\u0561\u0575\u0565\u0580\u0565\u0576 \u10e5\u10d0\u10e0\u10d7\u10e3\u10da\u10d8\n"
                  "\u0939\u093f\u0928\u094d\u0926\u0940 \u092a\u093e\u0920\n"
                  "\u06a9\u062a\u0627\u0628 \u067e\u0627\u0631\u0633\u06cc\n"
                  "\u041f\u0440\u0438\u0432\u0435\u0442 \u043c\u0438\u0440\n")
    # By line: Armenian and Georgian tie, so neither is sure; Han alone may
    # be Chinese or Japanese; Devanagari, Persian, Cyrillic are not sure.
    script_languages = ["", "ar", "he", "el", "ja", "", "ko", "th", "", "", "", ""]
    furniture = ["--header", "--line-numbers", "--page-count"]
    runs = []
    for name in ("english", "arabic", "chinese", "hindi", "hebrew"):
        source = (f"{os.path.dirname(os.path.abspath(__file__))}/english.txt"
                  if name == "english" else f"{languages}/{name}.txt")
        runs.append((name, source, ["--tagged"], {"LC_ALL": "de_DE.UTF-8"}, "de-DE"))
        runs.append((name + "-furniture", source, ["--tagged", *furniture, "--lang", "es-419"],
                     {}, "es-419"))
    runs.append(("english-pdfa", runs[0][1], ["--pdfa", *furniture], {"LC_ALL": "C"}, "en"))
    runs.append(("wrapped", wrapped, ["--tagged", "--page", "3x3", *furniture],
                 {"LC_ALL": "", "LC_MESSAGES": "", "LANG": "fr_CA.UTF-8"}, "fr-CA"))
    runs.append(("many-pages", many, ["--tagged", "--page", "3x3", "--columns", "2"],
                 {"LC_ALL": "sr_RS@latin"}, "sr-Latn-RS"))
    runs.append(("scripts", scripts, ["--tagged", "--lang", "en-GB"], {}, "en-GB"))
    made = {}
    for name, source, options, env, lang in runs:
        path = f"{folder}/{name}.pdf"
        if not convert(program, options, source, path, env):
            continue
        expect = {"lang": lang, "title": os.path.basename(source)}
        if name == "scripts":
            expect["languages"] = script_languages
        checkdocument(path, source, expect)
        made[path] = expect.get("lines", 0)
        # The text copies as without the structure.
        plain = path[:-4] + "-plain.pdf"
        untagged = [option for option in options if option not in ("--tagged", "--pdfa")]
        if convert(program, untagged, source, plain):
            copied = [subprocess.run(["pdftotext", "-enc", "UTF-8", doc, "-"],
                                     capture_output=True, check=False).stdout
                      for doc in (path, plain)]
            check(copied[0] == copied[1], f"{path}: pdftotext copies otherwise than untagged")
            raw = open(plain, "rb").read()
            check(b"/StructTreeRoot" not in raw and b"/MarkInfo" not in raw and
                  b"BDC" not in raw.replace(b"/Span", b""),
                  f"{plain}: structure without --tagged")
    # pdf.js: no warning, and the paragraphs in its structure tree.
    here = os.path.dirname(os.path.abspath(__file__))
    done = subprocess.run(["node", f"{here}/pdfjs_structure.mjs", *made], capture_output=True,
                          check=False)
    check(done.returncode == 0, f"pdf.js: {done.stderr.decode()} (`npm ci` in tests/readers)")
    current, found = None, {}
    for record in done.stdout.decode().splitlines():
        if record.startswith("FILE "):
            current = record[5:]
            found[current] = 0
        elif record.startswith("WARNING "):
            check(False, f"{current}: pdf.js: {record[8:]}")
        elif record.startswith("PAGE "):
            found[current] += int(record.split()[2])
    for path, lines in made.items():
        check(found.get(path, 0) >= lines > 0,
              f"{path}: pdf.js finds {found.get(path)} paragraphs for {lines} lines")
    # A title given is kept.
    path = f"{folder}/titled.pdf"
    if convert(program, ["--tagged", "--title", "Minutes"], wrapped, path):
        info = resolve(objects(path), objects(path)["trailer"]["value"]["/Info"])
        check(pdftext(info["/Title"]) == "Minutes", f"{path}: title {info['/Title']}")
    # Tags that are not BCP 47 are refused before anything is written.
    for tag, good in (("en_US", False), ("e", False), ("english-x", False), ("de--CH", False),
                      ("zh-Hant-TW", True), ("sl-rozaj-biske", True), ("x-klingon", True),
                      ("en-a-bbb-x-a-ccc", True), ("en-a", False)):
        path = f"{folder}/lang-{tag}.pdf"
        done = subprocess.run([program, "--tagged", "--lang", tag, "-o", path, "--", wrapped],
                              capture_output=True, check=False)
        check((done.returncode == 0) == good and (done.returncode == 2) != good,
              f"--lang {tag}: status {done.returncode} {done.stderr.decode()}")
    for failure in FAILURES:
        print("FAIL:", failure)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
