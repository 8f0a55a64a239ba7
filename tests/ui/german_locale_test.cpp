// A whole conversion from the window under a German locale, whose decimal
// point is a comma: the list texts are still read with a period, and every
// number in the PDF keeps its period.
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <clocale>

#include "form_convert_to_pdf.h"
#include "pdf_check.h"
#include "test_support.h"
#include "toolkit_translations.h"
#include "ui_test_support.h"

class GermanLocaleTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void conversionFromTheWindow();
};

// As the program starts its toolkit.
void GermanLocaleTest::initTestCase() {
  QVERIFY2(LoadToolkitTranslations(*QCoreApplication::instance()),
           "no German translation of Qt's texts (qt6-translations-l10n)");
}

void GermanLocaleTest::conversionFromTheWindow() {
  // The toolkit has adopted the locale, down to the C library's numbers.
  QVERIFY2(QLocale::system().decimalPoint() == QStringLiteral(","),
           "run with LC_ALL=de_DE.UTF-8 (the setup generates that locale)");
  QCOMPARE(std::localeconv()->decimal_point, std::string(","));

  QTemporaryDir dir;
  const QString input = dir.filePath(QStringLiteral("Straße.txt"));
  writefile(QFile::encodeName(input).toStdString(), "Grüße aus Köln\n");
  formConvertToPDF w;
  w.txtFilename->setText(input);
  w.txtOutputFile->setText(dir.filePath(QStringLiteral("Straße.pdf")));
  w.txtTitle->setText(QStringLiteral("Bericht 3,5"));
  w.cmbFont->setCurrentIndex(0);      // Courier
  w.cmbFontSize->setCurrentIndex(2);  // 12pt
  w.cmbRotation->setCurrentIndex(1);  // 90°
  w.cmbPageSize->setCurrentIndex(1);  // 8.5" x 14"
  SeenBox prompt;
  ModalDriver driver({Answer(QMessageBox::No, &prompt)});
  w.btnConvert->click();
  // The program's own question as written, the toolkit's buttons in German.
  QCOMPARE(prompt.text,
           QStringLiteral("PDF file is done.\n\nDo you want to open the generated PDF file?"));
  QCOMPARE(prompt.buttonTexts.value(QMessageBox::Yes), QStringLiteral("&Ja"));
  QCOMPARE(prompt.buttonTexts.value(QMessageBox::No), QStringLiteral("&Nein"));

  const CheckedPdf pdf = checkpdf(
      readfile(QFile::encodeName(dir.filePath(QStringLiteral("Straße.pdf"))).toStdString()));
  QCOMPARE(pdf.error, std::string());
  QCOMPARE(pdf.mediabox, std::string("[ 0 0 612 1008 ]"));  // 8.5 read as 8.5, not 8
  QCOMPARE(pdf.basefont, std::string("/Courier"));
  const CheckedPage& page = pdf.pages.at(0);
  QCOMPARE(page.fontsize, std::string("12"));
  QCOMPARE(page.rotate, std::string("90"));
  QCOMPARE(page.lines, std::vector<std::string>{"Gr\xFC\xDF"
                                                "e aus K\xF6ln"});
  for (const std::string& number : {page.leading, page.top, page.footerx}) {
    QVERIFY2(number.find(',') == std::string::npos, number.c_str());
  }
  QCOMPARE(decodeinfo(pdf.info.at("/Title")), std::string("Bericht 3,5"));
  QCOMPARE(driver.unexpected(), 0);
}

QTEST_MAIN(GermanLocaleTest)
#include "german_locale_test.moc"
