#include "document_opener.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {

// xdg-open may wait for the viewer it started and end only when the viewer
// closes. What it says after this long is about the viewer, not about
// opening the document, and is not reported.
constexpr qint64 kAnswerMs = 10000;

// The reason for one of xdg-open's failure statuses.
QString Reason(int status) {
  switch (status) {
    case 2: return QStringLiteral("the file was not found.");
    case 3: return NoViewerReason();  // no method available for the file's type
    default:
      return QStringLiteral("the program to show PDF files could not open it (status %1).")
          .arg(status);
  }
}

}  // namespace

QString NoViewerReason() { return QStringLiteral("no program to show PDF files was found."); }

void OpenWithDesktop(const QString& path, const std::function<void(const QString&)>& failed) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) {
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(absolute))) failed(NoViewerReason());
    return;
  }
  // Owned by nothing, so that neither closing the window nor the end of the
  // program stops xdg-open, or the viewer it may wait for; it deletes itself
  // when xdg-open ends. Its messages go to the program's standard error, as
  // the viewer's do: no pipe that could close under them.
  auto* process = new QProcess;
  process->setProgram(opener);
  process->setArguments({absolute});
  process->setStandardInputFile(QProcess::nullDevice());
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  QElapsedTimer running;
  running.start();
  QObject::connect(process, &QProcess::finished, process,
                   [process, running, failed](int status, QProcess::ExitStatus exit) {
                     if (running.elapsed() < kAnswerMs) {
                       if (exit != QProcess::NormalExit) {
                         failed(QStringLiteral("xdg-open stopped unexpectedly."));
                       } else if (status != 0) {
                         failed(Reason(status));
                       }
                     }
                     process->deleteLater();
                   });
  QObject::connect(process, &QProcess::errorOccurred, process,
                   [process, failed](QProcess::ProcessError error) {
                     if (error != QProcess::FailedToStart) return;
                     failed(NoViewerReason());
                     process->deleteLater();
                   });
  process->start();
}
