#include "fonts/font_services.h"

#include <dlfcn.h>
#include <libintl.h>

#include <array>
#include <new>

namespace {

// The reason the loader gives, without the path it begins with.
std::string loaderreason(const std::string& module) {
  const char* reason = dlerror();
  if (reason == nullptr) return "cannot be loaded";
  std::string text = reason;
  if (text.rfind(module + ": ", 0) == 0) text.erase(0, module.size() + 2);
  return text;
}

// Whether the dynamic loader's reason for not loading the module is memory:
// it keeps no errno, so its words are compared, as it words them in the
// user's language.
bool outofmemory(const std::string& reason) {
  static constexpr std::array<const char*, 10> kMemoryReasons = {
      "Cannot allocate memory",
      "out of memory",
      "failed to map segment from shared object",
      "cannot map zero-fill pages",
      "cannot create shared object descriptor",
      "cannot allocate",
      "cannot create scope list",
      "cannot create search path array",
      "cannot create TLS data structures",
      "cannot change memory protections"};
  for (const char* words : kMemoryReasons) {
    for (const char* said : {words, static_cast<const char*>(dgettext("libc", words))}) {
      if (reason.find(said) != std::string::npos) return true;
    }
  }
  return false;
}

// The module as the first call loaded it: its table, or why there is none.
struct LoadedModule {
  const FontServices* services = nullptr;
  std::string failure;
};

// Loads the module at `path` (its installed place when empty). Throws
// std::bad_alloc when memory is what it lacks.
LoadedModule loadmodule(const std::string& path) {
  LoadedModule loaded;
  const std::string& module = path;
  // The module stays loaded for the rest of the process.
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const std::string reason = loaderreason(module);
    // Memory may be there for the next conversion.
    if (outofmemory(reason)) throw std::bad_alloc();
    loaded.failure = "'" + module + "': " + reason;
    return loaded;
  }
  using Entry = const FontServices* (*)();
  auto entry = reinterpret_cast<Entry>(dlsym(handle, "tavlo_font_services"));
  const FontServices* services = entry != nullptr ? entry() : nullptr;
  if (services == nullptr) {
    loaded.failure = "'" + module + "': not a font services module";
  } else if (services->version != kFontServicesVersion || services->size != sizeof(FontServices)) {
    // Built from other sources than this program: its entries may take
    // other arguments, or be fewer.
    loaded.failure = "'" + module + "': a font services module of another version";
  } else {
    loaded.services = services;
  }
  return loaded;
}

}  // namespace

const FontServices* loadfontservices(const std::string& path, std::string& problem) {
  // Made once per process, by the first call, while any other call waits;
  // when that throws, the next call makes it again.
  static const LoadedModule loaded = loadmodule(path);
  problem = loaded.failure;
  return loaded.services;
}
