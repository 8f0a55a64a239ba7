// Helpers for driving the window's modal message boxes and file dialogs.
#pragma once

#include <QElapsedTimer>
#include <QMap>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

// What a message box looked like when it was answered.
struct SeenBox {
  bool seen = false;
  bool isMessageBox = false;
  QString title;
  QString text;
  QString informativeText;
  QString detailedText;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
  QMap<QMessageBox::StandardButton, QString> buttonTexts;  // as shown, with "&"
  QWidget* owner = nullptr;
};

// Handles modal windows while it lives: each time a different modal window
// comes to the top, the next step is given that window. A modal window that
// comes when no step is left is rejected and counted as unexpected, and so
// is one still open after kPatienceMs.
class ModalDriver {
 public:
  using Step = std::function<void(QWidget* modal)>;
  explicit ModalDriver(std::vector<Step> steps);
  ModalDriver(const ModalDriver&) = delete;
  ModalDriver& operator=(const ModalDriver&) = delete;

  size_t taken() const { return next_; }
  int unexpected() const { return unexpected_; }

 private:
  void tick();

  std::vector<Step> steps_;
  size_t next_ = 0;
  int unexpected_ = 0;
  static constexpr qint64 kPatienceMs = 15000;
  QElapsedTimer started_;
  QPointer<QWidget> lastTop_;
  QObject context_;  // pending polls end with the driver
};

// A step that records the message box into `seen` and presses `answer`.
ModalDriver::Step Answer(QMessageBox::StandardButton answer, SeenBox* seen = nullptr);

// A step that selects the file type at `filter` (unless it is -1), types
// `path` into a file dialog's name box and accepts it.
ModalDriver::Step ChooseFile(const QString& path, int filter = -1);

// A step that cancels a file dialog, recording its title.
ModalDriver::Step CancelDialog(QString* title = nullptr);

// Activates the window of `control` and gives `control` the focus.
void FocusOn(QWidget* control);

// The text of a file the tests write, in the build's test folder.
QString TestOutputPath(const QString& name);
