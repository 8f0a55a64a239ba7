// Files dropped on the window become its input, as the Browse button's
// choice does; anything that is not a local file changes nothing.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <memory>

#include "form_convert_to_pdf.h"
#include "pdf_check.h"
#include "test_support.h"

// Qt Test runs the private slots as tests, and localFilesFillTheInput runs once per row of its
// _data partner. Each test builds its own window, so no text carries over from one to the next.
class DropTest : public QObject {
  Q_OBJECT

 private slots:
  void localFilesFillTheInput_data();
  void localFilesFillTheInput();
  void otherDropsChangeNothing();
  void textStillDropsIntoABox();
};

namespace {

// Sends a whole drag and drop of `mime` to the middle of `target`. Returns
// whether the drop was accepted.
bool dropOn(QWidget* target, QMimeData* mime) {
  const QPointF at(target->width() / 2.0, target->height() / 2.0);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  // A refused enter ends the drag here, because a drop is delivered only to a target that accepted
  // the enter.
  if (!enter.isAccepted()) return false;
  QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

// The caller owns the result. The first address is set as plain text too, which gives a text box
// something it could take instead of the file.
QMimeData* urls(const QList<QUrl>& list) {
  auto* mime = new QMimeData;
  mime->setUrls(list);
  mime->setText(list.isEmpty() ? QString() : list.first().toString());
  return mime;
}

}  // namespace

void DropTest::localFilesFillTheInput_data() {
  QTest::addColumn<QString>("target");
  // An empty name stands for the window itself; the other rows name a child control that is looked
  // up by object name.
  QTest::newRow("window") << QString();
  QTest::newRow("author box") << QStringLiteral("txtAuthor");
  QTest::newRow("input box") << QStringLiteral("txtFilename");
  QTest::newRow("font list") << QStringLiteral("cmbFont");
}

void DropTest::localFilesFillTheInput() {
  QFETCH(QString, target);
  QTemporaryDir dir;
  // The two names cover both ways to derive the output: "readme" has no extension and becomes
  // "readme.pdf", while "notes.text" has its extension replaced and becomes "notes.pdf".
  const QString readme = dir.filePath(QStringLiteral("readme"));
  const QString notes = dir.filePath(QStringLiteral("notes.text"));
  writefile(readme.toStdString(), "x");
  writefile(notes.toStdString(), "y");
  formConvertToPDF w;
  w.txtAuthor->setText(QStringLiteral("Ann"));
  // An output given earlier must give way to the one derived from the dropped file.
  w.txtOutputFile->setText(QStringLiteral("/old/output.pdf"));
  w.show();
  QWidget* on = target.isEmpty() ? static_cast<QWidget*>(&w) : w.findChild<QWidget*>(target);
  QVERIFY(on != nullptr);

  // Of several files the first one counts, so notes.text must leave no trace in the boxes here.
  std::unique_ptr<QMimeData> two(urls({QUrl::fromLocalFile(readme), QUrl::fromLocalFile(notes)}));
  QVERIFY(dropOn(on, two.get()));
  QCOMPARE(w.txtFilename->text(), readme);
  QCOMPARE(w.txtOutputFile->text(), readme + QStringLiteral(".pdf"));
  QCOMPARE(w.txtAuthor->text(), QStringLiteral("Ann"));  // the box did not take the text

  // A second drop on the same window replaces both the input and the output that the first drop
  // set.
  std::unique_ptr<QMimeData> one(urls({QUrl::fromLocalFile(notes)}));
  QVERIFY(dropOn(on, one.get()));
  QCOMPARE(w.txtFilename->text(), notes);
  QCOMPARE(w.txtOutputFile->text(), dir.filePath(QStringLiteral("notes.pdf")));
}

void DropTest::otherDropsChangeNothing() {
  QTemporaryDir dir;
  formConvertToPDF w;
  w.txtFilename->setText(QStringLiteral("/in.txt"));
  w.txtOutputFile->setText(QStringLiteral("/out.pdf"));
  w.show();
  std::unique_ptr<QMimeData> web(urls({QUrl(QStringLiteral("https://example.org/a.txt"))}));
  // The folder is a local address and exists, so being local is not enough to be accepted.
  std::unique_ptr<QMimeData> folder(urls({QUrl::fromLocalFile(dir.path())}));
  auto* plain = new QMimeData;
  plain->setText(QStringLiteral("just text"));
  std::unique_ptr<QMimeData> text(plain);
  for (QMimeData* mime : {web.get(), folder.get(), text.get()}) QVERIFY(!dropOn(&w, mime));
  // An address that is no local file is refused by the text boxes too.
  for (QMimeData* mime : {web.get(), folder.get()}) QVERIFY(!dropOn(w.txtFilename, mime));
  // Both boxes were filled beforehand, so a drop that cleared them would show up as well as one
  // that replaced them.
  QCOMPARE(w.txtFilename->text(), QStringLiteral("/in.txt"));
  QCOMPARE(w.txtOutputFile->text(), QStringLiteral("/out.pdf"));
}

void DropTest::textStillDropsIntoABox() {
  formConvertToPDF w;
  w.show();
  auto* plain = new QMimeData;
  plain->setText(QStringLiteral("Dropped title"));
  std::unique_ptr<QMimeData> text(plain);
  // The window refuses plain text, as otherDropsChangeNothing checks, but a text box takes it, and
  // the input box stays empty.
  QVERIFY(dropOn(w.txtTitle, text.get()));
  QCOMPARE(w.txtTitle->text(), QStringLiteral("Dropped title"));
  QCOMPARE(w.txtFilename->text(), QString());
}

QTEST_MAIN(DropTest)
#include "drop_test.moc"
