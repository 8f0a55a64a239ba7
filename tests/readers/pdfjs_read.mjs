// Reads PDFs with pdf.js and prints, for each, its document information and
// the text of every page grouped by baseline, one record a line:
//   FILE <path>
//   ERROR <message>                  (the document could not be read)
//   INFO <key> <UTF-8 value in hex>
//   OUTLINE <page number> <UTF-8 title in hex>
//        (each bookmark, in order, and the page it opens)
//   PAGE <number>
//   LINE <x> <y> <right> <UTF-8 text in hex>
//        (items on one baseline, left to right; <right> is where the last
//        one ends)
//   LINK <x0> <y0> <x1> <y1> <address in hex>
//        (each link annotation of the page that opens an address)
// Usage: node pdfjs_read.mjs FILE...
import { getDocument, VerbosityLevel } from "pdfjs-dist/legacy/build/pdf.mjs";
import { readFile } from "node:fs/promises";

const hex = (text) => Buffer.from(text, "utf8").toString("hex");
const out = [];

for (const path of process.argv.slice(2)) {
  out.push(`FILE ${path}`);
  try {
    const data = new Uint8Array(await readFile(path));
    const doc = await getDocument({ data, verbosity: VerbosityLevel.ERRORS, isEvalSupported: false })
      .promise;
    const { info } = await doc.getMetadata();
    for (const key of ["Title", "Author", "Subject", "Keywords", "Creator", "Producer"]) {
      out.push(`INFO ${key} ${hex(info[key] ?? "")}`);
    }
    for (const item of (await doc.getOutline()) ?? []) {
      const dest = typeof item.dest === "string" ? await doc.getDestination(item.dest) : item.dest;
      const page = Array.isArray(dest) ? (await doc.getPageIndex(dest[0])) + 1 : 0;
      out.push(`OUTLINE ${page} ${hex(item.title)}`);
    }
    for (let n = 1; n <= doc.numPages; ++n) {
      const page = await doc.getPage(n);
      const content = await page.getTextContent({ disableNormalization: true });
      out.push(`PAGE ${n}`);
      const lines = new Map();
      for (const item of content.items) {
        if (!("str" in item)) continue;
        const x = item.transform[4];
        const y = Math.round(item.transform[5] * 1000) / 1000;
        if (!lines.has(y)) lines.set(y, []);
        lines.get(y).push({ x, right: x + item.width, str: item.str });
      }
      for (const [y, items] of lines) {
        items.sort((a, b) => a.x - b.x);
        const right = Math.max(...items.map((i) => i.right));
        out.push(`LINE ${items[0].x} ${y} ${right} ${hex(items.map((i) => i.str).join(""))}`);
      }
      for (const annotation of await page.getAnnotations()) {
        if (annotation.subtype !== "Link" || !annotation.url) continue;
        const [x0, y0, x1, y1] = annotation.rect;
        out.push(`LINK ${x0} ${y0} ${x1} ${y1} ${hex(annotation.url)}`);
      }
      page.cleanup();
    }
    await doc.destroy();
  } catch (error) {
    out.push(`ERROR ${String(error?.message ?? error).replace(/\s+/g, " ")}`);
  }
}
process.stdout.write(out.join("\n") + "\n");
