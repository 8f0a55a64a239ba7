/*
 * Keeps a fixed table of file names that a crash handler can walk without locks or allocation. The
 * state of an entry orders access to it: the exchange from kFree claims it for one thread, and the
 * release store of kEntered publishes folder and name to the acquire load in removetemporaries().
 */
#include "output/temporary_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

// An entry is free, being filled by its owner, or readable by the handler.
enum EntryState : int { kFree = 0, kFilling = 1, kEntered = 2 };

struct TemporaryEntry {
  std::atomic<int> state{kFree};
  int folder = -1;
  char name[kTemporaryNameMax + 1] = {};
};

// A signal handler may read only lock-free atomics.
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kEntries = 16;
TemporaryEntry gEntries[kEntries];

}  // namespace

int registertemporary(int folder, const char* name) {
  const size_t length = std::strlen(name);
  if (length > kTemporaryNameMax) return -1;
  for (int at = 0; at < kEntries; ++at) {
    TemporaryEntry& entry = gEntries[at];
    int expected = kFree;
    if (!entry.state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) {
      continue;
    }
    // Until the state is kEntered the handler skips this entry, so a crash during the copy cannot
    // unlink a half-written name.
    entry.folder = folder;
    std::memcpy(entry.name, name, length + 1);
    entry.state.store(kEntered, std::memory_order_release);
    return at;
  }
  return -1;
}

void unregistertemporary(int entry) {
  if (entry < 0 || entry >= kEntries) return;
  gEntries[entry].state.store(kFree, std::memory_order_release);
}

void removetemporaries() {
  for (TemporaryEntry& entry : gEntries) {
    if (entry.state.load(std::memory_order_acquire) == kEntered) {
      unlinkat(entry.folder, entry.name, 0);
    }
  }
}
