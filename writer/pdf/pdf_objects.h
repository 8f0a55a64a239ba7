// The PDF objects and their numbers: where each object begins is recorded
// as it is opened, for the cross-reference table at the document's end.
#pragma once

#include <cstdint>

#include "core/pdf_writer_state.h"

// The fixed objects, in the order of their numbers. The file holds them in
// another order: 1, 4, 5, 6, the pages, then 2 and 3.
inline constexpr int64_t kInfoObj = 1;       // document information
inline constexpr int64_t kCatalogObj = 2;    // catalog, written after the pages
inline constexpr int64_t kPagesObj = 3;      // page tree root, written after the catalog
inline constexpr int64_t kFontObj = 4;       // the standard font /F1
inline constexpr int64_t kEncodingObj = 5;   // its encoding
inline constexpr int64_t kResourcesObj = 6;  // the resources every page shares
inline constexpr int64_t kFixedObjects = 6;

// Records where object k begins and queues its first line. Fails when the
// offset no longer fits a cross-reference entry.
bool openobject(PdfWriterState& s, int64_t k);
