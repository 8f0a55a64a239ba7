/*
 * Resets the shared state between conversions and reports trouble: fail() sets a flag that stays
 * until the next initpdf(), warn() leaves it alone, and interrupted() only polls, leaving the
 * stopping to its caller.
 */
#include "core/pdf_writer_state.h"

#include <clocale>
#include <cstring>

#include "pdf/structure_tree.h"

void initpdf(PdfWriterState& s, const ConversionSettings& settings, const PageMetrics& metrics) {
  s.metrics = metrics;
  s.info = {settings.TextAuthor, settings.TextCreator, settings.TextKeywords, settings.TextSubject,
            settings.TextTitle};
  s.progress.objcount = 0;
  s.progress.pagecount = 0;
  s.progress.showtotal = settings.PageCount;
  s.info.archival = settings.PdfA;
  // PdfA turns tagging on even when Tagged is off; the locale supplies the language only when the
  // settings name none.
  s.tagged.on = settings.Tagged || settings.PdfA;
  if (s.tagged.on)
    s.tagged.language = settings.Language.empty() ? localelanguage() : settings.Language;
  s.info.metadataobj = 0;
  s.info.profileobj = 0;
  s.progress.totalform = 0;
  s.progress.outline.clear();
  s.header = {settings.Header, {}, {}};
  s.sink.bytecount = 0;
  s.sink.outbuffer.clear();
  s.page = {};
  s.links = {settings.Links, {}, {}};
  closeembeddedfonts(s.fonts);
  s.failed = false;
}

std::string systemreason(int errnum) {
  // Made once, by the first caller on any thread, and only read after.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  // strerror_l() needs a valid locale; without one, errnum 2 gives "error 2".
  if (c_locale == nullptr) return "error " + inttext(errnum);
  return strerror_l(errnum, c_locale);
}

void fail(PdfWriterState& s, const std::string& message) {
  // Set outside the null check, so a failure counts even with no reporter.
  s.failed = true;
  if (s.reporter != nullptr) s.reporter->failure(message);
}

void warn(PdfWriterState& s, const std::string& message) {
  if (s.reporter != nullptr) s.reporter->warning(message);
}

bool interrupted(const PdfWriterState& s) {
  // A null pointer reads as not interrupted.
  return s.interrupted != nullptr && *s.interrupted != 0;
}
