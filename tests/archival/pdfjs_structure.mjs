// Reads tagged PDFs with pdf.js (installed in tests/readers by `npm ci`)
// with its warnings on, and prints for each file its warnings and the
// paragraphs its structure tree gives on each page:
//   FILE <path>
//   WARNING <message>
//   PAGE <number> <paragraphs> <marked-content items in the text>
// Usage: node pdfjs_structure.mjs FILE...
import { getDocument, VerbosityLevel } from "../readers/node_modules/pdfjs-dist/legacy/build/pdf.mjs";
import { readFile } from "node:fs/promises";
import { fileURLToPath } from "node:url";

// The standard fonts' data, which pdf.js asks for to draw them.
const standardFontDataUrl = fileURLToPath(
  new URL("../readers/node_modules/pdfjs-dist/standard_fonts/", import.meta.url),
);

const out = [];
const warnings = [];
const log = console.log;
console.log = (...args) => warnings.push(args.join(" "));
console.warn = console.log;

const count = (node, role) =>
  (node.role === role ? 1 : 0) + (node.children ?? []).reduce((n, c) => n + count(c, role), 0);

for (const path of process.argv.slice(2)) {
  out.push(`FILE ${path}`);
  warnings.length = 0;
  try {
    const data = new Uint8Array(await readFile(path));
    const doc = await getDocument({
      data,
      standardFontDataUrl,
      verbosity: VerbosityLevel.WARNINGS,
      isEvalSupported: false,
    })
      .promise;
    for (let n = 1; n <= doc.numPages; ++n) {
      const page = await doc.getPage(n);
      const tree = await page.getStructTree();
      const content = await page.getTextContent({ includeMarkedContent: true });
      const marks = content.items.filter((i) => i.type === "beginMarkedContentProps").length;
      out.push(`PAGE ${n} ${tree ? count(tree, "P") : 0} ${marks}`);
      page.cleanup();
    }
    await doc.destroy();
  } catch (error) {
    warnings.push(`ERROR ${String(error?.message ?? error)}`);
  }
  for (const w of warnings) out.push(`WARNING ${w.replace(/\s+/g, " ")}`);
}
log(out.join("\n"));
