// Opens a finished PDF with the desktop's default application.
#pragma once

#include <QString>
#include <functional>

// What the person is told when no application could be found for a PDF.
QString NoViewerReason();

// Opens `path` with the desktop's default application for it, through
// xdg-open where it is installed, else through the toolkit's desktop
// services. Returns at once, without waiting for the application. When the
// document cannot be shown, `failed` is called with the reason, a sentence
// for the person: at once when no opener could be started, or later, when
// xdg-open ends with a failure.
void OpenWithDesktop(const QString& path, const std::function<void(const QString&)>& failed);
