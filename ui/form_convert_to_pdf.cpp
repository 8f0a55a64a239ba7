#include "form_convert_to_pdf.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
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
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionComplex>
#include <QTimer>
#include <QUrl>

#include "document_opener.h"
#include "file_dialogs.h"
#include "message_box_reporter.h"
#include "named_list_accessible.h"
#include "output_name.h"
#include "page_icon.h"
#include "setting_choices.h"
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
  AnnounceListsByName();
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

  // The text boxes with their labels: caption, label and box, each place in
  // twips. Created in the order of the focus cycle, the Browse buttons
  // after them.
#define NAMED(member) (member), #member
  const struct {
    QLabel*& label;
    const char* labelname;
    QString caption;
    QRect labelplace;
    Qt::Alignment alignment;
    QLineEdit*& box;
    const char* boxname;
    QRect boxplace;
  } fields[] = {
      {NAMED(lblAuthor), QStringLiteral("Author Name:"), Twips(150, 1230, 1230, 255),
       Qt::AlignRight, NAMED(txtAuthor), Twips(1470, 1185, 5100, 360)},
      {NAMED(lblCreator), QStringLiteral("Creator:"), Twips(150, 1680, 1230, 255), Qt::AlignRight,
       NAMED(txtCreator), Twips(1470, 1635, 5100, 360)},
      {NAMED(lblKeyword), QStringLiteral("Keywords:"), Twips(150, 2145, 1230, 255), Qt::AlignRight,
       NAMED(txtKeywords), Twips(1470, 2100, 5100, 360)},
      {NAMED(lblSubject), QStringLiteral("Subject:"), Twips(150, 2610, 1230, 255), Qt::AlignRight,
       NAMED(txtSubject), Twips(1470, 2565, 5100, 360)},
      {NAMED(lblTitle), QStringLiteral("Title"), Twips(150, 3090, 1230, 255), Qt::AlignRight,
       NAMED(txtTitle), Twips(1470, 3045, 5100, 360)},
      {NAMED(lblFilename), QStringLiteral("Input File:"), Twips(135, 3525, 2895, 240),
       Qt::AlignLeft, NAMED(txtFilename), Twips(120, 3780, 6420, 345)},
      {NAMED(lblOutputFile), QStringLiteral("Output File:"), Twips(120, 4425, 2895, 225),
       Qt::AlignLeft, NAMED(txtOutputFile), Twips(120, 4650, 6420, 345)},
  };
  for (const auto& field : fields) {
    label(field.label, field.labelname, field.caption, field.labelplace, field.alignment);
    textBox(field.box, field.boxname, field.boxplace);
    // A screen reader names the box by its label.
    field.label->setBuddy(field.box);
  }
  button(NAMED(btnOpen), QStringLiteral("&Browse.."), Twips(4980, 4140, 1560, 330));
  button(NAMED(btnSave), QStringLiteral("Br&owse.."), Twips(4980, 5010, 1560, 330));
  list(NAMED(cmbFont), Twips(120, 5040, 2055, 315));
  list(NAMED(cmbFontSize), Twips(2160, 5040, 690, 315));
  list(NAMED(cmbRotation), Twips(2835, 5040, 690, 315));
  button(NAMED(btnConvert), QStringLiteral("&Produce PDF"), Twips(960, 5640, 1350, 420));

  // The white header band with the picture, the caption and the maker.
  frmTitle = new QFrame(this);
  frmTitle->setObjectName(QStringLiteral("frmTitle"));
  frmTitle->setGeometry(Twips(-45, -15, 6720, 1020));
  frmTitle->setFrameShape(QFrame::NoFrame);
  frmTitle->setAutoFillBackground(true);
  // Its texts are dark whatever the desktop's colours: a dark theme's light
  // text would vanish on the white band.
  QPalette band = frmTitle->palette();
  band.setColor(QPalette::Window, QColor(255, 255, 255));
  band.setColor(QPalette::WindowText, QColor(0, 0, 0));
  frmTitle->setPalette(band);

  button(NAMED(btnClose), QStringLiteral("Close"), Twips(2520, 5640, 1350, 420));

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

  list(NAMED(cmbPageSize), Twips(3540, 5040, 1065, 315));
#undef NAMED

  lblMaker = new QLabel(QStringLiteral("tavlo"), frmTitle);
  lblMaker->setObjectName(QStringLiteral("Label1"));
  lblMaker->setGeometry(Twips(5040, 120, 1455, 615));
  lblMaker->setFont(HeaderFont(false));
  lblMaker->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  imgIcon = new QLabel(frmTitle);
  imgIcon->setObjectName(QStringLiteral("imgIcon"));
  imgIcon->setGeometry(Twips(120, 120, 570, 615));
  imgIcon->setPixmap(QPixmap::fromImage(DrawPagePicture(imgIcon->size())));

  // Every control but the two header texts uses the controls' font.
  QStyle* look = SharedWindowStyle();
  setStyle(look);
  for (QWidget* control : findChildren<QWidget*>()) {
    control->setStyle(look);
    if (control != lblCaption && control != lblMaker) control->setFont(ControlFont());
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

  nameForScreenReaders();
  openDocument = OpenWithDesktop;

  Form_Load();
}

// What a screen reader says for the controls that no label names: the two
// Browse buttons look alike, and the lists would be named by their current
// entry. The captions on the screen stay as they are. It changes the
// controls, so it is no const member.
// NOLINTNEXTLINE(readability-make-member-function-const)
void formConvertToPDF::nameForScreenReaders() {
  btnOpen->setAccessibleName(QStringLiteral("Browse for the input file"));
  btnSave->setAccessibleName(QStringLiteral("Browse for the output file"));
  cmbFont->setAccessibleName(QStringLiteral("Font"));
  cmbFontSize->setAccessibleName(QStringLiteral("Size"));
  cmbRotation->setAccessibleName(QStringLiteral("Rotation"));
  cmbPageSize->setAccessibleName(QStringLiteral("Page size"));
  imgIcon->setAccessibleName(QStringLiteral("Picture of a page"));
}

// The load step: the product text, the lists and their defaults.
void formConvertToPDF::Form_Load() {
  txtCreator->setText(QString::fromStdString(ProductText()));
  setWindowTitle(txtCreator->text());
  // Each entry carries its value; the window lists fewer rotations and page
  // sizes than the tool accepts.
  for (const char* font : kFontChoices) cmbFont->addItem(QString::fromLatin1(font), font);
  for (const int16_t size : kFontSizeChoices) {
    cmbFontSize->addItem(QString::number(size) + QStringLiteral("pt"), size);
  }
  for (const RotationChoice& rotation : kRotationChoices) {
    if (!rotation.inwindow) continue;
    cmbRotation->addItem(QString::number(rotation.degrees) + QStringLiteral("°"), rotation.degrees);
  }
  const ConversionSettings defaults;
  int page = 0;
  for (const PageSizeChoice& choice : kPageSizeChoices) {
    if (choice.inwindow) cmbPageSize->addItem(QString::fromLatin1(choice.caption), page);
    if (choice.pwidth == defaults.pwidth && choice.pheight == defaults.pheight) {
      cmbPageSize->setCurrentIndex(cmbPageSize->findData(page));
    }
    ++page;
  }
  cmbFont->setCurrentIndex(cmbFont->findData(QString::fromStdString(defaults.FontName)));
  cmbFontSize->setCurrentIndex(cmbFontSize->findData(defaults.FontSize));
  cmbRotation->setCurrentIndex(cmbRotation->findData(defaults.Rotation));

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
  // A path typed into the input box is as good as one chosen with Browse:
  // when the box is left holding an existing file, the output name is
  // proposed, unless the person has given one.
  if (event->type() == QEvent::FocusOut && watched == txtFilename &&
      txtOutputFile->text().isEmpty() && QFileInfo(txtFilename->text()).isFile()) {
    proposeOutputName(txtFilename->text());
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
  ConversionSettings settings;
  settings.TextAuthor = txtAuthor->text().toStdString();
  settings.TextCreator = txtCreator->text().toStdString();
  settings.TextKeywords = txtKeywords->text().toStdString();
  settings.TextSubject = txtSubject->text().toStdString();
  settings.TextTitle = txtTitle->text().toStdString();
  settings.FontName = cmbFont->currentData().toString().toStdString();
  settings.FontSize = static_cast<int16_t>(cmbFontSize->currentData().toInt());
  settings.Rotation = static_cast<int16_t>(cmbRotation->currentData().toInt());
  const PageSizeChoice& page =
      kPageSizeChoices[static_cast<size_t>(cmbPageSize->currentData().toInt())];
  settings.pwidth = page.pwidth;
  settings.pheight = page.pheight;

  MessageBoxReporter reporter(this);
  bool completed = false;
  {
    const BusyCursor busy;
    // Ctrl-C or SIGTERM during the conversion lets the writer remove its
    // partial output before the program ends.
    ConversionRequest request;
    request.input = filename;
    request.output = outputfile;
    request.settings = settings;
    request.reporter = &reporter;
    completed = RunConversion(request, convert);
  }
  if (InterruptedExitStatus() != 0) {
    // The program ends as the signal asked: with 128 + the signal when the
    // old output was kept, with 0 when the document was already in place.
    QCoreApplication::exit(completed ? 0 : InterruptedExitStatus());
    return;
  }

  // After a failure its message is the last word; the window stays as it is.
  reporter.ShowFailures();
  if (!completed) return;

  const QString warnings = reporter.WarningText();
  const bool startedwithfile = FileExists(cmdfile);
  if (startedwithfile) {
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
  // Shown under the question, not behind a button.
  if (!warnings.isEmpty()) prompt.setInformativeText(warnings);
  if (prompt.exec() != QMessageBox::Yes) return;

  // The full path, so that the person can find the file in another way.
  const QString path = QFileInfo(txtOutputFile->text()).absoluteFilePath();
  const QPointer<formConvertToPDF> window(this);
  openDocument(path, [window, path](const QString& reason) {
    if (window) ShowMessage(window, QStringLiteral("Cannot open '%1': %2").arg(path, reason));
  });
}

void formConvertToPDF::btnOpen_Click() {
  const QString chosen =
      OpenDialog(this, QStringLiteral("Text files (*.txt)|*.txt|All files (*.*)|*.*"),
                 QStringLiteral("Select a text file"), lastFolder_);
  if (chosen.isEmpty()) return;
  lastFolder_ = QFileInfo(chosen).absolutePath();
  useInputFile(chosen);
}

void formConvertToPDF::useInputFile(const QString& path) {
  txtFilename->setText(path);
  proposeOutputName(txtFilename->text());
}

// It changes the window's boxes, so it is no const member.
// NOLINTNEXTLINE(readability-make-member-function-const)
void formConvertToPDF::proposeOutputName(const QString& path) {
  txtOutputFile->setText(ShownName(DefaultOutputName(FileSystemName(path))));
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
  // Before any file was chosen, the PDF most likely goes beside its input.
  QString folder = lastFolder_;
  if (folder.isEmpty() && !txtFilename->text().isEmpty()) {
    const QFileInfo input(txtFilename->text());
    if (input.absoluteDir().exists()) folder = input.absolutePath();
  }
  const QString chosen =
      SaveDialog(this, QStringLiteral("Portable Document Format files (*.pdf)|*.pdf"),
                 QStringLiteral("Save PDF As"), folder, QString());
  if (chosen.isEmpty()) return;
  lastFolder_ = QFileInfo(chosen).absolutePath();
  txtOutputFile->setText(chosen);
}
