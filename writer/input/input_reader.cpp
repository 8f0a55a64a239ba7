#include "input/input_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Hands on the line read so far.
void endline(InputReader& r) {
  const LineCharacters characters = towindows1252(r.converter, r.line);
  if (r.converter.problem != 0) {
    r.stopped = true;
    return;
  }
  if (!r.online(r.line, characters)) r.stopped = true;
  r.line.clear();
}

// Adds `count` bytes of `data` from `from` on to the line being read.
void growline(InputReader& r, std::string_view data, size_t from, size_t count) {
  r.growing = true;
  r.line.append(data, from, count);
  r.growing = false;
}

// Cuts text into lines at CR, LF and CR LF.
void splitlines(InputReader& r, std::string_view data) {
  // A CR at the end of the last text still waits for its LF: UTF-16 text
  // split inside a character gives no text at all.
  if (data.empty()) return;
  if (r.aftercr && !data.empty() && data.front() == '\n') data.remove_prefix(1);
  r.aftercr = false;
  size_t begin = 0;
  const char* const base = data.data();
  const char* const end = base + data.size();
  // The next CR and LF at or after `begin`; not found is `end`, so a search
  // never runs over the same bytes twice.
  const auto find = [&](char c) {
    const void* found = std::memchr(base + begin, c, data.size() - begin);
    return found != nullptr ? static_cast<const char*>(found) : end;
  };
  const char* nextcr = find('\r');
  const char* nextlf = find('\n');
  while ((nextcr != end || nextlf != end) && !r.stopped) {
    const char* mark = std::min(nextcr, nextlf);
    const auto i = static_cast<size_t>(mark - base);
    growline(r, data, begin, i - begin);
    endline(r);
    begin = i + 1;
    if (*mark == '\r') {
      if (begin == data.size()) {
        r.aftercr = true;
      } else if (base[begin] == '\n') {
        ++begin;  // CR LF is one line end
      }
    }
    if (nextcr < base + begin) nextcr = find('\r');
    if (nextlf < base + begin) nextlf = find('\n');
  }
  if (!r.stopped) growline(r, data, begin, std::string_view::npos);
}

// Opens the decoder for the encoding asked for, or detected from r.start,
// unless that is what the input is read as without one.
void choosedecoder(InputReader& r) {
  std::string name = r.wanted;
  if (name == kDetectEncoding) {
    if (!guessencoding(std::string_view(r.start).substr(0, kDetectionSample), name, r.failure)) {
      r.stopped = true;
      return;
    }
    r.notice = name.empty() ? "UTF-8 or Windows-1252 (no other encoding detected)" : name;
  }
  // Western text detected is read as without the option: Windows-1252
  // holds all of ISO-8859-1's characters.
  if (name.empty() || isutf8name(name) || name == "ASCII" ||
      (r.wanted == kDetectEncoding && (name == "WINDOWS-1252" || name == "ISO-8859-1"))) {
    return;
  }
  if (!opendecoder(r.decoder, name, 0)) {
    r.failure = "Cannot decode text in '" + name + "'.";
    r.stopped = true;
    return;
  }
  r.encoding = InputEncoding::foreign;
}

// Decides the encoding from the first bytes and drops the byte-order mark.
// Returns false while r.start could still be the beginning of a mark, or is
// too short a sample for the detector.
bool detectencoding(InputReader& r, bool atend) {
  const std::string& start = r.start;
  const auto begins = [&](std::string_view mark) {
    return start.compare(0, mark.size(), mark) == 0;
  };
  const auto prefixof = [&](std::string_view mark) {
    return start.size() < mark.size() && mark.substr(0, start.size()) == start;
  };
  if (!atend && (prefixof("\xEF\xBB\xBF") || prefixof("\xFF\xFE") || prefixof("\xFE\xFF"))) {
    return false;
  }
  const bool mark = begins("\xEF\xBB\xBF") || begins("\xFF\xFE") || begins("\xFE\xFF");
  if (!mark && r.wanted == kDetectEncoding && !atend && start.size() < kDetectionSample) {
    return false;
  }
  r.encoding = InputEncoding::bytes;
  if (mark && r.wanted == kDetectEncoding) {
    r.notice = begins("\xEF\xBB\xBF") ? "UTF-8 (byte-order mark)" : "UTF-16 (byte-order mark)";
  }
  if (!mark && !r.wanted.empty()) choosedecoder(r);
  if (begins("\xEF\xBB\xBF")) {
    r.start.erase(0, 3);
  } else if (begins("\xFF\xFE")) {
    r.encoding = InputEncoding::utf16le;
    r.start.erase(0, 2);
  } else if (begins("\xFE\xFF")) {
    r.encoding = InputEncoding::utf16be;
    r.start.erase(0, 2);
  }
  r.utf16.bigendian = r.encoding == InputEncoding::utf16be;
  return true;
}

bool isutf16(const InputReader& r) {
  return r.encoding == InputEncoding::utf16le || r.encoding == InputEncoding::utf16be;
}

// Passes decoded text on to the line splitter.
void splittext(InputReader& r, std::string_view data) {
  if (isutf16(r)) {
    r.decoded.clear();
    decodeutf16(r.utf16, data, r.decoded);
    data = r.decoded;
  } else if (r.encoding == InputEncoding::foreign) {
    r.decoded.clear();
    decodetext(r.decoder, data, r.decoded);
    data = r.decoded;
  }
  splitlines(r, data);
}

// Says which encoding a detection chose, or why the reading stopped.
void tellencoding(PdfWriterState& s, InputReader& r) {
  if (!r.failure.empty()) {
    fail(s, r.failure);
    r.failure.clear();
  }
  if (!r.notice.empty()) {
    warn(s, "'" + s.input.infile + "' read as " + r.notice + ".");
    r.notice.clear();
  }
}

}  // namespace

void feedinput(InputReader& r, std::string_view bytes) {
  if (r.stopped) return;
  if (r.encoding == InputEncoding::unknown) {
    r.start.append(bytes);
    if (!detectencoding(r, false)) return;
    bytes = r.start;
  }
  splittext(r, bytes);
  r.start.clear();
}

void finishinput(InputReader& r) {
  if (r.stopped) return;
  if (r.encoding == InputEncoding::unknown) {
    // Too short for a byte-order mark: the bytes are text.
    detectencoding(r, true);
    splittext(r, r.start);
  }
  if (isutf16(r)) {
    r.decoded.clear();
    finishutf16(r.utf16, r.decoded);
    splitlines(r, r.decoded);
  }
  if (r.encoding == InputEncoding::foreign) {
    r.decoded.clear();
    finishdecoder(r.decoder, r.decoded);
    splitlines(r, r.decoded);
  }
  // The last line may lack an end mark.
  if (!r.stopped && !r.line.empty()) endline(r);
}

int openinput(PdfWriterState& s, const std::string& filename, struct stat& info) {
  info = {};
  if (s.input.fromstdin) {
    if (fstat(STDIN_FILENO, &info) != 0) info = {};
    return STDIN_FILENO;
  }
  if (stat(filename.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      fail(s, "File '" + filename + "' does not exist.");
    } else {
      fail(s, "Cannot read '" + filename + "': " + systemreason(errno));
    }
    return -1;
  }
  if (S_ISDIR(info.st_mode)) {
    fail(s, "'" + filename + "' is a folder.");
    return -1;
  }
  if (!S_ISREG(info.st_mode)) {
    fail(s, "'" + filename + "' is not a regular file; for a stream use - and standard input.");
    return -1;
  }
  // A file of no bytes is reported once reading finds nothing in it: some
  // files (those of /proc) give text although their size is 0.
  const int fd = open(filename.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 || fstat(fd, &info) != 0) {
    fail(s, "Cannot read '" + filename + "': " + systemreason(errno));
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

bool readinput(PdfWriterState& s, int infd, InputReader& r) {
  int64_t total = 0;
  std::string block(std::max<size_t>(s.input.blocksize, 1), '\0');
  while (!s.failed) {
    if (interrupted(s)) {
      fail(s, "Interrupted.");
      break;
    }
    const ssize_t got = read(infd, block.data(), block.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      fail(s, "Cannot read '" + s.input.infile + "': " + systemreason(errno));
      break;
    }
    if (got == 0) break;
    total += got;
    feedinput(r, std::string_view(block.data(), static_cast<size_t>(got)));
    tellencoding(s, r);
    if (r.converter.problem != 0) fail(s, convertermessage(r.converter.problem));
  }
  if (!s.failed && total == 0) {
    fail(s, s.input.fromstdin ? std::string("Standard input is empty.")
                              : "File '" + s.input.infile + "' is empty.");
  }
  if (!s.failed) finishinput(r);
  if (!s.failed) tellencoding(s, r);
  if (!s.failed && r.converter.problem != 0) fail(s, convertermessage(r.converter.problem));
  if (!s.failed) {
    const std::string invalid = invalidbytesmessage(r.decoder, s.input.infile);
    if (!invalid.empty()) warn(s, invalid);
  }
  return !s.failed;
}
