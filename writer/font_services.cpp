#include "font_services.h"

#include <dlfcn.h>
#include <libintl.h>
#include <unistd.h>

#include <array>
#include <new>

namespace {

// The module lives in the program's private folder, with the window
// program: TAVLO_FONTS_MODULE is its path from the folder of tavlo-pdf.
// The window program finds it in its own folder.
std::string installedmodule() {
  std::string self(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", self.data(), self.size());
  if (length <= 0) return TAVLO_FONTS_MODULE;
  self.resize(static_cast<size_t>(length));
  const std::string folder = self.substr(0, self.rfind('/') + 1);
  std::string frombin = folder + TAVLO_FONTS_MODULE;
  if (access(frombin.c_str(), F_OK) == 0) return frombin;
  return folder + "tavlo-fonts.so";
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

}  // namespace

const FontServices* loadfontservices(const std::string& path, std::string& problem) {
  static const FontServices* services = nullptr;
  static std::string failure;
  static bool tried = false;
  if (!tried) {
    const std::string module = path.empty() ? installedmodule() : path;
    // The module stays loaded for the rest of the process.
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* reason = dlerror();
      const std::string said = reason != nullptr ? reason : module;
      // Memory may be there for the next conversion.
      if (outofmemory(said)) throw std::bad_alloc();
      failure = said;
    } else {
      using Entry = const FontServices* (*)();
      auto entry = reinterpret_cast<Entry>(dlsym(handle, "tavlo_font_services"));
      if (entry != nullptr) services = entry();
      if (services == nullptr) failure = module + ": not a font services module";
    }
    tried = true;
  }
  problem = failure;
  return services;
}
