#include "font_services.h"

#include <dlfcn.h>

#include "installed_files.h"

namespace {

// The reason the loader gives, without the path it begins with.
std::string loaderreason(const std::string& module) {
  const char* reason = dlerror();
  if (reason == nullptr) return "cannot be loaded";
  std::string text = reason;
  if (text.rfind(module + ": ", 0) == 0) text.erase(0, module.size() + 2);
  return text;
}

}  // namespace

const FontServices* loadfontservices(const std::string& path, std::string& problem) {
  static const FontServices* services = nullptr;
  static std::string failure;
  static bool tried = false;
  if (!tried) {
    tried = true;
    const std::string module = path.empty() ? installedfile("tavlo-fonts.so") : path;
    // The module stays loaded for the rest of the process.
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      failure = "'" + module + "': " + loaderreason(module);
    } else {
      using Entry = const FontServices* (*)();
      auto entry = reinterpret_cast<Entry>(dlsym(handle, "tavlo_font_services"));
      if (entry != nullptr) services = entry();
      if (services == nullptr) failure = "'" + module + "': not a font services module";
    }
  }
  problem = failure;
  return services;
}
