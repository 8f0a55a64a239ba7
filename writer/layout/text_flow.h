// The text flow: lines to pages. Each line read from the input has its tabs
// expanded, its parentheses and backslashes escaped and its spaces trimmed,
// is cut into pieces that fit a text line, and fills the pages; a page ends
// when its lines are used up or a line holds a form feed. The second stage of
// a conversion, between the input reader and the PDF objects.
#pragma once

#include <string>
#include <string_view>

#include "core/pdf_writer_state.h"

// Reads the input from `infd`, lays it out into pages from the first to the
// last, and warns once about characters that became "?". Used by
// ConvertToPDF; tests call it with small metrics.
void puttext(PdfWriterState& s, int infd);

// Every occurrence of TextToReplace in Text replaced by NewText, searching on
// after each inserted text. An empty TextToReplace leaves Text unchanged.
std::string ReplaceText(std::string Text, std::string_view TextToReplace, std::string_view NewText);
