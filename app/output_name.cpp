/*
 * Joins arguments into one path and derives a PDF name from a path, by string work alone that
 * never touches the file system.
 */
#include "output_name.h"

std::string CommandLinePath(const std::vector<std::string>& arguments) {
  std::string path;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) path += ' ';
    path += arguments[i];
  }
  if (path.size() >= 2 && path.front() == '"' && path.back() == '"') {
    path = path.substr(1, path.size() - 2);
  }
  return path;
}

std::string DefaultOutputName(const std::string& inputpath) {
  const size_t slash = inputpath.rfind('/');
  const size_t namestart = slash == std::string::npos ? 0 : slash + 1;
  // In /a.d/notes the last dot lies before namestart, so ".pdf" is appended to the whole path.
  const size_t dot = inputpath.rfind('.');
  // A dot that starts the name (".profile") begins no extension.
  if (dot != std::string::npos && dot > namestart) return inputpath.substr(0, dot) + ".pdf";
  return inputpath + ".pdf";
}
