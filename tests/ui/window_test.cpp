// The window driven as a person drives it: keys, clicks, message boxes.
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>

#include "form_convert_to_pdf.h"
#include "interruptible_conversion.h"
#include "pdf_check.h"
#include "test_support.h"
#include "ui_test_support.h"

namespace {

// The values of one call of the converter.
struct Call {
  // Recorder::attach fills this struct by position. Eight strings stand in a row, so a changed
  // order here would swap values without a compile error.
  std::string filename, outputfile, author, creator, keywords, subject, title, font;
  int16_t size = 0;
  int16_t rotation = 0;
  float width = 0;
  float height = 0;
};

// Takes the writer's place and records each call.
struct Recorder {
  // Tests read this after the click: one entry per conversion, so its size also shows whether the
  // window called the converter at all.
  std::vector<Call> calls;
  bool result = true;
  // Runs inside the converter call, so a test can look at the window's state or report failures
  // while a conversion is under way. It may stay empty.
  std::function<void(const ConversionRequest&)> during;

  // The lambda keeps a pointer to this recorder, so the recorder must stay in place for as long as
  // the window may convert.
  void attach(formConvertToPDF& window) {
    window.convert = [this](const ConversionRequest& request) {
      const ConversionSettings& settings = request.settings;
      // The values are copied out of the request, so they can be compared after the request itself
      // is gone. Their order is that of the members of Call.
      calls.push_back({request.input, request.output, settings.TextAuthor, settings.TextCreator,
                       settings.TextKeywords, settings.TextSubject, settings.TextTitle,
                       settings.FontName, settings.FontSize, settings.Rotation, settings.pwidth,
                       settings.pheight});
      if (during) during(request);
      return result;
    };
  }
};

// Focus and key tests need an active window. Returns false if the window did not become active
// within Qt Test's waiting time, so callers wrap it in QVERIFY.
bool ShowActive(QWidget& window) {
  window.show();
  window.activateWindow();
  return QTest::qWaitForWindowActive(&window);
}

// Runs the program's event loop with `action` as its first event and returns
// the loop's status: 0 when it ended because the last window closed, as the
// program then ends; -1 when it was still running after five seconds.
int ProgramStatus(const std::function<void()>& action) {
  // Owns both timers' callbacks: when it is destroyed on return, a pending five-second callback is
  // dropped and cannot end the loop of a later test.
  QObject context;
  // The action has to run inside exec(), because closing the last window ends only a loop that is
  // already running.
  QTimer::singleShot(0, &context, action);
  QTimer::singleShot(5000, &context, [] { QApplication::exit(-1); });
  return QApplication::exec();
}

// Holds for status 0 alone, so both the timeout's -1 and an exit status set for an interruption
// count as not ending normally.
bool EndsTheProgram(const std::function<void()>& action) { return ProgramStatus(action) == 0; }

// Gives the caption as drawn, without access key marks: "Br&owse.." becomes "Browse..". The
// parameter is a copy, so the caller's text stays as it is.
QString Plain(QString caption) { return caption.remove(QLatin1Char('&')); }

// The order in which Tab visits the controls, starting with the one that has the focus at first.
// After the last entry it wraps to the first. The tests use it by index, so a new focusable
// control needs its right place here.
const char* const kFocusCycle[] = {"txtAuthor",  "txtCreator",  "txtKeywords", "txtSubject",
                                   "txtTitle",   "txtFilename", "btnOpen",     "txtOutputFile",
                                   "btnSave",    "cmbFont",     "cmbFontSize", "cmbRotation",
                                   "btnConvert", "btnClose",    "cmbPageSize"};
// Each name here must also stand in kFocusCycle, because selectAllOnFocus looks up its neighbours
// there without handling a name that is not found.
const char* const kTextBoxes[] = {"txtAuthor", "txtCreator",  "txtKeywords",  "txtSubject",
                                  "txtTitle",  "txtFilename", "txtOutputFile"};

}  // namespace

// Each private slot is a test, and a slot with a _data partner runs once per row of that partner.
// The tests build a fresh window each time and reach it through its public controls. Where only
// the window's behaviour matters, a Recorder replaces the converter; the other conversions write
// real files into a temporary folder. Clicks that open a message box need a ModalDriver built
// beforehand, or the click would not return.
class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  void loadState();
  void controlsAndGeometry();
  void focusCycle();
  void selectAllOnFocus_data();
  void selectAllOnFocus();
  void enterKey_data();
  void enterKey();
  void closingEndsTheProgram_data();
  void closingEndsTheProgram();
  void accessKeys_data();
  void accessKeys();
  void everyCaptionFits();
  void picture();
  void parametersForEveryListEntry_data();
  void parametersForEveryListEntry();
  void textsReachTheWriterAsTyped();
  void emptyFileNames_data();
  void emptyFileNames();
  void busyCursorWhileConverting();
  void failureIsTheLastWord();
  void convertsAndOffersToOpen_data();
  void convertsAndOffersToOpen();
  void missingInputFile();
  void warningReachesThePrompt();
  void commandLineFileEndsTheProgram();
  void interruptionEndsTheProgram_data();
  void interruptionEndsTheProgram();
  void headerReadableInAnyPalette_data();
  void headerReadableInAnyPalette();
  void accessibleNames();
  void failureToOpenIsShown_data();
  void failureToOpenIsShown();
  void typedInputProposesOutput_data();
  void typedInputProposesOutput();
};

// Checks the state of a window that was built but not shown, so these values must be set by the
// constructor. Other tests rely on the list defaults found here.
void WindowTest::loadState() {
  formConvertToPDF w;
  QCOMPARE(w.windowTitle(), QStringLiteral("Tavlo PDF Converter v1.0"));
  QCOMPARE(w.txtCreator->text(), QStringLiteral("Tavlo PDF Converter v1.0"));
  for (QLineEdit* box :
       {w.txtAuthor, w.txtKeywords, w.txtSubject, w.txtTitle, w.txtFilename, w.txtOutputFile}) {
    QVERIFY2(box->text().isEmpty(), qPrintable(box->objectName()));
    QCOMPARE(box->maxLength(), 32767);  // Qt's largest: no limit of ours
  }
  // Each row gives a list, its entries in order and the index selected at load, counted from 0:
  // index 1 in the size list is "10pt".
  const struct {
    QComboBox* list = nullptr;
    QStringList entries;
    int selected = 0;
  } lists[] = {
      {w.cmbFont, {"Courier", "Times-Roman", "Arial"}, 1},
      {w.cmbFontSize, {"8pt", "10pt", "12pt", "14pt", "16pt", "18pt", "20pt"}, 1},
      {w.cmbRotation, {"0°", "90°", "180°", "360°"}, 0},
      {w.cmbPageSize, {"8.5\" x 11\"", "8.5\" x 14\"", "14\" x 11\""}, 0},
  };
  for (const auto& entry : lists) {
    QStringList shown;
    // The entries are collected first, so one comparison covers their number, texts and order.
    for (int i = 0; i < entry.list->count(); ++i) shown << entry.list->itemText(i);
    QCOMPARE(shown, entry.entries);
    QCOMPARE(entry.list->currentIndex(), entry.selected);
    QVERIFY2(!entry.list->isEditable(), qPrintable(entry.list->objectName()));
  }
  // A degree sign whose two UTF-8 bytes were read as two characters would make this 4.
  QCOMPARE(w.cmbRotation->itemText(1).size(), 3);  // "90" and one degree sign

  // The caption is set once, at load.
  w.txtCreator->setText(QStringLiteral("Someone else"));
  QCOMPARE(w.windowTitle(), QStringLiteral("Tavlo PDF Converter v1.0"));
}

// Compares the layout with a table in twips, 15 to the pixel. For txtAuthor, 1470, 1185, 5100 and
// 360 become left 98, top 79, width 340 and height 24.
void WindowTest::controlsAndGeometry() {
  formConvertToPDF w;
  QCOMPARE(w.size(), QSize(445, 411));
  // Equal minimum and maximum sizes mean that the window cannot be resized.
  QCOMPARE(w.minimumSize(), w.maximumSize());
  // Left, top, width and height in twips; the last three inside frmTitle.
  const struct {
    QWidget* control;
    const char* name;
    int left, top, width, height;
  } table[] = {
      {w.lblAuthor, "lblAuthor", 150, 1230, 1230, 255},
      {w.txtAuthor, "txtAuthor", 1470, 1185, 5100, 360},
      {w.lblCreator, "lblCreator", 150, 1680, 1230, 255},
      {w.txtCreator, "txtCreator", 1470, 1635, 5100, 360},
      {w.lblKeyword, "lblKeyword", 150, 2145, 1230, 255},
      {w.txtKeywords, "txtKeywords", 1470, 2100, 5100, 360},
      {w.lblSubject, "lblSubject", 150, 2610, 1230, 255},
      {w.txtSubject, "txtSubject", 1470, 2565, 5100, 360},
      {w.lblTitle, "lblTitle", 150, 3090, 1230, 255},
      {w.txtTitle, "txtTitle", 1470, 3045, 5100, 360},
      {w.lblFilename, "lblFilename", 135, 3525, 2895, 240},
      {w.txtFilename, "txtFilename", 120, 3780, 6420, 345},
      {w.btnOpen, "btnOpen", 4980, 4140, 1560, 330},
      {w.lblOutputFile, "lblOutputFile", 120, 4425, 2895, 225},
      {w.txtOutputFile, "txtOutputFile", 120, 4650, 6420, 345},
      {w.btnSave, "btnSave", 4980, 5010, 1560, 330},
      {w.cmbFont, "cmbFont", 120, 5040, 2055, 315},
      {w.cmbFontSize, "cmbFontSize", 2160, 5040, 690, 315},
      {w.cmbRotation, "cmbRotation", 2835, 5040, 690, 315},
      {w.btnConvert, "btnConvert", 960, 5640, 1350, 420},
      {w.frmTitle, "frmTitle", -45, -15, 6720, 1020},
      {w.btnClose, "btnClose", 2520, 5640, 1350, 420},
      {w.lblCaption, "lblCaption", 720, 225, 3945, 540},
      {w.frmSep, "frmSep", -60, 5385, 6765, 120},
      {w.cmbPageSize, "cmbPageSize", 3540, 5040, 1065, 315},
      {w.lblMaker, "Label1", 5040, 120, 1455, 615},
      {w.imgIcon, "imgIcon", 120, 120, 570, 615},
  };
  for (const auto& row : table) {
    QVERIFY2(row.control != nullptr, row.name);
    // The object name can differ from the member's name: lblMaker is called "Label1". Tests that
    // use findChild depend on the object names.
    QCOMPARE(row.control->objectName(), QLatin1String(row.name));
    // Finding the same control by name shows that no other child takes the name first.
    QCOMPARE(w.findChild<QWidget*>(QLatin1String(row.name)), row.control);
    QCOMPARE(row.control->geometry(),
             QRect(row.left / 15, row.top / 15, row.width / 15, row.height / 15));
  }
  // The positions of these three count from the header's corner. The header itself starts at -3,
  // -1, so they appear that much further left and up in the window.
  for (QLabel* inHeader : {w.lblCaption, w.lblMaker, w.imgIcon}) {
    QCOMPARE(inHeader->parentWidget(), w.frmTitle);
  }
  // The mask drops the vertical flags, so the comparison looks at the horizontal alignment alone.
  QCOMPARE(w.lblAuthor->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
  QCOMPARE(w.lblFilename->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
  QCOMPARE(w.lblTitle->text(), QStringLiteral("Title"));
  QCOMPARE(w.btnOpen->text(), QStringLiteral("&Browse.."));
  QCOMPARE(w.btnSave->text(), QStringLiteral("Br&owse.."));
  QCOMPARE(w.btnConvert->text(), QStringLiteral("&Produce PDF"));
  // The default button is the one Enter presses from a text box, which enterKey relies on.
  QVERIFY(w.btnConvert->isDefault());
  // The header band is white; its caption bold, "tavlo" regular, both 18 point.
  QVERIFY(w.frmTitle->autoFillBackground());
  QCOMPARE(w.frmTitle->palette().color(QPalette::Window), QColor(255, 255, 255));
  QVERIFY(w.lblCaption->font().bold());
  QVERIFY(!w.lblMaker->font().bold());
  // 18 point is 24 pixels at 96 dots per inch: 18 * 96 / 72.
  QCOMPARE(w.lblCaption->font().pixelSize(), 24);
  QCOMPARE(w.frmSep->frameShape(), QFrame::HLine);
  // An icon does not scale its pictures up, so this also shows that it holds one of at least 32 by
  // 32 pixels.
  QCOMPARE(w.windowIcon().actualSize(QSize(32, 32)), QSize(32, 32));
}

// Walks the whole cycle forward with Tab, then two steps back over the wrap with Shift+Tab.
void WindowTest::focusCycle() {
  formConvertToPDF w;
  QVERIFY(ShowActive(w));
  // Shown centred on the screen, with the focus in the first box.
  const QPoint offCentre = w.frameGeometry().center() - w.screen()->availableGeometry().center();
  // Centring rounds to whole pixels, so the two offsets may add up to 2. The message shows both
  // offsets.
  QVERIFY2(offCentre.manhattanLength() <= 2,
           qPrintable(QStringLiteral("%1, %2").arg(offCentre.x()).arg(offCentre.y())));
  QCOMPARE(QApplication::focusWidget(), w.txtAuthor);
  // Starts at 1 because entry 0 already has the focus. With 15 entries the last round has i = 15,
  // and 15 % 15 = 0 expects the first box again.
  for (size_t i = 1; i <= std::size(kFocusCycle); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(),
             QLatin1String(kFocusCycle[i % std::size(kFocusCycle)]));
  }
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  // Shift+Tab from the first box wraps to the last entry of the cycle.
  QCOMPARE(QApplication::focusWidget(), w.cmbPageSize);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  QCOMPARE(QApplication::focusWidget(), w.btnClose);
}

// Seven boxes times four ways to reach them give 28 rows, named like "txtTitle by click".
void WindowTest::selectAllOnFocus_data() {
  QTest::addColumn<QString>("box");
  QTest::addColumn<QString>("means");
  for (const char* box : kTextBoxes) {
    for (const char* means : {"Tab", "Shift+Tab", "click", "program"}) {
      QTest::addRow("%s by %s", box, means)
          << QString::fromLatin1(box) << QString::fromLatin1(means);
    }
  }
}

// However the focus arrives, the box's whole text must be selected, so that typing replaces it.
void WindowTest::selectAllOnFocus() {
  QFETCH(QString, box);
  QFETCH(QString, means);
  formConvertToPDF w;
  QVERIFY(ShowActive(w));
  // The boxes are filled first, since an empty box would pass the selection check without
  // selecting anything.
  for (const char* name : kTextBoxes) {
    w.findChild<QLineEdit*>(QLatin1String(name))
        ->setText(QStringLiteral("%1 holds text").arg(name));
  }
  auto* target = w.findChild<QLineEdit*>(box);
  // Start from the neighbour that the key moves away from.
  const auto* const at = std::find_if(std::begin(kFocusCycle), std::end(kFocusCycle),
                                      [&](const char* name) { return box == QLatin1String(name); });
  const auto place = static_cast<size_t>(at - std::begin(kFocusCycle));
  const size_t count = std::size(kFocusCycle);
  // Adding count before taking 1 away keeps the unsigned value from wrapping below zero. For
  // txtAuthor at place 0 this gives (0 + 15 - 1) % 15 = 14, which is cmbPageSize.
  const char* before = kFocusCycle[(place + count - 1) % count];
  const char* after = kFocusCycle[(place + 1) % count];
  if (means == QLatin1String("Tab")) {
    // The focus is put one place before the target, so a single Tab has to land on it.
    w.findChild<QWidget*>(QLatin1String(before))->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  } else if (means == QLatin1String("Shift+Tab")) {
    w.findChild<QWidget*>(QLatin1String(after))->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  } else if (means == QLatin1String("click")) {
    // The focus starts on a button outside the text boxes, so the click really moves it.
    w.btnClose->setFocus();
    // Clicked near the start, where the click alone would put the cursor.
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(4, target->height() / 2));
  } else {
    w.btnClose->setFocus();
    // No key or mouse is involved here, so the selection cannot depend on the reason for the focus
    // change.
    target->setFocus();
  }
  QCOMPARE(QApplication::focusWidget(), target);
  // Retried for a while, because the selection may be made only after the events of the focus
  // change were handled.
  QTRY_COMPARE(target->selectedText(), target->text());
  // A typed letter replaces just what is selected, so "x" alone remains only if the whole text
  // was.
  QTest::keyClick(target, Qt::Key_X);
  QCOMPARE(target->text(), QStringLiteral("x"));
}

// Enter in a text box, in a list or on btnConvert converts, while the other three buttons do their
// own work when they have the focus.
void WindowTest::enterKey_data() {
  QTest::addColumn<QString>("control");
  QTest::addColumn<QString>("expected");  // "convert", a dialog's title, or "closed"
  for (const char* name :
       {"txtAuthor", "txtCreator", "txtKeywords", "txtSubject", "txtTitle", "txtFilename",
        "txtOutputFile", "cmbFont", "cmbFontSize", "cmbRotation", "cmbPageSize", "btnConvert"}) {
    QTest::newRow(name) << QString::fromLatin1(name) << QStringLiteral("convert");
  }
  // The title tells the two file dialogs apart, so it shows which Browse button was pressed.
  QTest::newRow("btnOpen") << QStringLiteral("btnOpen") << QStringLiteral("Select a text file");
  QTest::newRow("btnSave") << QStringLiteral("btnSave") << QStringLiteral("Save PDF As");
  QTest::newRow("btnClose") << QStringLiteral("btnClose") << QStringLiteral("closed");
}

// Sends one Enter to the control and checks which of three outcomes follows: a conversion, a file
// dialog or the window closing.
void WindowTest::enterKey() {
  QFETCH(QString, control);
  QFETCH(QString, expected);
  formConvertToPDF w;
  Recorder recorder;
  recorder.attach(w);
  // Both names must be filled in, or the window would refuse with a message box before it reached
  // the recorder.
  w.txtFilename->setText(QStringLiteral("in.txt"));
  w.txtOutputFile->setText(QStringLiteral("out.pdf"));
  QVERIFY(ShowActive(w));
  QString dialogTitle;
  SeenBox prompt;
  // One step is enough for each outcome. In the "closed" row no modal window is expected, so the
  // step stays unused.
  ModalDriver driver({expected == QLatin1String("convert") ? Answer(QMessageBox::No, &prompt)
                                                           : CancelDialog(&dialogTitle)});
  w.findChild<QWidget*>(control)->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  if (expected == QLatin1String("convert")) {
    // Checked without waiting: the conversion and its prompt must be over when keyClick returns.
    // The two other outcomes below are waited for.
    QCOMPARE(recorder.calls.size(), size_t{1});
    QVERIFY(prompt.seen);
  } else if (expected == QLatin1String("closed")) {
    QTRY_VERIFY(!w.isVisible());
    // Closing must not start a conversion on the way, although both file names are filled in.
    QVERIFY(recorder.calls.empty());
  } else {
    QTRY_COMPARE(dialogTitle, expected);
    QVERIFY(recorder.calls.empty());
  }
  QCOMPARE(driver.unexpected(), 0);
}

// Escape is tried from each of the 15 places in the focus cycle, since a control could keep the
// key for itself. The Close button and the title bar need one row each.
void WindowTest::closingEndsTheProgram_data() {
  QTest::addColumn<QString>("control");  // where the focus is
  QTest::addColumn<QString>("how");
  for (const char* name : kFocusCycle) {
    QTest::addRow("Escape in %s", name) << QString::fromLatin1(name) << QStringLiteral("Escape");
  }
  QTest::newRow("Close clicked") << QStringLiteral("txtAuthor") << QStringLiteral("Close");
  QTest::newRow("title bar") << QStringLiteral("txtAuthor") << QStringLiteral("title bar");
}

void WindowTest::closingEndsTheProgram() {
  QFETCH(QString, control);
  QFETCH(QString, how);
  formConvertToPDF w;
  QVERIFY(ShowActive(w));
  w.findChild<QWidget*>(control)->setFocus();
  // The action runs inside the program's loop, so the test proves that the loop ends and not just
  // that the window disappears.
  QVERIFY(EndsTheProgram([&] {
    if (how == QLatin1String("Escape")) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    } else if (how == QLatin1String("Close")) {
      QTest::mouseClick(w.btnClose, Qt::LeftButton);
    } else {
      // Closing by the title bar reaches the window as the same close event that close() sends.
      w.close();
    }
  }));
  QVERIFY(!w.isVisible());
}

// Each access key is recognised by the title of the window it opens, so the three titles must
// differ.
void WindowTest::accessKeys_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<QString>("expected");  // the title of what opens
  QTest::newRow("Alt+P") << int(Qt::Key_P) << QStringLiteral("Tavlo PDF Converter");
  QTest::newRow("Alt+B") << int(Qt::Key_B) << QStringLiteral("Select a text file");
  QTest::newRow("Alt+O") << int(Qt::Key_O) << QStringLiteral("Save PDF As");
}

void WindowTest::accessKeys() {
  QFETCH(int, key);
  QFETCH(QString, expected);
  formConvertToPDF w;
  QVERIFY(ShowActive(w));
  QString title;
  // The step cancels whatever opens and notes its title. A second window would count as
  // unexpected.
  ModalDriver driver({CancelDialog(&title)});
  // With empty file boxes "&Produce PDF" answers with a message box.
  QTest::keyClick(w.txtAuthor, static_cast<Qt::Key>(key), Qt::AltModifier);
  QTRY_COMPARE(title, expected);
  QCOMPARE(driver.unexpected(), 0);
}

// Measures each text with the font its control really uses, so a font that is too wide or too high
// for the fixed layout fails here with the control's name.
void WindowTest::everyCaptionFits() {
  formConvertToPDF w;
  QVERIFY(ShowActive(w));
  for (QLabel* label : w.findChildren<QLabel*>()) {
    // imgIcon is a label too, but it shows a picture and has no text to measure.
    if (label == w.imgIcon) continue;
    const QFontMetrics metrics(label->font());
    const QRect room = label->contentsRect();
    QVERIFY2(metrics.horizontalAdvance(label->text()) <= room.width() &&
                 metrics.height() <= room.height(),
             qPrintable(label->objectName()));
  }
  for (QPushButton* button : w.findChildren<QPushButton*>()) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    // The style decides how much of a button its frame and margins take, so it is asked for the
    // room left for the text.
    const QRect room =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    const QFontMetrics metrics(button->font());
    // The access key mark is not drawn as a character, so it is removed before measuring.
    QVERIFY2(metrics.horizontalAdvance(Plain(button->text())) <= room.width() &&
                 metrics.height() <= room.height(),
             qPrintable(button->objectName()));
  }
  for (QComboBox* list : w.findChildren<QComboBox*>()) {
    const QFontMetrics metrics(list->font());
    // Each entry is measured, not just the selected one, because any of them can come to be shown
    // in the closed list.
    for (int i = 0; i < list->count(); ++i) {
      // The option is filled in by hand with the entry's text, so the list's selection need not
      // change.
      QStyleOptionComboBox option;
      option.initFrom(list);
      option.currentText = list->itemText(i);
      option.editable = false;
      // The style draws the entry one pixel in from each side of this field.
      const QRect room =
          list->style()
              ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list)
              .adjusted(1, 0, -1, 0);
      QVERIFY2(metrics.horizontalAdvance(list->itemText(i)) <= room.width() &&
                   metrics.height() <= room.height(),
               qPrintable(list->objectName() + QLatin1Char(' ') + list->itemText(i)));
    }
  }
  for (QLineEdit* box : w.findChildren<QLineEdit*>()) {
    // The font may use the box's height less 4 pixels: a box of 345 twips is 23 pixels high, which
    // leaves 19 for the text.
    QVERIFY2(QFontMetrics(box->font()).height() <= box->height() - 4,
             qPrintable(box->objectName()));
  }
}

// Draws the window into an image and checks the parts that property checks cannot show.
void WindowTest::picture() {
  formConvertToPDF w;
  w.txtAuthor->setText(QStringLiteral("Jane Doe"));
  QVERIFY(ShowActive(w));
  const QPixmap shot = w.grab();
  // A pixmap's size counts device pixels, so this comparison holds at a scale factor of 1.
  QCOMPARE(shot.size(), QSize(445, 411));
  QVERIFY(shot.save(TestOutputPath(QStringLiteral("window.png"))));
  // The header band is white, behind the caption's text too.
  const QImage image = shot.toImage();
  // This point lies in the header above the caption, which starts at 225 / 15 = 15 pixels from the
  // header's top.
  QCOMPARE(image.pixelColor(200, 3), QColor(Qt::white));
  QCOMPARE(image.pixelColor(w.lblCaption->geometry().right() - 2, 30), QColor(Qt::white));
  QVERIFY(!w.imgIcon->pixmap().isNull());
}

// Each row changes one list and leaves the others at their defaults, Times-Roman, 10 point, no
// rotation and 8.5 by 11. A change that leaked into another value would therefore show.
void WindowTest::parametersForEveryListEntry_data() {
  QTest::addColumn<QString>("list");
  QTest::addColumn<int>("index");
  QTest::addColumn<QString>("font");
  QTest::addColumn<int>("size");
  QTest::addColumn<int>("rotation");
  QTest::addColumn<double>("width");
  QTest::addColumn<double>("height");
  const QString fonts[] = {"Courier", "Times-Roman", "Arial"};
  for (int i = 0; i < 3; ++i) {
    QTest::addRow("font %d", i) << "cmbFont" << i << fonts[i] << 10 << 0 << 8.5 << 11.0;
  }
  for (int i = 0; i < 7; ++i) {
    // The sizes go up in steps of two: index 0 is 8 and index 6 is 8 + 2 * 6 = 20.
    QTest::addRow("size %d", i) << "cmbFontSize" << i << "Times-Roman" << 8 + 2 * i << 0 << 8.5
                                << 11.0;
  }
  // The last entry must arrive as 360; the window does not reduce it to 0.
  const int rotations[] = {0, 90, 180, 360};
  for (int i = 0; i < 4; ++i) {
    QTest::addRow("rotation %d", i)
        << "cmbRotation" << i << "Times-Roman" << 10 << rotations[i] << 8.5 << 11.0;
  }
  QTest::newRow("8.5 x 11") << "cmbPageSize" << 0 << "Times-Roman" << 10 << 0 << 8.5 << 11.0;
  QTest::newRow("8.5 x 14") << "cmbPageSize" << 1 << "Times-Roman" << 10 << 0 << 8.5 << 14.0;
  QTest::newRow("14 x 11") << "cmbPageSize" << 2 << "Times-Roman" << 10 << 0 << 14.0 << 11.0;
}

// Selects the row's entry, converts into the recorder and compares what the converter was given.
void WindowTest::parametersForEveryListEntry() {
  QFETCH(QString, list);
  QFETCH(int, index);
  formConvertToPDF w;
  Recorder recorder;
  recorder.attach(w);
  w.txtFilename->setText(QStringLiteral("in.txt"));
  w.txtOutputFile->setText(QStringLiteral("out.pdf"));
  w.findChild<QComboBox*>(list)->setCurrentIndex(index);
  // The recorder reports success, so the window goes on to its prompt, which needs an answer for
  // the click to return.
  ModalDriver driver({Answer(QMessageBox::No)});
  w.btnConvert->click();
  QCOMPARE(recorder.calls.size(), size_t{1});
  const Call& call = recorder.calls[0];
  // QTEST compares with the named column of the current row. Both sides must have the same type,
  // hence the conversions here and below.
  QTEST(QString::fromStdString(call.font), "font");
  QTEST(int(call.size), "size");
  QTEST(int(call.rotation), "rotation");
  // 8.5, 11 and 14 are exact as float, so widening them to double keeps them equal to the columns.
  QTEST(double(call.width), "width");
  QTEST(double(call.height), "height");
  QCOMPARE(call.filename, std::string("in.txt"));
  QCOMPARE(call.outputfile, std::string("out.pdf"));
  // The creator was not touched, so the text set at load must reach the converter.
  QCOMPARE(call.creator, std::string("Tavlo PDF Converter v1.0"));
  QCOMPARE(call.author, std::string());
}

// Checks that the window passes on texts unchanged apart from their encoding: no trimming, no
// escaping and no loss of characters outside Latin-1.
void WindowTest::textsReachTheWriterAsTyped() {
  formConvertToPDF w;
  Recorder recorder;
  recorder.attach(w);
  // The blanks at both ends must survive, so the expected text below keeps them.
  w.txtAuthor->setText(QStringLiteral("  Jürgen Groß "));
  w.txtCreator->setText(QStringLiteral("Ωmega € 日本"));
  w.txtKeywords->setText(QStringLiteral("a, b;c"));
  // Brackets and the backslash have a meaning in PDF strings, but at this point they must still be
  // plain characters.
  w.txtSubject->setText(QStringLiteral("Smith (Jr.) \\ <x>"));
  w.txtTitle->setText(QStringLiteral("Tab\there"));
  w.txtFilename->setText(QStringLiteral("/tmp/Übung 1.txt"));
  w.txtOutputFile->setText(QStringLiteral("/tmp/Übung 1.pdf"));
  ModalDriver driver({Answer(QMessageBox::No)});
  w.btnConvert->click();
  QCOMPARE(recorder.calls.size(), size_t{1});
  const Call& call = recorder.calls[0];
  QCOMPARE(call.author, std::string("  J\xC3\xBCrgen Gro\xC3\x9F "));
  // The expected bytes are UTF-8: two for the Greek letter, three for the euro sign and three for
  // each Japanese character.
  QCOMPARE(call.creator, std::string("\xCE\xA9mega \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC"));
  QCOMPARE(call.keywords, std::string("a, b;c"));
  QCOMPARE(call.subject, std::string("Smith (Jr.) \\ <x>"));
  QCOMPARE(call.title, std::string("Tab\there"));
  // Paths in the file system's encoding, UTF-8 here.
  QCOMPARE(call.filename, std::string("/tmp/\xC3\x9C"
                                      "bung 1.txt"));
  QCOMPARE(call.outputfile, std::string("/tmp/\xC3\x9C"
                                        "bung 1.pdf"));
}

// One missing name is enough for a refusal. A single blank counts as a name, so the window must
// not trim before it checks.
void WindowTest::emptyFileNames_data() {
  QTest::addColumn<QString>("input");
  QTest::addColumn<QString>("output");
  QTest::addColumn<bool>("refused");
  QTest::newRow("no input") << ""
                            << "out.pdf" << true;
  QTest::newRow("no output") << "in.txt"
                             << "" << true;
  QTest::newRow("neither") << ""
                           << "" << true;
  QTest::newRow("blanks are names") << " "
                                    << " " << false;
}

// Covers both sides of the check for names: a refusal shows one message and makes no conversion,
// and a pass leads to the prompt.
void WindowTest::emptyFileNames() {
  QFETCH(QString, input);
  QFETCH(QString, output);
  QFETCH(bool, refused);
  formConvertToPDF w;
  Recorder recorder;
  recorder.attach(w);
  w.txtFilename->setText(input);
  w.txtOutputFile->setText(output);
  w.txtAuthor->setText(QStringLiteral("kept"));
  SeenBox box;
  // The expected box differs: the refusal has just an OK button, while the prompt after a
  // conversion takes No.
  ModalDriver driver({Answer(refused ? QMessageBox::Ok : QMessageBox::No, &box)});
  w.btnConvert->click();
  // A refusal must come before the converter is called, and a pass must call it exactly once.
  QCOMPARE(recorder.calls.size(), size_t{refused ? 0U : 1U});
  QVERIFY(box.seen);
  if (refused) {
    QCOMPARE(box.text, QStringLiteral("Please specify file names."));
    QCOMPARE(box.title, QStringLiteral("Tavlo PDF Converter"));
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // The message box belongs to the window, so it stays in front of it and blocks it.
    QCOMPARE(box.owner, &w);
  }
  // Neither way may change what was entered; the author's text shows the same for the other boxes.
  QCOMPARE(w.txtFilename->text(), input);
  QCOMPARE(w.txtOutputFile->text(), output);
  QCOMPARE(w.txtAuthor->text(), QStringLiteral("kept"));
  QCOMPARE(driver.unexpected(), 0);
}

void WindowTest::busyCursorWhileConverting() {
  formConvertToPDF w;
  Recorder recorder;
  recorder.attach(w);
  // Starts as the arrow, so a conversion without an override cursor leaves a value that fails the
  // check below.
  Qt::CursorShape during = Qt::ArrowCursor;
  recorder.during = [&](const ConversionRequest&) {
    // The cursor is read from inside the converter call, the only time at which it should be the
    // busy one.
    if (QApplication::overrideCursor() != nullptr) during = QApplication::overrideCursor()->shape();
  };
  w.txtFilename->setText(QStringLiteral("in.txt"));
  w.txtOutputFile->setText(QStringLiteral("out.pdf"));
  ModalDriver driver({Answer(QMessageBox::No)});
  w.btnConvert->click();
  QCOMPARE(during, Qt::WaitCursor);
  // The override must be taken back in the end, or the whole program would keep the busy cursor.
  QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// After reported failures nothing more may follow: no prompt to open the PDF, and no end of the
// program even though cmdfile is set.
void WindowTest::failureIsTheLastWord() {
  QTemporaryDir dir;
  const QString commandLineFile = dir.filePath(QStringLiteral("named.txt"));
  writefile(QFile::encodeName(commandLineFile).toStdString(), "text\n");
  formConvertToPDF w;
  // The same setting ends the program after a success, as commandLineFileEndsTheProgram shows.
  // Here the failure has to take precedence.
  w.cmdfile = QFile::encodeName(commandLineFile).toStdString();
  Recorder recorder;
  recorder.attach(w);
  recorder.result = false;
  recorder.during = [](const ConversionRequest& request) {
    // Each report gets a message box of its own, in the order reported. The markup in the second
    // must arrive as it was written.
    request.reporter->failure("First failure.");
    request.reporter->failure("Second <b>failure</b> & more.");
  };
  w.txtFilename->setText(QStringLiteral("in.txt"));
  w.txtOutputFile->setText(QStringLiteral("out.pdf"));
  QVERIFY(ShowActive(w));
  SeenBox first;
  SeenBox second;
  // Exactly two steps, so a third box would be counted as unexpected.
  ModalDriver driver({Answer(QMessageBox::Ok, &first), Answer(QMessageBox::Ok, &second)});
  w.btnConvert->click();
  QCOMPARE(first.text, QStringLiteral("First failure."));
  QCOMPARE(second.text, QStringLiteral("Second <b>failure</b> & more."));
  for (const SeenBox* box : {&first, &second}) {
    QCOMPARE(box->title, QStringLiteral("Tavlo PDF Converter"));
    QCOMPARE(box->icon, QMessageBox::NoIcon);
    QCOMPARE(box->buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  }
  // No prompt after them, and the command-line file does not end the program.
  QTest::qWait(50);
  // The wait of 50 ms spans several of the driver's 10 ms polls, so a late box would have been
  // noticed.
  QCOMPARE(driver.unexpected(), 0);
  QVERIFY(w.isVisible());
}

void WindowTest::convertsAndOffersToOpen_data() {
  QTest::addColumn<bool>("yes");
  QTest::newRow("Yes opens the PDF") << true;
  QTest::newRow("No leaves the window as it is") << false;
}

// Runs a real conversion from the window and checks the prompt, the written PDF and the window's
// state afterwards, for both answers.
void WindowTest::convertsAndOffersToOpen() {
  QFETCH(bool, yes);
  QTemporaryDir dir;
  const QString input = dir.filePath(QStringLiteral("Übung (1).txt"));
  const QString output = dir.filePath(QStringLiteral("Übung (1).pdf"));
  writefile(QFile::encodeName(input).toStdString(), "Hello\nWorld\n");
  formConvertToPDF w;
  QStringList opened;
  // Replaces the opener with one that notes the path, so no viewer starts and the test can see
  // what would have been opened.
  w.openDocument = [&](const QString& path, const formConvertToPDF::OpenFailed&) {
    opened << path;
  };
  w.txtAuthor->setText(QStringLiteral("Jürgen"));
  w.txtFilename->setText(input);
  w.txtOutputFile->setText(output);
  QVERIFY(ShowActive(w));
  SeenBox prompt;
  ModalDriver driver({Answer(yes ? QMessageBox::Yes : QMessageBox::No, &prompt)});
  w.btnConvert->click();

  QCOMPARE(prompt.text,
           QStringLiteral("PDF file is done.\n\nDo you want to open the generated PDF file?"));
  QCOMPARE(prompt.title, QStringLiteral("Tavlo PDF Converter"));
  QCOMPARE(prompt.icon, QMessageBox::Question);
  // The exact set of buttons is compared, so an extra one such as Cancel would fail.
  QCOMPARE(prompt.buttons, QMessageBox::Yes | QMessageBox::No);
  // No is the default, so pressing Enter once more after a conversion does not open the file.
  QCOMPARE(prompt.defaultButton, QMessageBox::No);
  QCOMPARE(prompt.detailedText, QString());
  QCOMPARE(prompt.informativeText, QString());
  // Yes must open the output exactly once, and No must not open anything.
  QCOMPARE(opened, yes ? QStringList{output} : QStringList{});

  // The file is read back and parsed, so the test does not rest on the converter's own report of
  // success.
  const CheckedPdf pdf = checkpdf(readfile(QFile::encodeName(output).toStdString()));
  QCOMPARE(pdf.error, std::string());
  QCOMPARE(decodeinfo(pdf.info.at("/Author")), std::string("J\xC3\xBCrgen"));
  QCOMPARE(pdf.pages.at(0).lines, (std::vector<std::string>{"Hello", "World"}));
  QVERIFY(w.isVisible());
  QCOMPARE(w.txtFilename->text(), input);
  QCOMPARE(w.txtOutputFile->text(), output);
  QCOMPARE(driver.unexpected(), 0);
}

// The input lies in an existing folder but was not created, so the real converter fails and names
// the full path.
void WindowTest::missingInputFile() {
  QTemporaryDir dir;
  const QString input = dir.filePath(QStringLiteral("missing.txt"));
  formConvertToPDF w;
  QStringList opened;
  w.openDocument = [&](const QString& path, const formConvertToPDF::OpenFailed&) {
    opened << path;
  };
  w.txtFilename->setText(input);
  w.txtOutputFile->setText(dir.filePath(QStringLiteral("missing.pdf")));
  SeenBox failure;
  ModalDriver driver({Answer(QMessageBox::Ok, &failure)});
  w.btnConvert->click();
  QCOMPARE(failure.text, QStringLiteral("File '%1' does not exist.").arg(input));
  QCOMPARE(failure.icon, QMessageBox::NoIcon);
  QTest::qWait(50);
  QCOMPARE(driver.unexpected(), 0);  // no "PDF file is done."
  // A failed conversion must neither open a document nor leave an output file behind.
  QVERIFY(opened.isEmpty());
  QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("missing.pdf"))));
}

void WindowTest::warningReachesThePrompt() {
  QTemporaryDir dir;
  const QString input = dir.filePath(QStringLiteral("greek.txt"));
  // Four of these bytes form two characters that Windows-1252 does not have, which is why the
  // warning counts 2 and not 4.
  writefile(QFile::encodeName(input).toStdString(), "\xCE\xA9 and \xCE\xB1\n");  // Ω and α
  formConvertToPDF w;
  w.txtFilename->setText(input);
  w.txtOutputFile->setText(dir.filePath(QStringLiteral("greek.pdf")));
  SeenBox prompt;
  ModalDriver driver({Answer(QMessageBox::No, &prompt)});
  w.btnConvert->click();
  // The question as always, the warning under it in the box itself.
  QCOMPARE(prompt.text,
           QStringLiteral("PDF file is done.\n\nDo you want to open the generated PDF file?"));
  // This test program (in tests/ui/ of the build tree) has no private
  // folder with a font module at ../libexec/tavlo-pdf/, so both warnings of
  // a conversion without fonts come, one per line.
  QVERIFY2(prompt.informativeText.startsWith(
               QStringLiteral("Cannot load the fonts for text outside Windows-1252: ")),
           qPrintable(prompt.informativeText));
  QVERIFY2(prompt.informativeText.endsWith(
               QStringLiteral("\n2 characters not in Windows-1252 were replaced by '?'.")),
           qPrintable(prompt.informativeText));
  // The warning must not be hidden behind a button for details, which is where detailed text would
  // go.
  QCOMPARE(prompt.detailedText, QString());
  QCOMPARE(prompt.buttons, QMessageBox::Yes | QMessageBox::No);
  QCOMPARE(prompt.defaultButton, QMessageBox::No);
  QCOMPARE(driver.unexpected(), 0);
}

// With cmdfile set, a successful conversion ends the program without asking whether to open the
// PDF.
void WindowTest::commandLineFileEndsTheProgram() {
  QTemporaryDir dir;
  const QString input = dir.filePath(QStringLiteral("named.txt"));
  writefile(QFile::encodeName(input).toStdString(), "Hello\n");
  formConvertToPDF w;
  // cmdfile holds the path in the file system's encoding, while the text box holds the same path
  // as Unicode text.
  w.cmdfile = QFile::encodeName(input).toStdString();
  w.txtFilename->setText(input);
  w.txtOutputFile->setText(dir.filePath(QStringLiteral("named.pdf")));
  QVERIFY(ShowActive(w));
  // With no steps, any modal window counts as unexpected and is dismissed, so a prompt would fail
  // the test and not block it.
  ModalDriver driver({});
  QVERIFY(EndsTheProgram([&] { w.btnConvert->click(); }));
  QCOMPARE(driver.unexpected(), 0);
  // Ending the program is not enough; the document must have been written by then.
  QVERIFY(QFile::exists(dir.filePath(QStringLiteral("named.pdf"))));
}

void WindowTest::interruptionEndsTheProgram_data() {
  QTest::addColumn<bool>("completed");
  // The status with which the program's loop ends. 128 plus the signal's number is what a shell
  // reports for a program ended by a signal, here 128 + 2 = 130.
  QTest::addColumn<int>("status");
  // A signal before the document took the output's place: the old output
  // was kept.
  QTest::newRow("before the document was in place") << false << 128 + SIGINT;
  // A signal once it was: the conversion counts as done.
  QTest::newRow("once the document was in place") << true << 0;
}

// Plays a signal that arrives during a conversion and checks that the program ends by itself, with
// the status of the row and without a message box.
void WindowTest::interruptionEndsTheProgram() {
  QFETCH(bool, completed);
  QFETCH(int, status);
  formConvertToPDF w;
  Recorder recorder;
  recorder.attach(w);
  recorder.result = completed;
  bool told = false;
  recorder.during = [&](const ConversionRequest& request) {
    // The converter can notice a signal only if the request points at the variable that the
    // handler sets, so the address itself is compared.
    told = request.interrupted == &gInterruptSignal;
    // As the signal handler does while a conversion runs.
    gInterruptSignal = SIGINT;
    if (!completed) request.reporter->failure("Interrupted.");
  };
  w.txtFilename->setText(QStringLiteral("in.txt"));
  w.txtOutputFile->setText(QStringLiteral("out.pdf"));
  QVERIFY(ShowActive(w));
  ModalDriver driver({});
  const int ended = ProgramStatus([&] { w.btnConvert->click(); });
  // The variable is global and would make a later conversion look interrupted. It is reset before
  // the checks, because a failing check leaves the function at once.
  gInterruptSignal = 0;
  QVERIFY(told);
  QCOMPARE(ended, status);
  QCOMPARE(driver.unexpected(), 0);  // no message, no prompt
}

namespace {

// The palette of a dark desktop theme: light text on dark grey.
QPalette DarkPalette() {
  const QColor window(53, 53, 53);
  const QColor text(238, 238, 238);
  // Qt derives the full set of colours from this one; the roles that matter to the test are then
  // set explicitly.
  QPalette dark(window);
  for (const QPalette::ColorRole role :
       {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText}) {
    dark.setColor(role, text);
  }
  dark.setColor(QPalette::Base, QColor(42, 42, 42));
  dark.setColor(QPalette::Button, window);
  return dark;
}

// The contrast ratio of two colours by their relative luminance: 1 for the
// same colour, 21 for black on white.
double Contrast(const QColor& one, const QColor& other) {
  const auto luminance = [](const QColor& colour) {
    const auto linear = [](double channel) {
      // Turns a channel from 0 to 1 into linear light. A channel of 0.5 becomes about 0.214, so a
      // medium grey against white has a contrast of 1.05 / 0.264, about 4, well under the 7 asked
      // for below.
      return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
  };
  const double a = luminance(one);
  const double b = luminance(other);
  // The lighter colour goes on top, so the order of the arguments does not matter and the result
  // is at least 1.
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The strongest contrast between any pixel of `area` and `background`.
double StrongestContrast(const QImage& image, const QRect& area, const QColor& background) {
  // Starts from the lowest possible ratio, which is also the result when the area is empty or has
  // just the background's colour.
  double strongest = 1;
  // QRect's bottom and right belong to the rectangle, so the loops include them. The area must use
  // the image's own coordinates.
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      strongest = std::max(strongest, Contrast(image.pixelColor(x, y), background));
    }
  }
  return strongest;
}

}  // namespace

// The third row changes the theme under an open window, which catches colours that are right only
// when the window is built.
void WindowTest::headerReadableInAnyPalette_data() {
  QTest::addColumn<bool>("dark");
  QTest::addColumn<bool>("changedWhileOpen");  // the theme changes while the window is shown
  QTest::newRow("light") << false << false;
  QTest::newRow("dark") << true << false;
  QTest::newRow("dark after the window opened") << true << true;
}

void WindowTest::headerReadableInAnyPalette() {
  QFETCH(bool, dark);
  QFETCH(bool, changedWhileOpen);
  const QPalette before = QApplication::palette();
  // The palette belongs to the whole application. The guard puts it back even when a check fails
  // and returns early, so later tests keep their colours.
  const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
  if (dark && !changedWhileOpen) QApplication::setPalette(DarkPalette());
  formConvertToPDF w;
  QVERIFY(ShowActive(w));
  if (changedWhileOpen) QApplication::setPalette(DarkPalette());
  // The window itself follows the theme; only the band stays white.
  QTRY_COMPARE(w.palette().color(QPalette::Window) == QColor(53, 53, 53), dark);
  // The header is drawn on its own, so the labels' positions, which count from its corner, fit the
  // image directly.
  const QImage band = w.frmTitle->grab().toImage();
  const QColor white(255, 255, 255);
  QCOMPARE(band.pixelColor(200, 3), white);
  for (QLabel* label : {w.lblCaption, w.lblMaker}) {
    // Takes the role that the label really paints with, so the check still holds if the label uses
    // another role than WindowText.
    const QColor text = label->palette().color(label->foregroundRole());
    QVERIFY2(Contrast(text, white) >= 7, qPrintable(label->objectName() + ": " + text.name()));
    // As drawn: some of the text's pixels stand out from the band.
    QVERIFY2(StrongestContrast(band, label->geometry(), white) >= 7,
             qPrintable(label->objectName()));
  }
  if (dark) {
    // Each dark row saves the header under its own name, so both pictures remain after a run.
    QVERIFY(w.frmTitle->grab().save(TestOutputPath(changedWhileOpen
                                                       ? QStringLiteral("band-dark-later.png")
                                                       : QStringLiteral("band-dark.png"))));
    QVERIFY(w.grab().save(TestOutputPath(QStringLiteral("window-dark.png"))));
  }
}

// Checks what a screen reader is told: a name for each listed control, the label it belongs to
// and, for a list, its current entry.
void WindowTest::accessibleNames() {
  formConvertToPDF w;
  QVERIFY(ShowActive(w));
  const struct {
    QWidget* control;
    QString name;
    // Null for controls that have no label; their name is then checked without a relation.
    QLabel* label;  // the label a screen reader relates it to
  } table[] = {
      {w.txtAuthor, "Author Name:", w.lblAuthor},
      {w.txtCreator, "Creator:", w.lblCreator},
      {w.txtKeywords, "Keywords:", w.lblKeyword},
      {w.txtSubject, "Subject:", w.lblSubject},
      {w.txtTitle, "Title", w.lblTitle},
      {w.txtFilename, "Input File:", w.lblFilename},
      {w.txtOutputFile, "Output File:", w.lblOutputFile},
      {w.btnOpen, "Browse for the input file", nullptr},
      {w.btnSave, "Browse for the output file", nullptr},
      {w.cmbFont, "Font", nullptr},
      {w.cmbFontSize, "Size", nullptr},
      {w.cmbRotation, "Rotation", nullptr},
      {w.cmbPageSize, "Page size", nullptr},
      {w.btnConvert, "Produce PDF", nullptr},
      {w.btnClose, "Close", nullptr},
      {w.imgIcon, "Picture of a page", nullptr},
  };
  QStringList names;
  for (const auto& row : table) {
    QAccessibleInterface* control = QAccessible::queryAccessibleInterface(row.control);
    QVERIFY2(control != nullptr, qPrintable(row.control->objectName()));
    // The names come without access key marks. Both Browse buttons need longer names than their
    // captions, which would sound the same.
    QCOMPARE(control->text(QAccessible::Name), row.name);
    names << row.name;
    if (row.label == nullptr) continue;
    QList<QAccessibleInterface*> labels;
    for (const auto& relation : control->relations(QAccessible::Label)) {
      labels << relation.first;
    }
    // The control must have exactly one label, and it must be the expected one.
    QCOMPARE(labels, {QAccessible::queryAccessibleInterface(row.label)});
  }
  // No two controls share a name, and the list's name stays while its
  // entry changes.
  names.removeDuplicates();
  // If two rows shared a name, removing duplicates would leave fewer names than rows.
  QCOMPARE(names.size(), qsizetype(std::size(table)));
  // The list starts at index 1, so choosing 0 is a real change: the value must follow it and the
  // name must not.
  w.cmbFont->setCurrentIndex(0);
  QCOMPARE(QAccessible::queryAccessibleInterface(w.cmbFont)->text(QAccessible::Name),
           QStringLiteral("Font"));
  QCOMPARE(QAccessible::queryAccessibleInterface(w.cmbFont)->text(QAccessible::Value),
           QStringLiteral("Courier"));
  // What the eye sees is unchanged.
  QCOMPARE(w.btnOpen->text(), QStringLiteral("&Browse.."));
  QCOMPARE(w.btnSave->text(), QStringLiteral("Br&owse.."));
  QCOMPARE(w.lblAuthor->text(), QStringLiteral("Author Name:"));
}

// A missing xdg-open and its status 3 lead to the same message, while another failure shows its
// status. Status 0 must stay silent.
void WindowTest::failureToOpenIsShown_data() {
  QTest::addColumn<int>("opener");      // xdg-open's exit status; -1: no xdg-open at all
  QTest::addColumn<QString>("reason");  // after the path; empty: no message
  QTest::newRow("no xdg-open") << -1 << "no program to show PDF files was found.";
  QTest::newRow("no viewer for PDF files") << 3 << "no program to show PDF files was found.";
  QTest::newRow("viewer failed") << 4
                                 << "the program to show PDF files could not open it (status 4).";
  QTest::newRow("opened") << 0 << "";
}

// The window's own opener, with a stand-in xdg-open first on the search path.
void WindowTest::failureToOpenIsShown() {
  QFETCH(int, opener);
  QFETCH(QString, reason);
  QTemporaryDir dir;
  const QString bin = dir.filePath(QStringLiteral("bin"));
  QVERIFY(QDir().mkpath(bin));
  const QString record = dir.filePath(QStringLiteral("opened"));
  // With -1 no script is written, so the folder on the search path stays empty and xdg-open cannot
  // be found.
  if (opener >= 0) {
    QFile script(bin + QStringLiteral("/xdg-open"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The script writes its first argument to the record file and ends with the row's status, so
    // the test sees both what was opened and how the window takes the result.
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\nexit %2\n")
                     .arg(record)
                     .arg(opener)
                     .toUtf8());
    script.close();
    // Without the execute permission the script could not be started, and each row would look like
    // the one without xdg-open.
    QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
  }
  const QByteArray path = qgetenv("PATH");
  // The search path holds for the whole process, so it is restored even when a check fails and
  // returns early.
  const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
  // The path is replaced, not extended, so an xdg-open installed on the system cannot be started
  // by mistake.
  qputenv("PATH", QFile::encodeName(bin));

  const QString input = dir.filePath(QStringLiteral("in.txt"));
  // Blanks and quotes in the name show that the path reaches the program as one unchanged
  // argument.
  const QString output = dir.filePath(QStringLiteral("out 'put'.pdf"));
  writefile(QFile::encodeName(input).toStdString(), "Hello\n");
  formConvertToPDF w;
  w.txtFilename->setText(input);
  w.txtOutputFile->setText(output);
  QVERIFY(ShowActive(w));
  SeenBox failure;
  // The first step agrees to open the PDF; the second is used only if the window then reports a
  // failure.
  ModalDriver driver({Answer(QMessageBox::Yes), Answer(QMessageBox::Ok, &failure)});
  w.btnConvert->click();
  if (opener >= 0) {
    // The shell makes the file before printf fills it.
    QTRY_COMPARE(QString::fromUtf8(readfile(QFile::encodeName(record).toStdString())), output);
  }
  if (reason.isEmpty()) {
    // A success gives no event to wait for, so the test allows 300 ms for a message and then
    // checks that only the prompt was answered.
    QTest::qWait(300);
    QCOMPARE(driver.taken(), size_t{1});
  } else {
    // The opener's result may arrive after the click has returned, so the message is waited for.
    QTRY_VERIFY(failure.seen);
    QCOMPARE(failure.text, QStringLiteral("Cannot open '%1': %2").arg(output, reason));
    QCOMPARE(failure.title, QStringLiteral("Tavlo PDF Converter"));
    QCOMPARE(failure.owner, &w);
  }
  QCOMPARE(driver.unexpected(), 0);
  QVERIFY(w.isVisible());
}

void WindowTest::typedInputProposesOutput_data() {
  QTest::addColumn<QString>("typed");   // in the test's folder
  QTest::addColumn<QString>("given");   // the output box before
  // A "=" marks a text that is compared as it stands; other texts are taken as names in the test's
  // folder. The mark is itself part of the text put into the box.
  QTest::addColumn<QString>("output");  // the output box after; "=" prefix: as given
  QTest::newRow("text file") << "notes.txt"
                             << ""
                             << "notes.pdf";
  QTest::newRow("file without extension") << "readme"
                                          << ""
                                          << "readme.pdf";
  QTest::newRow("output already given") << "notes.txt"
                                        << "=mine.pdf"
                                        << "=mine.pdf";
  QTest::newRow("missing file") << "missing.txt"
                                << ""
                                << "";
  // The folder has a name like a text file, so the name alone must not be enough for a proposal.
  QTest::newRow("folder") << "sub.txt"
                          << ""
                          << "";
}

// Types a path key by key and checks that an output is proposed only when the box is left, and
// only for an existing file with no output given yet.
void WindowTest::typedInputProposesOutput() {
  QFETCH(QString, typed);
  QFETCH(QString, given);
  QFETCH(QString, output);
  QTemporaryDir dir;
  // These two exist as files. "missing.txt" is left out on purpose, and "sub.txt" is made as a
  // folder below.
  for (const char* name : {"notes.txt", "readme"}) {
    writefile(QFile::encodeName(dir.filePath(QLatin1String(name))).toStdString(), "text\n");
  }
  QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub.txt")));
  formConvertToPDF w;
  w.txtOutputFile->setText(given);
  QVERIFY(ShowActive(w));
  FocusOn(w.txtFilename);
  QTest::keyClicks(w.txtFilename, dir.filePath(typed));
  QCOMPARE(w.txtOutputFile->text(), given);  // nothing while typing
  // Tab takes the focus from the input box, which is the moment at which the output may be
  // proposed.
  QTest::keyClick(w.txtFilename, Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), w.btnOpen);
  QCOMPARE(w.txtFilename->text(), dir.filePath(typed));
  // For "notes.txt" the expected text is the full path of notes.pdf in the test's folder. An empty
  // text or one with "=" is compared unchanged.
  QCOMPARE(w.txtOutputFile->text(),
           output.isEmpty() || output.startsWith(QLatin1Char('=')) ? output : dir.filePath(output));
}

QTEST_MAIN(WindowTest)
#include "window_test.moc"
