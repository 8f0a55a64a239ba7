// The program's window: the inputs of one conversion and its commands.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <string>

#include "interruptible_conversion.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

// A QDialog, so that Enter presses the default button ("&Produce PDF", or the
// push button that has the focus) and Escape closes the window; its flags
// make it an ordinary top-level window.
class formConvertToPDF : public QDialog {
  Q_OBJECT

 public:
  explicit formConvertToPDF(QWidget* parent = nullptr);

  // The file named on the command line; empty without one. After a completed
  // conversion the window closes instead of offering to open the PDF when
  // this names an existing, non-empty file.
  std::string cmdfile;

  // Runs one conversion. The writer's ConvertToPDF; tests put a recorder here.
  Converter convert = ConvertToPDF;
  // Opens a finished PDF with the desktop's default application, without
  // waiting for it (OpenWithDesktop). When the PDF cannot be shown, now or
  // later, it calls `failed` with the reason, and the window tells the
  // person. Tests put a recorder here.
  using OpenFailed = std::function<void(const QString& reason)>;
  std::function<void(const QString& path, const OpenFailed& failed)> openDocument;

  // The controls, in the order of the focus cycle.
  QLabel* lblAuthor = nullptr;
  QLineEdit* txtAuthor = nullptr;
  QLabel* lblCreator = nullptr;
  QLineEdit* txtCreator = nullptr;
  QLabel* lblKeyword = nullptr;
  QLineEdit* txtKeywords = nullptr;
  QLabel* lblSubject = nullptr;
  QLineEdit* txtSubject = nullptr;
  QLabel* lblTitle = nullptr;
  QLineEdit* txtTitle = nullptr;
  QLabel* lblFilename = nullptr;
  QLineEdit* txtFilename = nullptr;
  QPushButton* btnOpen = nullptr;
  QLabel* lblOutputFile = nullptr;
  QLineEdit* txtOutputFile = nullptr;
  QPushButton* btnSave = nullptr;
  QComboBox* cmbFont = nullptr;
  QComboBox* cmbFontSize = nullptr;
  QComboBox* cmbRotation = nullptr;
  QPushButton* btnConvert = nullptr;
  QFrame* frmTitle = nullptr;
  QPushButton* btnClose = nullptr;
  QLabel* lblCaption = nullptr;
  QFrame* frmSep = nullptr;
  QComboBox* cmbPageSize = nullptr;
  QLabel* lblMaker = nullptr;  // "tavlo"; its object name is "Label1"
  QLabel* imgIcon = nullptr;

  // "&Produce PDF": checks the two file names, converts, then offers to open
  // the new PDF.
  void btnConvert_Click();
  // "&Browse..": chooses the input file and proposes the output name.
  void btnOpen_Click();
  // "Br&owse..": chooses the output file.
  void btnSave_Click();
  // Makes `path` the input and proposes its output name, as Browse does.
  void useInputFile(const QString& path);
  // Puts the output name for the input `path` into the output box.
  void proposeOutputName(const QString& path);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A local file dropped anywhere on the window, on a text box too, becomes
  // the input; with several, the first. Anything else is refused.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void Form_Load();
  void nameForScreenReaders();

  // One record serves every conversion of the window.
  // The folder of the file last chosen in a file dialog; the next dialog
  // opens there. Empty until a file is chosen.
  QString lastFolder_;
};
