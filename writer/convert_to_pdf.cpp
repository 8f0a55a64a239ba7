/*
 * Gives each conversion its own state, which lives only for that call, and passes the other
 * questions to the file system or the input and output modules.
 */
#include "convert_to_pdf.h"

#include <sys/stat.h>

#include "conversion_state.h"
#include "input/text_decoder.h"
#include "output/temporary_files.h"

bool ConvertToPDF(const ConversionRequest& request) {
  PdfWriterState s;
  // The result is kept so that the fonts are closed after failure as well as success.
  const bool completed = convertonstate(s, request);
  // The fonts and what they held for this document are not needed again.
  closeembeddedfonts(s.fonts);
  return completed;
}

bool FileExists(const std::string& filename) {
  struct stat info {};
  // Any failure of stat, such as a folder that may not be searched, gives false too.
  return stat(filename.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

bool FolderExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void RemoveUnfinishedOutputs() { removetemporaries(); }

bool EncodingKnown(const std::string& name) {
  return name == kDetectEncoding || knownencoding(name);
}
