// The open and save dialogs and the Browse buttons, driven through the
// dialogs' own widgets.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "file_dialogs.h"
#include "form_convert_to_pdf.h"
#include "ui_test_support.h"

namespace {

// Opens the dialogs and checks three things: what they offer, what they accept and what they
// return. The answers are given to a ModalDriver as a list of steps before the call or click that
// opens a dialog, because control comes back to the test only once the dialog is closed. Inspect
// is such a step: it copies what the dialog shows into a SeenDialog and passes the dialog on to a
// step that chooses or cancels. The comparisons follow after the call, on the recorded values and
// the result, and unexpected() must then be zero.
const QString kOpenFilter = QStringLiteral("Text files (*.txt)|*.txt|All files (*.*)|*.*");
// Labels and patterns alternate between the bars, so kOpenFilter describes two file types and this
// one a single type.
const QString kSaveFilter = QStringLiteral("Portable Document Format files (*.pdf)|*.pdf");

// A folder holding a.txt, readme, notes.text and old.pdf.
struct Folder {
  // Removes the folder and its files when the object goes, so a Folder has to outlive the dialogs
  // that look into it.
  QTemporaryDir dir;
  Folder() {
    for (const char* name : {"a.txt", "readme", "notes.text", "old.pdf"}) {
      QFile file(dir.filePath(QLatin1String(name)));
      if (file.open(QIODevice::WriteOnly)) file.write("text\n");
    }
  }
  QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }
};

// What a file dialog offered when it came up.
struct SeenDialog {
  QString title;
  QString folder;       // where the dialog opened
  QStringList filters;  // as shown in the list of file types
  // Starts at -1 so that a dialog that was never inspected cannot pass for one with its first
  // filter selected.
  int selectedFilter = -1;
  QString nameField;
  // Stays empty unless Inspect is given a folder to look into.
  QStringList choosableByFilter[2];  // files offered under the first two filters
};

// The files, without folders, that can be picked under the current filter. A file the filter rules
// out is left out whether the model drops its row or keeps it disabled. The model only has the
// rows read so far, so right after a change of folder or filter the list may be incomplete.
QStringList Choosable(QFileDialog* dialog) {
  auto* model = dialog->findChild<QFileSystemModel*>();
  const QModelIndex folder = model->index(dialog->directory().absolutePath());
  QStringList names;
  for (int row = 0; row < model->rowCount(folder); ++row) {
    const QModelIndex entry = model->index(row, 0, folder);
    if (!model->isDir(entry) && (entry.flags() & Qt::ItemIsEnabled)) {
      names << entry.data().toString();
    }
  }
  // Makes the result independent of the dialog's own sorting, so tests can compare it with fixed
  // lists.
  names.sort();
  return names;
}

// Records what the dialog offers; with `folder`, also which files each filter
// lets the person choose there. Then hands the dialog to `next`.
ModalDriver::Step Inspect(SeenDialog* seen, const QString& folder, const ModalDriver::Step& next) {
  // Captures by value because the step runs after Inspect has returned; only `seen` stays a
  // pointer, and its target must live until the dialog is done.
  return [=](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    // Any other window is closed and `next` is not called; `seen` keeps its defaults, which the
    // test's comparisons then report.
    if (dialog == nullptr) {
      modal->close();
      return;
    }
    seen->title = dialog->windowTitle();
    // Read before setDirectory below moves the dialog, otherwise it would give `folder` instead of
    // the place where the dialog opened.
    seen->folder = dialog->directory().absolutePath();
    // The object names here are those of Qt's own widget dialog; a native dialog has no such
    // children to find.
    auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    for (int i = 0; i < types->count(); ++i) seen->filters << types->itemText(i);
    seen->selectedFilter = types->currentIndex();
    seen->nameField = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
    if (!folder.isEmpty()) {
      dialog->setDirectory(folder);
      // At most two, the size of choosableByFilter; the save dialog has just one type.
      for (int filter = 0; filter < std::min<int>(2, types->count()); ++filter) {
        // After the switch to the second filter a.txt is still listed from the first, so its
        // presence alone would not show that the new filter has taken effect. The 4 awaited below
        // is the number of files Folder creates and has to change with it.
        dialog->selectNameFilter(dialog->nameFilters().at(filter));
        // The folder is read in the background: wait until a.txt is listed,
        // and under the second filter until all four are (or give up).
        (void)QTest::qWaitFor(
            [&] {
              const QStringList names = Choosable(dialog);
              return names.contains(QStringLiteral("a.txt")) && (filter == 0 || names.size() == 4);
            },
            3000);
        // Recorded even after a timeout, so that a failing comparison shows what was listed.
        seen->choosableByFilter[filter] = Choosable(dialog);
      }
    }
    // With a `folder`, the dialog is now in it and on the last filter tried, so `next` must set
    // the filter it needs.
    next(modal);
  };
}

}  // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// its namesake, which then runs once per row.
class DialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void nameFilters_data();
  void nameFilters();
  void openDialogOffers();
  void openDialogTakesOnlyExistingFiles();
  void saveDialog_data();
  void saveDialog();
  void browseButtons_data();
  void browseButtons();
  void dialogsOpenWhereLastUsed();
};

void DialogsTest::nameFilters_data() {
  QTest::addColumn<QString>("filter");
  QTest::addColumn<QStringList>("expected");
  // Qt takes the patterns from the last parentheses, so the label keeps its own pair and a second
  // one follows. "*.*" becomes "*", since the former would miss names without a dot, such as
  // readme.
  const QStringList open = {"Text files (*.txt) (*.txt)", "All files (*.*) (*)"};
  QTest::newRow("open") << kOpenFilter << open;
  // The bar at the end must not add a third, empty filter.
  QTest::newRow("final bar") << kOpenFilter + QLatin1Char('|') << open;
  QTest::newRow("save") << kSaveFilter
                        << QStringList{"Portable Document Format files (*.pdf) (*.pdf)"};
  // Qt separates patterns by spaces, so the semicolon has to be replaced.
  QTest::newRow("several patterns")
      << "Pictures|*.png;*.jpg|" << QStringList{"Pictures (*.png *.jpg)"};
  QTest::newRow("empty") << "" << QStringList{};
}

void DialogsTest::nameFilters() {
  QFETCH(QString, filter);
  QTEST(NameFilters(filter), "expected");
}

void DialogsTest::openDialogOffers() {
  Folder folder;
  SeenDialog seen;
  // Chooses under filter 1, All files, because readme does not match *.txt.
  ModalDriver driver({Inspect(&seen, folder.dir.path(), ChooseFile(folder.path("readme"), 1))});
  const QString chosen = OpenDialog(nullptr, kOpenFilter, QStringLiteral("Select a text file"), {});
  QCOMPARE(chosen, folder.path("readme"));
  QCOMPARE(seen.title, QStringLiteral("Select a text file"));
  QCOMPARE(seen.filters, (QStringList{"Text files (*.txt)", "All files (*.*)"}));
  QCOMPARE(seen.selectedFilter, 0);
  QCOMPARE(seen.nameField, QString());
  QCOMPARE(seen.choosableByFilter[0], QStringList{"a.txt"});
  QCOMPARE(seen.choosableByFilter[1], (QStringList{"a.txt", "notes.text", "old.pdf", "readme"}));
  QCOMPARE(driver.unexpected(), 0);
}

void DialogsTest::openDialogTakesOnlyExistingFiles() {
  Folder folder;
  // Open is offered for the name of an existing file only.
  const struct {
    // Relative to the folder. "nowhere/a.txt" ends in the name of an existing file but lies in a
    // subfolder that does not exist, so it shows that the whole path counts.
    const char* name;
    int filter;
    bool offered;
  } cases[] = {{"missing.txt", 0, false},
               {"a.txt", 0, true},
               {"readme", 1, true},
               {"nowhere/a.txt", 1, false}};
  // Collected here and checked after the dialog has closed: a failing check inside the step would
  // leave only the lambda, before Enter is pressed, with the dialog still open.
  std::vector<bool> offered;
  SeenBox refusal;
  QString titleAfterwards;
  ModalDriver driver({[&](QWidget* modal) {
                        auto* dialog = qobject_cast<QFileDialog*>(modal);
                        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                        auto* open =
                            dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
                                ->button(QDialogButtonBox::Open);
                        FocusOn(name);
                        for (const auto& entry : cases) {
                          dialog->selectNameFilter(dialog->nameFilters().at(entry.filter));
                          name->setText(folder.path(entry.name));
                          offered.push_back(open->isEnabled());
                        }
                        // Enter with a missing name is refused with a message.
                        name->setText(folder.path("missing.txt"));
                        // Brings up the message box that the second step answers; the dialog is
                        // still open afterwards and goes to the third step.
                        QTest::keyClick(name, Qt::Key_Return);
                      },
                      Answer(QMessageBox::Ok, &refusal), CancelDialog(&titleAfterwards)});
  const QString chosen = OpenDialog(nullptr, kOpenFilter, QStringLiteral("Select a text file"), {});
  QCOMPARE(chosen, QString());
  // Comes before the loop, which would read past the end of `offered` if the first step had not
  // run through.
  QCOMPARE(offered.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    QVERIFY2(offered[i] == cases[i].offered, cases[i].name);
  }
  QVERIFY2(refusal.text.contains(QStringLiteral("missing.txt")), qPrintable(refusal.text));
  QCOMPARE(titleAfterwards, QStringLiteral("Select a text file"));  // back in the dialog
  QCOMPARE(driver.unexpected(), 0);
}

void DialogsTest::saveDialog_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("question");  // the name the question is about
  QTest::addColumn<bool>("yes");
  QTest::addColumn<QString>("chosen");  // empty: back in the dialog, then cancelled
  QTest::newRow("new name, suffix added, create") << "report"
                                                  << "report.pdf" << true << "report.pdf";
  QTest::newRow("new name, not created") << "report"
                                         << "report.pdf" << false << "";
  // "v2" counts as an extension, so the name does not become notes.v2.pdf.
  QTest::newRow("own extension kept") << "notes.v2"
                                      << "notes.v2" << true << "notes.v2";
  // The suffix is added before the check for an existing file: "old" becomes old.pdf, which
  // exists, so the question is about replacing it.
  QTest::newRow("existing, replaced") << "old"
                                      << "old.pdf" << true << "old.pdf";
  QTest::newRow("existing, kept") << "old.pdf"
                                  << "old.pdf" << false << "";
}

void DialogsTest::saveDialog() {
  QFETCH(QString, typed);
  QFETCH(QString, question);
  QFETCH(bool, yes);
  QFETCH(QString, chosen);
  Folder folder;
  // Decides which wording is expected: of the names asked about, only old.pdf is among Folder's
  // files.
  const bool exists = QFile::exists(folder.dir.filePath(question));
  SeenDialog seen;
  SeenBox asked;
  QString titleAfterwards;
  std::vector<ModalDriver::Step> steps = {
      Inspect(&seen, {}, ChooseFile(folder.dir.filePath(typed))),
      Answer(yes ? QMessageBox::Yes : QMessageBox::No, &asked)};
  // No leads back to the open dialog, which must be cancelled before SaveDialog can return.
  if (!yes) steps.push_back(CancelDialog(&titleAfterwards));
  ModalDriver driver(std::move(steps));
  const QString result = SaveDialog(nullptr, kSaveFilter, QStringLiteral("Save PDF As"), {}, {});

  // An empty name needs its own case, because filePath would turn it into the folder's path.
  QCOMPARE(result, chosen.isEmpty() ? QString() : folder.dir.filePath(chosen));
  QCOMPARE(seen.title, QStringLiteral("Save PDF As"));
  QCOMPARE(seen.filters, QStringList{"Portable Document Format files (*.pdf)"});
  QCOMPARE(seen.nameField, QString());
  QVERIFY(asked.seen);
  if (exists) {
    QVERIFY2(asked.text.contains(question + QStringLiteral(" already exists")),
             qPrintable(asked.text));
  } else {
    QCOMPARE(asked.text,
             folder.dir.filePath(question) +
                 QStringLiteral("\nThis file does not exist.\nDo you want to create it?"));
  }
  QCOMPARE(asked.buttons, QMessageBox::Yes | QMessageBox::No);
  if (!yes) QCOMPARE(titleAfterwards, QStringLiteral("Save PDF As"));
  QCOMPARE(driver.unexpected(), 0);
}

void DialogsTest::browseButtons_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<QString>("typed");  // empty: the dialog is cancelled
  QTest::addColumn<int>("filter");     // the file type chosen first
  // A value starting with "=" is the text the box had before, left as it was; any other is a file
  // name in the temporary folder.
  QTest::addColumn<QString>("input");  // what the boxes hold afterwards
  QTest::addColumn<QString>("output");
  // Choosing an input also replaces the output box's text: the extension gives way to .pdf, so
  // notes.text proposes notes.pdf, and readme, having none, gets it appended.
  QTest::newRow("input a.txt") << "btnOpen"
                               << "a.txt" << 0 << "a.txt"
                               << "a.pdf";
  QTest::newRow("input readme") << "btnOpen"
                                << "readme" << 1 << "readme"
                                << "readme.pdf";
  QTest::newRow("input notes.text") << "btnOpen"
                                    << "notes.text" << 1 << "notes.text"
                                    << "notes.pdf";
  QTest::newRow("input cancelled") << "btnOpen"
                                   << "" << 0 << "=in"
                                   << "=out";
  QTest::newRow("output") << "btnSave"
                          << "new" << 0 << "=in"
                          << "new.pdf";
  QTest::newRow("output cancelled") << "btnSave"
                                    << "" << 0 << "=in"
                                    << "=out";
}

void DialogsTest::browseButtons() {
  QFETCH(QString, button);
  QFETCH(QString, typed);
  QFETCH(int, filter);
  QFETCH(QString, input);
  QFETCH(QString, output);
  Folder folder;
  formConvertToPDF w;
  w.txtFilename->setText(QStringLiteral("=in"));
  w.txtOutputFile->setText(QStringLiteral("=out"));
  w.show();
  std::vector<ModalDriver::Step> steps;
  if (typed.isEmpty()) {
    steps.push_back(CancelDialog());
  } else {
    steps.push_back(ChooseFile(folder.dir.filePath(typed), filter));
    // The name is new, so the save dialog is followed by the question whether to create the file.
    if (button == QLatin1String("btnSave")) steps.push_back(Answer(QMessageBox::Yes));
  }
  ModalDriver driver(std::move(steps));
  // Returns only after the dialogs are closed, so the driver has to exist by now.
  w.findChild<QPushButton*>(button)->click();
  const auto expected = [&](const QString& box) {
    return box.startsWith(QLatin1Char('=')) ? box : folder.dir.filePath(box);
  };
  QCOMPARE(w.txtFilename->text(), expected(input));
  QCOMPARE(w.txtOutputFile->text(), expected(output));
  // Two steps only when an output is chosen, the dialog and the question; a cancelled dialog or a
  // chosen input takes one.
  QCOMPARE(driver.taken(), typed.isEmpty() || button == QLatin1String("btnOpen") ? 1U : 2U);
  QCOMPARE(driver.unexpected(), 0);
}

// Both buttons share the folder last used: after new.pdf is saved in `output`, the open dialog
// starts there too. The typed input's folder serves the save dialog only while nothing has been
// chosen yet.
void DialogsTest::dialogsOpenWhereLastUsed() {
  Folder input;
  Folder output;
  formConvertToPDF w;
  w.show();
  // Each Browse in turn: the button, the file chosen, where its dialog
  // should open.
  const struct {
    QPushButton* button;
    QString chosen;
    QString opensIn;
  } steps[] = {
      {w.btnOpen, {}, QDir::currentPath()},                   // cancelled: nothing used yet
      {w.btnSave, output.path("new.pdf"), input.dir.path()},  // beside the typed input
      {w.btnOpen, input.path("a.txt"), output.dir.path()},
      {w.btnSave, output.path("other.pdf"), input.dir.path()},
  };
  // Set before the first Browse, whose dialog still opens in the current folder: a typed input
  // does not move the open dialog.
  w.txtFilename->setText(input.path("a.txt"));
  for (const auto& step : steps) {
    // New for each dialog, because Inspect appends to the list of filters.
    SeenDialog seen;
    const ModalDriver::Step choose =
        step.chosen.isEmpty() ? CancelDialog() : ChooseFile(step.chosen);
    std::vector<ModalDriver::Step> answers = {Inspect(&seen, {}, choose)};
    if (step.button == w.btnSave) answers.push_back(Answer(QMessageBox::Yes));  // create it
    ModalDriver driver(std::move(answers));
    step.button->click();
    QCOMPARE(seen.folder, step.opensIn);
    if (!step.chosen.isEmpty()) {
      QCOMPARE(step.button == w.btnSave ? w.txtOutputFile->text() : w.txtFilename->text(),
               step.chosen);
    }
    QCOMPARE(driver.unexpected(), 0);
  }
  // The titles stay as they are.
  SeenDialog seen;
  ModalDriver driver({Inspect(&seen, {}, CancelDialog())});
  w.btnSave->click();
  QCOMPARE(seen.title, QStringLiteral("Save PDF As"));
  // The input box still names a file in the other folder, so this shows that the folder last used
  // comes first.
  QCOMPARE(seen.folder, output.dir.path());
}

// Creates the QApplication that widgets need. The moc file is included below because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
