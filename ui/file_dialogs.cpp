#include "file_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace {

// Qt's own file dialog, which asks before an existing file is replaced; this
// one also asks before a file that does not exist yet is chosen for saving.
class FileDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

  void accept() override {
    if (acceptMode() == AcceptSave) {
      // The name as it will be used, with the default suffix already added.
      const QStringList files = selectedFiles();
      if (!files.isEmpty()) {
        const QFileInfo chosen(files.first());
        // A folder is entered by QFileDialog::accept(), not chosen.
        if (!chosen.exists() && !AskToCreate(chosen.filePath())) return;
      }
    }
    QFileDialog::accept();
  }

 private:
  bool AskToCreate(const QString& path) {
    QMessageBox question(QMessageBox::Question, windowTitle(),
                         path + QStringLiteral("\nThis file does not exist.\n"
                                               "Do you want to create it?"),
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setTextFormat(Qt::PlainText);
    question.setDefaultButton(QMessageBox::Yes);
    return question.exec() == QMessageBox::Yes;
  }
};

void Prepare(QFileDialog& dialog, const QString& Filter, const QString& InitDir) {
  // Qt's own dialog rather than the desktop's, so that it behaves the same
  // everywhere; the descriptions are shown as written, without the patterns
  // that NameFilters() appends.
  dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
  dialog.setWindowModality(Qt::WindowModal);
  dialog.setNameFilters(NameFilters(Filter));
  if (!InitDir.isEmpty()) dialog.setDirectory(InitDir);
}

QString Run(QFileDialog& dialog) {
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles().value(0);
}

}  // namespace

QStringList NameFilters(const QString& Filter) {
  QStringList parts = Filter.split(QLatin1Char('|'));
  // "a|b|" and "a|b" give the same pairs.
  if (Filter.endsWith(QLatin1Char('|'))) parts.removeLast();
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      const QString trimmed = pattern.trimmed();
      patterns.append(trimmed == QStringLiteral("*.*") ? QStringLiteral("*") : trimmed);
    }
    filters.append(parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                   QLatin1Char(')'));
  }
  return filters;
}

QString OpenDialog(QWidget* Form1, const QString& Filter, const QString& Title,
                   const QString& InitDir) {
  FileDialog dialog(Form1, Title);
  Prepare(dialog, Filter, InitDir);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  return Run(dialog);
}

QString SaveDialog(QWidget* Form1, const QString& Filter, const QString& Title,
                   const QString& InitDir, const QString& DefaultFilename) {
  FileDialog dialog(Form1, Title);
  Prepare(dialog, Filter, InitDir);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(QStringLiteral("pdf"));
  if (!DefaultFilename.isEmpty()) dialog.selectFile(DefaultFilename);
  return Run(dialog);
}
