/*
 * Collects PDF text in one queue in s.sink and adds its length to s.sink.bytecount at the same
 * time, so the count includes bytes that are still waiting. The put functions end in afterqueue(),
 * which passes a long or forced queue to writeblock(); that opens the path on first use if no
 * descriptor is set yet. After a failure the queue is still emptied, but unwritten. closesink()
 * does not write the queue, so the last put before it has to force a flush.
 */
#include "output/output_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

void writefailed(PdfWriterState& s, int errnum) {
  if (errnum == ENXIO) {
    fail(s, "Cannot write '" + s.sink.outfile + "': it is a pipe with no reader.");
  } else {
    fail(s, "Cannot write '" + s.sink.outfile + "': " + systemreason(errnum));
  }
}

// Writes the queue to the output, opening it with the first block.
void writeblock(PdfWriterState& s) {
  if (s.failed) return;
  if (s.sink.outfd < 0) {
    // Non-blocking only for the open itself, so that a FIFO without a reader
    // gives an error instead of hanging.
    int fd =
        open(s.sink.outfile.c_str(), s.sink.openflags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) {
      writefailed(s, errno);
      return;
    }
    // Back to blocking mode: otherwise a full pipe would make write() fail with EAGAIN, which the
    // loop below reports as an error.
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    s.sink.outfd = fd;
    s.sink.ownsoutfd = true;
  }
  const char* data = s.sink.outbuffer.data();
  size_t left = s.sink.outbuffer.size();
  while (left > 0) {
    ssize_t written = write(s.sink.outfd, data, left);
    if (written < 0) {
      if (errno == EINTR && !interrupted(s)) continue;
      if (errno == EINTR) {
        fail(s, "Interrupted.");
        return;
      }
      writefailed(s, errno);
      return;
    }
    // write() may take less than it was offered: with 32010 bytes left and 4096 taken, the loop
    // goes on with 27914.
    data += written;
    left -= static_cast<size_t>(written);
  }
}

void afterqueue(PdfWriterState& s, bool forceflush) {
  if (s.sink.outbuffer.size() > 32000 || forceflush) {
    writeblock(s);
    s.sink.outbuffer.clear();
  }
}

}  // namespace

void putline(PdfWriterState& s, std::string_view linetext, bool forceflush) {
  s.sink.bytecount += static_cast<int64_t>(linetext.size()) + 1;
  s.sink.outbuffer.append(linetext);
  s.sink.outbuffer += '\r';
  afterqueue(s, forceflush);
}

void putparts(PdfWriterState& s, std::initializer_list<std::string_view> parts, bool forceflush) {
  int64_t length = 1;
  for (std::string_view part : parts) {
    s.sink.outbuffer.append(part);
    length += static_cast<int64_t>(part.size());
  }
  s.sink.outbuffer += '\r';
  s.sink.bytecount += length;
  afterqueue(s, forceflush);
}

void putbytes(PdfWriterState& s, std::string_view bytes) {
  s.sink.bytecount += static_cast<int64_t>(bytes.size());
  s.sink.outbuffer.append(bytes);
  afterqueue(s, false);
}

bool closesink(PdfWriterState& s) {
  if (s.sink.outfd < 0 || !s.sink.ownsoutfd) return true;
  int fd = s.sink.outfd;
  // Forgotten before the close, so a second call returns true and cannot close a reused number.
  s.sink.outfd = -1;
  s.sink.ownsoutfd = false;
  if (close(fd) != 0 && errno != EINTR) {
    if (!s.failed) writefailed(s, errno);
    return false;
  }
  return true;
}
