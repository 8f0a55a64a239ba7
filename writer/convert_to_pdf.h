// The writer's entry point: one text file in, one PDF 1.2 file out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pdf_writer_state.h"

// Converts the text file `filename` into the PDF `outputfile`. Paths are in
// the file system's own encoding; the five texts are UTF-8. Failures and
// warnings go to s.reporter. Returns true when the document was completed.
// After a failure no later stage runs, an output file this call created is
// removed, and a file that was there before is only touched once every check
// has passed.
bool ConvertToPDF(PdfWriterState& s, const std::string& filename, const std::string& outputfile,
                  const std::string& TextAuthor, const std::string& TextCreator,
                  const std::string& TextKeywords, const std::string& TextSubject,
                  const std::string& TextTitle, const std::string& FontName, int16_t FontSize,
                  int16_t Rotation, float pwidth, float pheight);

// True when `filename` names a regular file (after following links) that
// holds at least one byte. Never fails.
bool FileExists(const std::string& filename);

// True when `path` names a folder (after following links).
bool FolderExists(const std::string& path);

// Every occurrence of TextToReplace in Text replaced by NewText, searching on
// after each inserted text. An empty TextToReplace leaves Text unchanged.
std::string ReplaceText(std::string Text, std::string_view TextToReplace, std::string_view NewText);

// The text flow: reads the input from `infd` line by line and lays it out
// into pages. Used by ConvertToPDF; exposed for tests that set small metrics.
void puttext(PdfWriterState& s, int infd);
