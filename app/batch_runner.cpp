#include "batch_runner.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <system_error>
#include <thread>

#include "interruptible_conversion.h"

void BlockReporter::failure(const std::string& message) {
  messages_.emplace_back(Kind::failure, message);
}

void BlockReporter::warning(const std::string& message) {
  messages_.emplace_back(Kind::warning, message);
}

void BlockReporter::note(const std::string& line) { messages_.emplace_back(Kind::note, line); }

void BlockReporter::replay(Reporter& reporter, std::FILE* log) const {
  for (const auto& [kind, text] : messages_) {
    switch (kind) {
      case Kind::failure: reporter.failure(text); break;
      case Kind::warning: reporter.warning(text); break;
      case Kind::note:
        if (log != nullptr) {
          std::fputs(text.c_str(), log);
          std::fflush(log);
        }
        break;
    }
  }
}

namespace {

// What the threads of one batch share.
struct Batch {
  Batch(size_t inputs, const BatchOrder& inputorder, const BatchInput& converter)
      : count(inputs),
        order(inputorder),
        convert(converter),
        ended(inputs, 0),
        ends(inputs),
        blocks(inputs) {}

  const size_t count;
  const BatchOrder& order;
  const BatchInput& convert;
  // The next input no thread has taken.
  std::atomic<size_t> next{0};
  // Writes a byte for each input that ends; the calling thread waits on it.
  int wake = -1;

  // The rest under `mutex`, `changed` told of each change. A block is
  // written by its input's thread only, and read once its input has ended.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<char> ended;
  size_t endedbefore = 0;  // every input below this one has ended
  std::vector<InputEnd> ends;
  std::vector<BlockReporter> blocks;
  bool closing = false;
};

bool maystart(const Batch& batch, size_t index) {
  if (batch.order.afterall.at(index) && batch.endedbefore < index) return false;
  return std::all_of(batch.order.after.at(index).begin(), batch.order.after.at(index).end(),
                     [&](size_t before) { return batch.ended.at(before) != 0; });
}

InputEnd runinput(Batch& batch, size_t index) {
  // No input starts after a signal.
  if (gInterruptSignal != 0) return InputEnd::notstarted;
  return batch.convert(index, batch.blocks[index]);
}

void endinput(Batch& batch, size_t index, InputEnd end) {
  {
    const std::lock_guard<std::mutex> lock(batch.mutex);
    batch.ends[index] = end;
    batch.ended[index] = 1;
    while (batch.endedbefore < batch.count && batch.ended[batch.endedbefore] != 0) {
      ++batch.endedbefore;
    }
  }
  batch.changed.notify_all();
  if (batch.wake >= 0) {
    const char byte = 'e';
    // A full pipe already holds a byte that wakes its reader.
    [[maybe_unused]] const ssize_t written = write(batch.wake, &byte, 1);
  }
}

// Room for the crash handler (InstallCrashHandlers) on a thread whose own
// stack has run out, as the first thread has; one there already (a
// sanitizer's) is kept.
class CrashStack {
 public:
  CrashStack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
    room_.resize(size_t{1} << 16);
    stack_t crash{};
    crash.ss_sp = room_.data();
    crash.ss_size = room_.size();
    set_ = sigaltstack(&crash, nullptr) == 0;
  }
  ~CrashStack() {
    if (!set_) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
  }
  CrashStack(const CrashStack&) = delete;
  CrashStack& operator=(const CrashStack&) = delete;

 private:
  std::vector<char> room_;
  bool set_ = false;
};

void work(Batch& batch) {
  const CrashStack crashstack;
  for (;;) {
    const size_t index = batch.next.fetch_add(1);
    if (index >= batch.count) break;
    {
      // What it waits for was taken before it, so is running or has ended.
      std::unique_lock<std::mutex> lock(batch.mutex);
      batch.changed.wait(lock, [&] { return maystart(batch, index); });
    }
    endinput(batch, index, runinput(batch, index));
  }
  // The thread stays until the batch ends, so that a signal can be passed
  // on to it until then.
  std::unique_lock<std::mutex> lock(batch.mutex);
  batch.changed.wait(lock, [&] { return batch.closing; });
}

}  // namespace

std::vector<InputEnd> RunBatch(size_t count, unsigned workers, const BatchOrder& order,
                               const BatchInput& convert, Reporter& reporter, std::FILE* log) {
  Batch batch(count, order, convert);
  const WakePipe wake = InterruptWakePipe();
  char bytes[64];
  std::vector<std::thread> threads;
  if (count > 1 && workers > 1 && wake.readend >= 0) {
    // What earlier signals and batches left in it.
    while (read(wake.readend, bytes, sizeof bytes) > 0) {
    }
    batch.wake = wake.writeend;
    const size_t wanted = std::min<size_t>(workers, count);
    for (size_t i = 0; i < wanted; ++i) {
      try {
        threads.emplace_back(work, std::ref(batch));
      } catch (const std::system_error&) {
        break;  // too many threads: the ones there are do the work
      }
    }
  }
  if (threads.empty()) {
    // One at a time, on this thread.
    for (size_t index = 0; index < count; ++index) {
      const InputEnd end = runinput(batch, index);
      batch.ends[index] = end;
      batch.blocks[index].replay(reporter, log);
    }
  } else {
    size_t printed = 0;
    // Each signal is passed on to every thread, as a run on one thread gets
    // each: a conversion waiting in a system call notices it at once.
    bool passon = gInterruptSignal != 0;
    std::unique_lock<std::mutex> lock(batch.mutex);
    for (;;) {
      while (printed < batch.endedbefore) {
        const BlockReporter& block = batch.blocks[printed];
        lock.unlock();
        block.replay(reporter, log);
        lock.lock();
        ++printed;
      }
      if (printed == count) break;
      const int signal = gInterruptSignal;
      if (passon && signal != 0) {
        for (std::thread& thread : threads) pthread_kill(thread.native_handle(), signal);
      }
      lock.unlock();
      // Woken by an input that ends ('e') or by a signal's handler ('s'); a
      // signal handled on this thread ends the wait too.
      pollfd ready{wake.readend, POLLIN, 0};
      poll(&ready, 1, -1);
      passon = false;
      ssize_t got = 0;
      while ((got = read(wake.readend, bytes, sizeof bytes)) > 0) {
        passon = passon || std::find(bytes, bytes + got, 's') != bytes + got;
      }
      lock.lock();
    }
    batch.closing = true;
    lock.unlock();
    batch.changed.notify_all();
    for (std::thread& thread : threads) thread.join();
  }
  return batch.ends;
}
