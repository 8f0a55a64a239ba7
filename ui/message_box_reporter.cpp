/*
 * Queues messages as they are reported; afterwards each failure gets its own box, while the
 * warnings are joined into one text.
 */
#include "message_box_reporter.h"

#include <QMessageBox>

#include "version.h"

QString MessageTitle() { return QString::fromUtf8(kProductName); }

void ShowMessage(QWidget* owner, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, MessageTitle(), text, QMessageBox::Ok, owner);
  // Paths may hold "<" or "&": never let them be taken for markup.
  box.setTextFormat(Qt::PlainText);
  // Blocks until the person closes the box, so ShowFailures shows its boxes one after another.
  box.exec();
}

void MessageBoxReporter::failure(const std::string& message) { failures_.push_back(message); }

void MessageBoxReporter::warning(const std::string& message) { warnings_.push_back(message); }

void MessageBoxReporter::ShowFailures() const {
  for (const std::string& message : failures_) {
    ShowMessage(owner_, QString::fromStdString(message));
  }
}

QString MessageBoxReporter::WarningText() const {
  QStringList lines;
  for (const std::string& message : warnings_) {
    lines.append(QString::fromStdString(message));
  }
  // No newline follows the last warning, and an empty list gives an empty string.
  return lines.join(QLatin1Char('\n'));
}
