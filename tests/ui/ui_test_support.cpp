/*
 * Answers modal windows from inside the event loop that they run, since the test's own code is
 * blocked until they close. A ModalDriver polls every 10 ms for the active modal window and hands
 * a new one to the next step in its list. Answer, ChooseFile and CancelDialog build such steps and
 * record what they saw through pointers that the test passes in. The driver must exist before the
 * action that opens the window, and the recorded variables must still exist when a step runs.
 */
#include "ui_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// Rejecting gives a dialog's exec() a result to return; a modal window that is no dialog can only
// be closed.
void Dismiss(QWidget* modal) {
  if (auto* dialog = qobject_cast<QDialog*>(modal)) {
    dialog->reject();
  } else {
    modal->close();
  }
}

}  // namespace

void FocusOn(QWidget* control) {
  // The window is activated and waited for first, since a control has the keyboard focus only
  // while its window is active.
  control->activateWindow();
  (void)QTest::qWaitForWindowActive(control->window());
  control->setFocus(Qt::OtherFocusReason);
}

ModalDriver::ModalDriver(std::vector<Step> steps) : steps_(std::move(steps)) {
  started_.start();
  // The first poll runs once an event loop does, so a driver can be built before the click that
  // opens a window.
  QTimer::singleShot(0, &context_, [this] { tick(); });
}

void ModalDriver::tick() {
  // The next poll is arranged first: a step may open a nested modal loop.
  QTimer::singleShot(10, &context_, [this] { tick(); });
  QWidget* top = QApplication::activeModalWidget();
  if (top == nullptr || !top->isVisible()) return;
  // lastTop_ is a QPointer and turns null when its window is destroyed, so a later window at the
  // same address still counts as new.
  if (top == lastTop_) {
    // A step that left its window open by mistake must not hang the test.
    if (started_.elapsed() > kPatienceMs) {
      // The clock runs from the driver's construction, not from the window's opening. Past the
      // limit, each poll that still finds the window adds one.
      ++unexpected_;
      Dismiss(top);
    }
    return;
  }
  lastTop_ = top;
  if (next_ < steps_.size()) {
    // next_ moves on before the step runs, so a window opened from within this step gets the
    // following step.
    steps_[next_++](top);
    return;
  }
  ++unexpected_;
  Dismiss(top);
}

ModalDriver::Step Answer(QMessageBox::StandardButton answer, SeenBox* seen) {
  return [answer, seen](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (seen != nullptr) {
      seen->seen = true;
      seen->isMessageBox = box != nullptr;
      seen->title = modal->windowTitle();
      seen->owner = modal->parentWidget();
      if (box != nullptr) {
        seen->text = box->text();
        seen->informativeText = box->informativeText();
        seen->detailedText = box->detailedText();
        for (QAbstractButton* shown : box->buttons()) {
          seen->buttonTexts[box->standardButton(shown)] = shown->text();
        }
        seen->icon = box->icon();
        seen->buttons = box->standardButtons();
        seen->defaultButton = box->defaultButton() != nullptr
                                  ? box->standardButton(box->defaultButton())
                                  : QMessageBox::NoButton;
      }
    }
    // A missing button, or a dialog that is no message box, leads to reject() below, so a wrong
    // expectation does not leave the dialog open.
    QAbstractButton* button = box != nullptr ? box->button(answer) : nullptr;
    if (button != nullptr) {
      button->click();
    } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    }
  };
}

ModalDriver::Step ChooseFile(const QString& path, int filter) {
  return [path, filter](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (dialog == nullptr) {
      modal->close();
      return;
    }
    if (filter >= 0) dialog->selectNameFilter(dialog->nameFilters().value(filter));
    // This object name belongs to Qt's own file dialog, so the step relies on that dialog and not
    // on a native one.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // As a person types: the dialog follows the name box only while it has
    // the focus.
    FocusOn(name);
    name->setText(path);
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    // The accept button's role follows the dialog's mode: Save when saving, Open otherwise.
    QPushButton* accept =
        buttons->button(dialog->acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save
                                                                        : QDialogButtonBox::Open);
    // The dialog may refuse the name; then it is cancelled, and the test sees
    // an empty result.
    if (accept->isEnabled()) {
      accept->click();
    } else {
      dialog->reject();
    }
  };
}

ModalDriver::Step CancelDialog(QString* title) {
  return [title](QWidget* modal) {
    if (title != nullptr) *title = modal->windowTitle();
    Dismiss(modal);
  };
}

QString TestOutputPath(const QString& name) {
  return QStringLiteral(TAVLO_TEST_OUTPUT_DIR "/") + name;
}
