#include "form_convert_to_pdf.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionComplex>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "file_dialogs.h"
#include "interrupt.h"
#include "message_box_reporter.h"
#include "output_name.h"
#include "page_icon.h"
#include "version.h"

namespace {

// Positions and sizes are kept in twips, 15 to a pixel at 96 dots per inch.
QRect Twips(int left, int top, int width, int height) {
  return {left / 15, top / 15, width / 15, height / 15};
}

// Fusion with a narrower drop-down arrow, so that "180°" fits a list 46
// pixels wide. The window applies it to itself and all its controls: the
// layout is in fixed pixels, so it must not change with the desktop's style.
class WindowStyle : public QProxyStyle {
 public:
  WindowStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                       const QWidget* widget) const override {
    if (control != CC_ComboBox || (part != SC_ComboBoxArrow && part != SC_ComboBoxEditField)) {
      return QProxyStyle::subControlRect(control, option, part, widget);
    }
    constexpr int kArrowWidth = 14;
    constexpr int kFrame = 2;
    constexpr int kTextIndent = 2;
    const QRect box = option->rect;
    QRect rect;
    if (part == SC_ComboBoxArrow) {
      rect = QRect(box.right() - kArrowWidth + 1, box.top(), kArrowWidth, box.height());
    } else {
      rect = QRect(box.left() + kFrame + kTextIndent, box.top() + kFrame,
                   box.width() - kArrowWidth - 2 * kFrame - kTextIndent + 1,
                   box.height() - 2 * kFrame);
      if (option->state & (State_Sunken | State_On)) rect.translate(1, 1);
    }
    return visualRect(option->direction, box, rect);
  }
};

// The first local file (not a folder) among dragged URLs; empty if none.
QString DroppedFile(const QMimeData* mime) {
  if (mime == nullptr || !mime->hasUrls()) return {};
  for (const QUrl& url : mime->urls()) {
    if (url.isLocalFile() && !QFileInfo(url.toLocalFile()).isDir()) return url.toLocalFile();
  }
  return {};
}

QStyle* SharedWindowStyle() {
  static QStyle* style = [] {
    auto* created = new WindowStyle;
    created->setParent(QCoreApplication::instance());  // lives as long as the program
    return created;
  }();
  return style;
}

// The controls' font: small enough that every caption and list entry fits
// the original's pixel layout with the wide default fonts of Linux.
QFont ControlFont() {
  QFont font(QStringLiteral("Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(10);
  return font;
}

// The header's two texts: 18 points at 96 dots per inch.
QFont HeaderFont(bool bold) {
  QFont font(QStringLiteral("Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(24);
  font.setBold(bold);
  return font;
}

// The number at the start of `text`, with a period as the decimal point
// whatever the locale: "10pt" gives 10, "8.5\" x 11\"" gives 8.5, a text
// without a leading number 0.
double LeadingNumber(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  double value = 0;
  const auto [end, error] = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(),
                                            value, std::chars_format::fixed);
  return error == std::errc() ? value : 0.0;
}

// The leading number rounded to the nearest integer, ties to even.
int16_t LeadingInteger(const QString& text) {
  const double rounded = std::nearbyint(LeadingNumber(text));
  return static_cast<int16_t>(std::clamp(rounded, -32768.0, 32767.0));
}

std::string FileSystemName(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString ShownName(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

// Shows the busy cursor over the whole program while it lives.
struct BusyCursor {
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

formConvertToPDF::formConvertToPDF(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("formConvertToPDF"));
  // An ordinary main window (it can be minimised) rather than a dialog.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFixedSize(6675 / 15, 6165 / 15);
  setWindowIcon(PageIcon());
  setAcceptDrops(true);

  const auto label = [this](QLabel*& control, const char* name, const QString& caption,
                            QRect geometry, Qt::Alignment alignment) {
    control = new QLabel(caption, this);
    control->setObjectName(QLatin1String(name));
    control->setGeometry(geometry);
    control->setAlignment(alignment | Qt::AlignVCenter);
  };
  const auto textBox = [this](QLineEdit*& control, const char* name, QRect geometry) {
    control = new QLineEdit(this);
    control->setObjectName(QLatin1String(name));
    control->setGeometry(geometry);
    control->installEventFilter(this);
  };
  const auto button = [this](QPushButton*& control, const char* name, const QString& caption,
                             QRect geometry) {
    control = new QPushButton(caption, this);
    control->setObjectName(QLatin1String(name));
    control->setGeometry(geometry);
  };
  const auto list = [this](QComboBox*& control, const char* name, QRect geometry) {
    control = new QComboBox(this);
    control->setObjectName(QLatin1String(name));
    control->setGeometry(geometry);
    control->setEditable(false);
  };

  // Created in the order of the focus cycle.
  label(lblAuthor, "lblAuthor", QStringLiteral("Author Name:"), Twips(150, 1230, 1230, 255),
        Qt::AlignRight);
  textBox(txtAuthor, "txtAuthor", Twips(1470, 1185, 5100, 360));
  label(lblCreator, "lblCreator", QStringLiteral("Creator:"), Twips(150, 1680, 1230, 255),
        Qt::AlignRight);
  textBox(txtCreator, "txtCreator", Twips(1470, 1635, 5100, 360));
  label(lblKeyword, "lblKeyword", QStringLiteral("Keywords:"), Twips(150, 2145, 1230, 255),
        Qt::AlignRight);
  textBox(txtKeywords, "txtKeywords", Twips(1470, 2100, 5100, 360));
  label(lblSubject, "lblSubject", QStringLiteral("Subject:"), Twips(150, 2610, 1230, 255),
        Qt::AlignRight);
  textBox(txtSubject, "txtSubject", Twips(1470, 2565, 5100, 360));
  label(lblTitle, "lblTitle", QStringLiteral("Title"), Twips(150, 3090, 1230, 255), Qt::AlignRight);
  textBox(txtTitle, "txtTitle", Twips(1470, 3045, 5100, 360));
  label(lblFilename, "lblFilename", QStringLiteral("Input File:"), Twips(135, 3525, 2895, 240),
        Qt::AlignLeft);
  textBox(txtFilename, "txtFilename", Twips(120, 3780, 6420, 345));
  button(btnOpen, "btnOpen", QStringLiteral("&Browse.."), Twips(4980, 4140, 1560, 330));
  label(lblOutputFile, "lblOutputFile", QStringLiteral("Output File:"), Twips(120, 4425, 2895, 225),
        Qt::AlignLeft);
  textBox(txtOutputFile, "txtOutputFile", Twips(120, 4650, 6420, 345));
  button(btnSave, "btnSave", QStringLiteral("Br&owse.."), Twips(4980, 5010, 1560, 330));
  list(cmbFont, "cmbFont", Twips(120, 5040, 2055, 315));
  list(cmbFontSize, "cmbFontSize", Twips(2160, 5040, 690, 315));
  list(cmbRotation, "cmbRotation", Twips(2835, 5040, 690, 315));
  button(btnConvert, "btnConvert", QStringLiteral("&Produce PDF"), Twips(960, 5640, 1350, 420));

  // The white header band with the picture, the caption and the maker.
  frmTitle = new QFrame(this);
  frmTitle->setObjectName(QStringLiteral("frmTitle"));
  frmTitle->setGeometry(Twips(-45, -15, 6720, 1020));
  frmTitle->setFrameShape(QFrame::NoFrame);
  frmTitle->setAutoFillBackground(true);
  QPalette white = frmTitle->palette();
  white.setColor(QPalette::Window, QColor(255, 255, 255));
  frmTitle->setPalette(white);

  button(btnClose, "btnClose", QStringLiteral("Close"), Twips(2520, 5640, 1350, 420));

  lblCaption = new QLabel(QStringLiteral("PDF Converter"), frmTitle);
  lblCaption->setObjectName(QStringLiteral("lblCaption"));
  lblCaption->setGeometry(Twips(720, 225, 3945, 540));
  lblCaption->setFont(HeaderFont(true));
  lblCaption->setAutoFillBackground(true);
  lblCaption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  frmSep = new QFrame(this);
  frmSep->setObjectName(QStringLiteral("frmSep"));
  frmSep->setGeometry(Twips(-60, 5385, 6765, 120));
  frmSep->setFrameShape(QFrame::HLine);
  frmSep->setFrameShadow(QFrame::Sunken);

  list(cmbPageSize, "cmbPageSize", Twips(3540, 5040, 1065, 315));

  Label1 = new QLabel(QStringLiteral("tavlo"), frmTitle);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(Twips(5040, 120, 1455, 615));
  Label1->setFont(HeaderFont(false));
  Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  imgIcon = new QLabel(frmTitle);
  imgIcon->setObjectName(QStringLiteral("imgIcon"));
  imgIcon->setGeometry(Twips(120, 120, 570, 615));
  imgIcon->setPixmap(QPixmap::fromImage(DrawPagePicture(imgIcon->size())));

  // Every control but the two header texts uses the controls' font.
  QStyle* look = SharedWindowStyle();
  setStyle(look);
  for (QWidget* control : findChildren<QWidget*>()) {
    control->setStyle(look);
    if (control != lblCaption && control != Label1) control->setFont(ControlFont());
  }

  QWidget* const focusCycle[] = {txtAuthor,   txtCreator,  txtKeywords,   txtSubject, txtTitle,
                                 txtFilename, btnOpen,     txtOutputFile, btnSave,    cmbFont,
                                 cmbFontSize, cmbRotation, btnConvert,    btnClose,   cmbPageSize};
  for (size_t i = 0; i + 1 < std::size(focusCycle); ++i) {
    setTabOrder(focusCycle[i], focusCycle[i + 1]);
  }

  btnConvert->setDefault(true);
  connect(btnConvert, &QPushButton::clicked, this, &formConvertToPDF::btnConvert_Click);
  connect(btnOpen, &QPushButton::clicked, this, &formConvertToPDF::btnOpen_Click);
  connect(btnSave, &QPushButton::clicked, this, &formConvertToPDF::btnSave_Click);
  connect(btnClose, &QPushButton::clicked, this, &QWidget::close);

  openDocument = [](const QString& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
  };

  // The load step: the product text, the lists and their defaults.
  txtCreator->setText(QString::fromStdString(ProductText()));
  setWindowTitle(txtCreator->text());
  cmbFont->addItems(
      {QStringLiteral("Courier"), QStringLiteral("Times-Roman"), QStringLiteral("Arial")});
  cmbFontSize->addItems({QStringLiteral("8pt"), QStringLiteral("10pt"), QStringLiteral("12pt"),
                         QStringLiteral("14pt"), QStringLiteral("16pt"), QStringLiteral("18pt"),
                         QStringLiteral("20pt")});
  cmbRotation->addItems({QStringLiteral("0°"), QStringLiteral("90°"), QStringLiteral("180°"),
                         QStringLiteral("360°")});
  cmbPageSize->addItems({QStringLiteral("8.5\" x 11\""), QStringLiteral("8.5\" x 14\""),
                         QStringLiteral("14\" x 11\"")});
  cmbFont->setCurrentIndex(1);
  cmbFontSize->setCurrentIndex(1);
  cmbRotation->setCurrentIndex(0);
  cmbPageSize->setCurrentIndex(0);

  txtAuthor->setFocus(Qt::OtherFocusReason);
}

bool formConvertToPDF::eventFilter(QObject* watched, QEvent* event) {
  // A text box would take a dropped file's address as text; the window takes
  // the file instead, and refuses other addresses. Dragged text still goes
  // into the box.
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
      auto* drag = static_cast<QDropEvent*>(event);
      if (drag->mimeData() == nullptr || !drag->mimeData()->hasUrls()) break;
      if (DroppedFile(drag->mimeData()).isEmpty()) {
        drag->ignore();
      } else if (event->type() == QEvent::Drop) {
        dropEvent(drag);
      } else {
        drag->acceptProposedAction();
      }
      return true;
    }
    default: break;
  }
  // Only the seven text boxes are watched: whenever one gains the focus, its
  // whole text is selected. A mouse click places the cursor after the focus
  // event, so the selection is made once more after the click.
  if (event->type() == QEvent::FocusIn) {
    auto* box = static_cast<QLineEdit*>(watched);
    box->selectAll();
    if (static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason) {
      QTimer::singleShot(0, box, [box] {
        if (box->hasFocus()) box->selectAll();
      });
    }
  }
  return QDialog::eventFilter(watched, event);
}

void formConvertToPDF::btnConvert_Click() {
  if (txtFilename->text().isEmpty() || txtOutputFile->text().isEmpty()) {
    ShowMessage(this, QStringLiteral("Please specify file names."));
    return;
  }
  const std::string filename = FileSystemName(txtFilename->text());
  const std::string outputfile = FileSystemName(txtOutputFile->text());
  const std::string TextAuthor = txtAuthor->text().toStdString();
  const std::string TextCreator = txtCreator->text().toStdString();
  const std::string TextKeywords = txtKeywords->text().toStdString();
  const std::string TextSubject = txtSubject->text().toStdString();
  const std::string TextTitle = txtTitle->text().toStdString();
  const std::string FontName = cmbFont->currentText().toStdString();
  const int16_t FontSize = LeadingInteger(cmbFontSize->currentText());
  const int16_t Rotation = LeadingInteger(cmbRotation->currentText());
  const QString pageSize = cmbPageSize->currentText();
  const auto pwidth = static_cast<float>(LeadingNumber(pageSize));
  const auto pheight = static_cast<float>(LeadingNumber(pageSize.right(3)));

  MessageBoxReporter reporter(this);
  state_.reporter = &reporter;
  // Ctrl-C or SIGTERM during the conversion lets the writer remove its
  // partial output before the program ends.
  state_.interrupted = &gInterruptSignal;
  bool completed = false;
  {
    const BusyCursor busy;
    BeginConversion();
    completed = convert(state_, filename, outputfile, TextAuthor, TextCreator, TextKeywords,
                        TextSubject, TextTitle, FontName, FontSize, Rotation, pwidth, pheight);
    EndConversion();
  }
  state_.reporter = nullptr;
  if (InterruptedExitStatus() != 0) {
    QCoreApplication::exit(InterruptedExitStatus());
    return;
  }

  // After a failure its message is the last word; the window stays as it is.
  reporter.ShowFailures();
  if (!completed) return;

  const QString warnings = reporter.WarningText();
  if (FileExists(cmdfile)) {
    // The file named on the command line exists by now: the program ends.
    if (!warnings.isEmpty()) ShowMessage(this, warnings);
    close();
    return;
  }
  QMessageBox prompt(
      QMessageBox::Question, MessageTitle(),
      QStringLiteral("PDF file is done.\n\nDo you want to open the generated PDF file?"),
      QMessageBox::Yes | QMessageBox::No, this);
  prompt.setDefaultButton(QMessageBox::No);
  if (!warnings.isEmpty()) prompt.setDetailedText(warnings);
  if (prompt.exec() == QMessageBox::Yes) openDocument(txtOutputFile->text());
}

void formConvertToPDF::btnOpen_Click() {
  const QString chosen =
      OpenDialog(this, QStringLiteral("Text files (*.txt)|*.txt|All files (*.*)|*.*"),
                 QStringLiteral("Select a text file"), QString());
  if (chosen.isEmpty()) return;
  useInputFile(chosen);
}

// It changes the window's boxes, so it is no const member.
// NOLINTNEXTLINE(readability-make-member-function-const)
void formConvertToPDF::useInputFile(const QString& path) {
  txtFilename->setText(path);
  txtOutputFile->setText(ShownName(DefaultOutputName(FileSystemName(txtFilename->text()))));
}

void formConvertToPDF::dragEnterEvent(QDragEnterEvent* event) {
  if (!DroppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void formConvertToPDF::dragMoveEvent(QDragMoveEvent* event) {
  if (!DroppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void formConvertToPDF::dropEvent(QDropEvent* event) {
  const QString path = DroppedFile(event->mimeData());
  if (path.isEmpty()) return;
  useInputFile(path);
  event->acceptProposedAction();
}

void formConvertToPDF::btnSave_Click() {
  const QString chosen =
      SaveDialog(this, QStringLiteral("Portable Document Format files (*.pdf)|*.pdf"),
                 QStringLiteral("Save PDF As"), QString(), QString());
  if (chosen.isEmpty()) return;
  txtOutputFile->setText(chosen);
}
