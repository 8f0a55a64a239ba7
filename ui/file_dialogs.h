// The open and save dialogs behind the two Browse buttons.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Turns a filter list written as "description|pattern|description|pattern"
// (the final "|" optional) into the dialog's name filters. Each entry keeps
// its description as it is shown; its patterns follow in parentheses for the
// dialog to match with, separated by spaces instead of ";", and "*.*" becomes
// "*" so that it matches names without a dot too.
QStringList NameFilters(const QString& Filter);

// Lets the person choose one existing file. Returns its full path, or the
// empty text when the dialog was cancelled. `InitDir` may be empty.
QString OpenDialog(QWidget* Form1, const QString& Filter, const QString& Title,
                   const QString& InitDir);

// Lets the person choose a PDF file to write: "pdf" is added to a name without
// an extension, and the person confirms both replacing an existing file and
// creating a new one. Returns the full path, or the empty text when cancelled.
QString SaveDialog(QWidget* Form1, const QString& Filter, const QString& Title,
                   const QString& InitDir, const QString& DefaultFilename);
