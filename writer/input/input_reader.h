// Reading the input: the text file's bytes, in blocks of any size, to lines
// of Windows-1252 text. The first stage of a conversion; the entry
// (conversion_state.cpp) hands the lines on to the text flow
// (layout/text_flow.h).
//
// A UTF-8 byte-order mark at the start is dropped; a UTF-16 one (either byte
// order) makes the text read as UTF-16. Lines end at CR, LF or CR LF, also
// when the pair is split between two blocks. UTF-8 lines become Windows-1252
// where it has all their characters and stay UTF-8 otherwise; other lines
// pass byte for byte. Text in another encoding, named or detected, is
// decoded into UTF-8 first (input/text_decoder.h).
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>

#include "core/character_sets.h"
#include "core/pdf_writer_state.h"
#include "input/text_decoder.h"

// `foreign` is text decoded by `TextDecoder`.
enum class InputEncoding { unknown, bytes, utf16le, utf16be, foreign };

struct InputReader {
  // Gets each line without its end mark, in Windows-1252 or, when it holds
  // characters Windows-1252 lacks, in UTF-8; it may change the line in
  // place. Returns false to stop the reading.
  std::function<bool(std::string& line, LineCharacters characters)> online;

  // The encoding asked for: empty for UTF-8, UTF-16 with a byte-order
  // mark or Windows-1252 as they come; kDetectEncoding to detect it; or
  // a name iconv knows. A byte-order mark takes precedence.
  std::string wanted;
  InputEncoding encoding = InputEncoding::unknown;
  TextDecoder decoder;
  // What a detection found, to be said once ("WINDOWS-1251"); why the
  // reading had to stop before its first line, when it did.
  std::string notice;
  std::string failure;
  std::string start;  // the first bytes, while they may be a byte-order mark
  Utf16Decoder utf16;
  std::string decoded;  // a block of UTF-16 text as UTF-8
  std::string line;     // the line being read, also across blocks
  // Set while the line being read grows: memory running out then is the
  // line's own (std::bad_alloc leaves it set).
  bool growing = false;
  bool aftercr = false;  // the last block ended with a CR
  bool stopped = false;
  Windows1252Converter converter;
};

// Takes the next block of the input's bytes.
void feedinput(InputReader& r, std::string_view bytes);
// The input has ended: hands on what is still waiting.
void finishinput(InputReader& r);

// Checks the input (standard input with s.input.fromstdin) and opens it: a
// regular file that exists and may be read. Returns its descriptor and fills
// `info`, or -1 after reporting.
int openinput(PdfWriterState& s, const std::string& filename, struct stat& info);

// Reads `infd` to its end in blocks of s.input.blocksize, feeding `r`.
// Returns false after reporting a failure: an interruption, a read error or
// an input without a byte. Memory running out is the caller's to report
// (std::bad_alloc, with r.growing set when the line being read could not
// grow).
bool readinput(PdfWriterState& s, int infd, InputReader& r);
