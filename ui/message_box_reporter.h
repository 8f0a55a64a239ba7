// How the window tells the person what the writer reported.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "reporter.h"

class QWidget;

// The title of every message box of the program: "Tavlo PDF Converter".
QString MessageTitle();

// Shows `text` in a modal message box with an OK button and no icon, owned
// by `owner` (none when null). The text is shown as plain text.
void ShowMessage(QWidget* owner, const QString& text);

// Collects what a conversion reports, so that the messages can be shown
// once the conversion has returned (and the busy cursor is gone).
class MessageBoxReporter : public Reporter {
 public:
  explicit MessageBoxReporter(QWidget* owner) : owner_(owner) {}

  void failure(const std::string& message) override;
  void warning(const std::string& message) override;

  // One message box per failure, in the order they were reported.
  void ShowFailures() const;
  // The warnings, one a line; empty when there were none.
  QString WarningText() const;

 private:
  QWidget* owner_;
  std::vector<std::string> failures_;
  std::vector<std::string> warnings_;
};
