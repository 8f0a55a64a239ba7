// The inputs of one call converted several at a time, each on a thread of
// its own, with what each says printed as one block in the inputs' order:
// standard error reads as it would after a run of one input at a time.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "reporter.h"

// One conversion's messages, kept until they can be printed in turn.
class BlockReporter : public Reporter {
 public:
  void failure(const std::string& message) override;
  void warning(const std::string& message) override;
  // A line for the log (the --verbose lines, with their end of line), in its
  // place among the messages.
  void note(const std::string& line);
  // Passes the messages on in the order they came, the notes to `log`
  // (none for nullptr).
  void replay(Reporter& reporter, std::FILE* log) const;

 private:
  enum class Kind { failure, warning, note };
  std::vector<std::pair<Kind, std::string>> messages_;
};

// How one input of a batch ended. A conversion that failed with the signal
// flag set was stopped by the signal.
enum class InputEnd { completed, failed, interrupted, notstarted };

// Which earlier inputs each input waits for before it starts: those in
// `after`, and with `afterall` every earlier one. An input that may write
// what an earlier one writes starts once that one has ended, so that it
// finds the file as it would after a run of one input at a time.
struct BatchOrder {
  std::vector<std::vector<size_t>> after;
  std::vector<bool> afterall;
};

// Converts one input; its messages go to `messages`.
using BatchInput = std::function<InputEnd(size_t index, BlockReporter& messages)>;

// Runs `convert` for the inputs 0 to count - 1 on `workers` threads (no
// more than there are inputs), each taking the next input not yet taken.
// An input starts once those it waits for have ended, and not at all after
// SIGINT, SIGTERM or SIGHUP (gInterruptSignal); the signal is passed on to
// every thread, so that a conversion waiting in a system call (opening a
// FIFO that no one reads) notices it at once. Each input's messages are
// replayed to `reporter` and `log` on the calling thread once it and every
// input before it have ended. Returns how each input ended. The caller
// holds a DeferredInterrupts. Where no thread can be started, the inputs
// are converted one at a time on the calling thread.
std::vector<InputEnd> RunBatch(size_t count, unsigned workers, const BatchOrder& order,
                               const BatchInput& convert, Reporter& reporter, std::FILE* log);
