// The program started as a person starts it, with and without a display:
// never the toolkit's abort, the window only where it can be shown, and
// failures in message boxes only where there is a display to show them on.
#include <xcb/xcb.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>
#include <optional>

namespace {

const QString kProgram = QStringLiteral(TAVLO_PDF_BINARY);

// A folder with a good text file, and "bad.txt" whose PDF cannot be written
// because "bad.pdf" is a folder.
struct Files {
  QTemporaryDir dir;
  Files() {
    for (const char* name : {"good.txt", "bad.txt"}) {
      QFile file(dir.filePath(QLatin1String(name)));
      if (file.open(QIODevice::WriteOnly)) file.write("Some text\n");
    }
    QDir(dir.path()).mkdir(QStringLiteral("bad.pdf"));
  }
  QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }
};

// The program's environment without any display, toolkit platform or session.
QProcessEnvironment Bare() {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name :
       {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE", "SESSION_MANAGER"}) {
    environment.remove(QLatin1String(name));
  }
  environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  return environment;
}

// An X display number with no server behind it.
int UnusedDisplay() {
  for (int number = 400;; ++number) {
    if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) &&
        !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))) {
      return number;
    }
  }
}

struct Finished {
  bool exited = false;  // ended by itself, not by a signal
  int status = -1;
  QString err;
  QString out;
};

Finished Wait(QProcess& process, int milliseconds = 10000) {
  Finished result;
  if (!process.waitForFinished(milliseconds)) {
    process.kill();
    process.waitForFinished();
    return result;
  }
  result.exited = process.exitStatus() == QProcess::NormalExit;
  result.status = process.exitCode();
  result.err = QString::fromUtf8(process.readAllStandardError());
  result.out = QString::fromUtf8(process.readAllStandardOutput());
  return result;
}

void Start(QProcess& process, const QProcessEnvironment& environment,
           const QStringList& arguments) {
  process.setProcessEnvironment(environment);
  process.start(kProgram, arguments);
}

Finished Run(const QProcessEnvironment& environment, const QStringList& arguments) {
  QProcess process;
  Start(process, environment, arguments);
  return Wait(process);
}

// An Xvfb server on a display of its own, ended with the object.
class XServer {
 public:
  bool start() {
    for (int number = 200 + static_cast<int>(QCoreApplication::applicationPid() % 100);
         number < 400; ++number) {
      const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
      if (QFile::exists(socket) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))) {
        continue;
      }
      server_.start(
          QStringLiteral("Xvfb"),
          {QStringLiteral(":%1").arg(number), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
           QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("800x600x24")});
      if (!server_.waitForStarted(5000)) return false;
      QElapsedTimer waited;
      waited.start();
      while (waited.elapsed() < 5000 && server_.state() == QProcess::Running) {
        if (QFile::exists(socket)) {
          display_ = QStringLiteral(":%1").arg(number);
          connection_ = xcb_connect(display_.toLatin1().constData(), nullptr);
          return xcb_connection_has_error(connection_) == 0;
        }
        QTest::qWait(20);
      }
      server_.kill();
      server_.waitForFinished();
    }
    return false;
  }

  ~XServer() {
    if (connection_ != nullptr) xcb_disconnect(connection_);
    if (server_.state() != QProcess::NotRunning) {
      server_.terminate();
      if (!server_.waitForFinished(3000)) server_.kill();
      server_.waitForFinished();
    }
  }

  const QString& display() const { return display_; }

  // The shown top-level window with this title, other than `besides`,
  // waiting up to ten seconds. Under a window manager it is the frame's child.
  std::optional<xcb_window_t> findWindow(const QString& title, xcb_window_t besides = 0) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10000) {
      for (const xcb_window_t frame : children(root())) {
        std::vector<xcb_window_t> candidates = children(frame);
        candidates.insert(candidates.begin(), frame);
        for (const xcb_window_t window : candidates) {
          if (window != besides && isViewable(window) && name(window) == title) return window;
        }
      }
      QTest::qWait(50);
    }
    return std::nullopt;
  }

  // Whether a window manager runs on the display, waiting up to ten seconds.
  bool waitForWindowManager() {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10000) {
      std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> property(
          xcb_get_property_reply(
              connection_,
              xcb_get_property(connection_, 0, root(), atom("_NET_SUPPORTING_WM_CHECK"),
                               XCB_ATOM_WINDOW, 0, 1),
              nullptr),
          &free);
      if (property && xcb_get_property_value_length(property.get()) > 0) return true;
      QTest::qWait(50);
    }
    return false;
  }

  // The screen as it is shown.
  QImage screenshot() {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    std::unique_ptr<xcb_get_image_reply_t, decltype(&free)> image(
        xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                          screen->width_in_pixels, screen->height_in_pixels, ~0U),
            nullptr),
        &free);
    if (!image) return {};
    return QImage(xcb_get_image_data(image.get()), screen->width_in_pixels,
                  screen->height_in_pixels, QImage::Format_RGB32)
        .copy();
  }

  // Where the window's client area starts on the screen.
  QPoint position(xcb_window_t window) {
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&free)> place(
        xcb_translate_coordinates_reply(
            connection_, xcb_translate_coordinates(connection_, window, root(), 0, 0), nullptr),
        &free);
    return place ? QPoint(place->dst_x, place->dst_y) : QPoint();
  }

  // Closes the window as a window manager's close button does.
  void close(xcb_window_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection_);
  }

 private:
  xcb_window_t root() { return xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root; }

  std::vector<xcb_window_t> children(xcb_window_t parent) {
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, parent), nullptr), &free);
    if (!tree) return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    return {children, children + xcb_query_tree_children_length(tree.get())};
  }

  bool isViewable(xcb_window_t window) {
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> attributes(
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window),
                                        nullptr),
        &free);
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  }

  QString name(xcb_window_t window) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> property(
        xcb_get_property_reply(connection_,
                               xcb_get_property(connection_, 0, window, atom("_NET_WM_NAME"),
                                                atom("UTF8_STRING"), 0, 1024),
                               nullptr),
        &free);
    if (!property) return {};
    return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(property.get())),
                             xcb_get_property_value_length(property.get()));
  }

  xcb_atom_t atom(const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
        xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(strlen(name)), name),
            nullptr),
        &free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  QProcess server_;
  QString display_;
  xcb_connection_t* connection_ = nullptr;
};

}  // namespace

class CommandLineWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void withoutDisplay_data();
  void withoutDisplay();
  void withDisplay();
  void inADarkGermanDesktop();
  void screenReaderHearsEachControlByName();
};

void CommandLineWindowTest::withoutDisplay_data() {
  QTest::addColumn<QString>("display");  // "" unset, ":N" a display with no server
  QTest::addColumn<QString>("wayland");
  QTest::addColumn<QString>("argument");  // "" none
  QTest::addColumn<int>("status");
  QTest::addColumn<QString>("message");  // standard error, {} for the argument's path
  const QString nothing = QStringLiteral(":%1").arg(UnusedDisplay());
  const struct {
    const char* name;
    QString display;
    QString wayland;
  } displays[] = {{"no display", {}, {}},
                  {"DISPLAY at nothing", nothing, {}},
                  {"WAYLAND_DISPLAY at nothing", {}, QStringLiteral("wayland-nowhere")}};
  for (const auto& display : displays) {
    QTest::addRow("%s, no argument", display.name)
        << display.display << display.wayland << QString() << 2
        << QStringLiteral(
               "tavlo-pdf: no display for the window; to convert without one: tavlo-pdf FILE\n");
    QTest::addRow("%s, good file", display.name)
        << display.display << display.wayland << QStringLiteral("good.txt") << 0 << QString();
    QTest::addRow("%s, missing file", display.name)
        << display.display << display.wayland << QStringLiteral("missing.txt") << 1
        << QStringLiteral("tavlo-pdf: File '{}' does not exist.\n");
    QTest::addRow("%s, failed conversion", display.name)
        << display.display << display.wayland << QStringLiteral("bad.txt") << 1
        << QStringLiteral("tavlo-pdf: '{}' is a folder.\n");
  }
}

void CommandLineWindowTest::withoutDisplay() {
  QFETCH(QString, display);
  QFETCH(QString, wayland);
  QFETCH(QString, argument);
  QFETCH(int, status);
  QFETCH(QString, message);
  Files files;
  QProcessEnvironment environment = Bare();
  if (!display.isEmpty()) environment.insert(QStringLiteral("DISPLAY"), display);
  if (!wayland.isEmpty()) environment.insert(QStringLiteral("WAYLAND_DISPLAY"), wayland);
  QStringList arguments;
  if (!argument.isEmpty()) arguments << files.dir.filePath(argument);
  const Finished run = Run(environment, arguments);
  QVERIFY2(run.exited, "the program must end by itself, never abort or hang");
  QCOMPARE(run.status, status);
  QString expected = message;
  if (argument == QLatin1String("bad.txt")) {
    expected.replace(QStringLiteral("{}"), files.path("bad.pdf"));
  } else if (!argument.isEmpty()) {
    expected.replace(QStringLiteral("{}"), files.dir.filePath(argument));
  }
  QCOMPARE(run.err, expected);  // nothing from the toolkit
  QCOMPARE(run.out, QString());
  QCOMPARE(QFile::exists(files.path("good.pdf")), argument == QLatin1String("good.txt"));
}

void CommandLineWindowTest::withDisplay() {
  XServer server;
  QVERIFY2(server.start(), "Xvfb could not be started");
  QProcessEnvironment environment = Bare();
  environment.insert(QStringLiteral("DISPLAY"), server.display());
  // What a desktop session provides.
  const QTemporaryDir runtime;
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
  Files files;

  // A good file: converted without the toolkit, which could not start with
  // this platform plugin.
  QProcessEnvironment noToolkit = environment;
  noToolkit.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
  Finished run = Run(noToolkit, {files.path("good.txt")});
  QVERIFY(run.exited);
  QCOMPARE(run.status, 0);
  QCOMPARE(run.err, QString());
  QVERIFY(QFile::exists(files.path("good.pdf")));

  // A failed conversion: the message on standard error and in a box.
  {
    QProcess process;
    Start(process, environment, {files.path("bad.txt")});
    const std::optional<xcb_window_t> box =
        server.findWindow(QStringLiteral("Tavlo PDF Converter"));
    QVERIFY2(box.has_value(), "no message box appeared");
    QCOMPARE(process.state(), QProcess::Running);  // waiting for the person
    server.close(*box);
    run = Wait(process);
    QVERIFY(run.exited);
    QCOMPARE(run.status, 1);
    QCOMPARE(run.err, QStringLiteral("tavlo-pdf: '%1' is a folder.\n").arg(files.path("bad.pdf")));
  }

  // The form for scripts, "--" before the file: never a window or a box,
  // also for a failure or a missing file; the program ends by itself.
  for (const char* name : {"bad.txt", "missing.txt"}) {
    run = Run(environment, {QStringLiteral("--"), files.path(name)});
    QVERIFY2(run.exited, "the program must end by itself, without a box");
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.startsWith(QStringLiteral("tavlo-pdf: ")), qPrintable(run.err));
  }

  // No argument, or one that names no file: the window opens; closing it
  // ends the program.
  for (const QStringList& arguments : {QStringList{}, QStringList{files.path("missing.txt")}}) {
    QProcess process;
    Start(process, environment, arguments);
    const std::optional<xcb_window_t> window =
        server.findWindow(QStringLiteral("Tavlo PDF Converter v1.0"));
    QVERIFY2(window.has_value(),
             qPrintable(QStringLiteral("no window for %1").arg(arguments.join(' '))));
    server.close(*window);
    run = Wait(process);
    QVERIFY(run.exited);
    QCOMPARE(run.status, 0);
    QCOMPARE(run.err, QString());
  }
}

namespace {

// Runs xdotool on the display, as a person's keystrokes.
bool Keys(const QString& display, const QStringList& arguments) {
  QProcess xdotool;
  QProcessEnvironment environment = Bare();
  environment.insert(QStringLiteral("DISPLAY"), display);
  xdotool.setProcessEnvironment(environment);
  xdotool.start(QStringLiteral("xdotool"), arguments);
  return xdotool.waitForFinished(10000) && xdotool.exitCode() == 0;
}

double Luminance(const QColor& colour) { return colour.lightnessF(); }

// Saves what the screen shows where the person running the tests can look.
void Keep(const QImage& shot, const char* name) {
  QVERIFY(shot.save(QStringLiteral(TAVLO_TEST_OUTPUT_DIR "/") + QLatin1String(name)));
}

}  // namespace

// The window under Openbox with qt6ct's "darker" colours and a German
// locale, driven with the keyboard: a typed path, Enter, the prompt answered
// with J for "Ja", and an opener that finds no viewer.
void CommandLineWindowTest::inADarkGermanDesktop() {
  XServer server;
  QVERIFY2(server.start(), "Xvfb could not be started");
  QProcessEnvironment environment = Bare();
  environment.insert(QStringLiteral("DISPLAY"), server.display());
  const QTemporaryDir home;
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
  environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
  environment.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), QStringLiteral("qt6ct"));
  QVERIFY(QDir(home.path()).mkpath(QStringLiteral("qt6ct")));
  {
    QFile settings(home.filePath(QStringLiteral("qt6ct/qt6ct.conf")));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(
        "[Appearance]\n"
        "color_scheme_path=/usr/share/qt6ct/colors/darker.conf\n"
        "custom_palette=true\n"
        "style=Fusion\n");
  }
  // An xdg-open that finds no program for PDF files, as on a desktop
  // without a viewer.
  const QString record = home.filePath(QStringLiteral("opened"));
  QVERIFY(QDir(home.path()).mkpath(QStringLiteral("bin")));
  {
    QFile opener(home.filePath(QStringLiteral("bin/xdg-open")));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    opener.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n"
                                "echo \"xdg-open: no method available for opening '$1'\" >&2\n"
                                "exit 3\n")
                     .arg(record)
                     .toUtf8());
    opener.close();
    QVERIFY(opener.setPermissions(opener.permissions() | QFileDevice::ExeOwner));
  }
  environment.insert(QStringLiteral("PATH"),
                     home.filePath(QStringLiteral("bin")) + QStringLiteral(":/usr/bin:/bin"));

  QProcess manager;
  QProcessEnvironment managerEnvironment = environment;
  managerEnvironment.remove(QStringLiteral("QT_QPA_PLATFORMTHEME"));
  manager.setProcessEnvironment(managerEnvironment);
  manager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
  const auto stopManager = qScopeGuard([&] {
    manager.terminate();
    if (!manager.waitForFinished(3000)) manager.kill();
  });
  QVERIFY2(manager.waitForStarted(5000) && server.waitForWindowManager(), "openbox did not start");

  Files files;
  QProcess program;
  Start(program, environment, {});
  const std::optional<xcb_window_t> window =
      server.findWindow(QStringLiteral("Tavlo PDF Converter v1.0"));
  QVERIFY2(window.has_value(), "no window");
  QTest::qWait(500);  // drawn and given the focus

  // The dark theme reaches the window; the header band stays white with
  // dark text on it.
  QImage shot = server.screenshot();
  Keep(shot, "desktop-dark.png");
  const QPoint at = server.position(*window);
  QVERIFY2(Luminance(shot.pixelColor(at + QPoint(20, 120))) < 0.3, "the theme is not dark");
  QCOMPARE(shot.pixelColor(at + QPoint(200, 3)), QColor(Qt::white));
  double darkest = 1;
  for (int y = 15; y < 51; ++y) {
    for (int x = 48; x < 311; ++x)
      darkest = std::min(darkest, Luminance(shot.pixelColor(at + QPoint(x, y))));
  }
  QVERIFY2(darkest < 0.2, "\"PDF Converter\" does not stand out from the band");

  // Five Tabs from the author box to the input box; the path typed; leaving
  // the box proposes the output name; Enter converts.
  QVERIFY(Keys(server.display(), {"key", "--delay", "50", "Tab", "Tab", "Tab", "Tab", "Tab"}));
  QVERIFY(Keys(server.display(), {"type", "--delay", "10", files.path("good.txt")}));
  QVERIFY(Keys(server.display(), {"key", "--delay", "50", "shift+Tab", "Return"}));
  const std::optional<xcb_window_t> prompt =
      server.findWindow(QStringLiteral("Tavlo PDF Converter"));
  QVERIFY2(prompt.has_value(), "no prompt after the conversion");
  QVERIFY(QFile::exists(files.path("good.pdf")));
  QTest::qWait(300);
  Keep(server.screenshot(), "desktop-prompt-de.png");

  // J answers "Ja", the German Yes; the opener fails, and the window says so.
  QVERIFY(Keys(server.display(), {"key", "j"}));
  const std::optional<xcb_window_t> failure =
      server.findWindow(QStringLiteral("Tavlo PDF Converter"), *prompt);
  QVERIFY2(failure.has_value(), "the failure to open was not shown");
  QTRY_VERIFY(QFile::exists(record));
  QCOMPARE(QString::fromUtf8([&] {
             QFile file(record);
             return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
           }()),
           files.path("good.pdf"));
  QTest::qWait(300);
  Keep(server.screenshot(), "desktop-cannot-open-de.png");

  QVERIFY(Keys(server.display(), {"key", "Return"}));
  server.close(*window);
  const Finished run = Wait(program);
  QVERIFY(run.exited);
  QCOMPARE(run.status, 0);
}

// What a screen reader such as Orca hears, read through AT-SPI, the bus it
// listens on: each list by its name with its current entry as its text,
// each text box by its caption, which labels it.
void CommandLineWindowTest::screenReaderHearsEachControlByName() {
  XServer server;
  QVERIFY2(server.start(), "Xvfb could not be started");
  const QTemporaryDir home;
  QProcessEnvironment environment = Bare();
  environment.insert(QStringLiteral("DISPLAY"), server.display());
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
  environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
  // A session bus of its own with the accessibility bus on it, the window,
  // and the reader.
  const QString session = QStringLiteral(
      "/usr/libexec/at-spi-bus-launcher --launch-immediately & bus=$!; "
      "\"$0\" 2>/dev/null & window=$!; "
      "/usr/bin/python3 \"$1\" 'Tavlo PDF Converter v1.0'; status=$?; "
      "kill $window $bus; exit $status");
  QProcess reader;
  reader.setProcessEnvironment(environment);
  reader.start(QStringLiteral("dbus-run-session"),
               {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), session, kProgram,
                QStringLiteral(TAVLO_ACCESSIBLE_TREE_READER)});
  const Finished read = Wait(reader, 60000);
  QVERIFY2(read.exited && read.status == 0, qPrintable(read.err));
  const QStringList controls = read.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  for (const QString& expected :
       {QStringLiteral("combo box\tFont\tTimes-Roman\t"), QStringLiteral("combo box\tSize\t10pt\t"),
        QStringLiteral("combo box\tRotation\t0\u00B0\t"),
        QStringLiteral("combo box\tPage size\t8.5\" x 11\"\t"),
        QStringLiteral("text\tInput File:\t\tInput File:"),
        QStringLiteral("text\tOutput File:\t\tOutput File:"),
        QStringLiteral("text\tTitle\t\tTitle"),
        QStringLiteral("text\tAuthor Name:\t\tAuthor Name:")}) {
    QVERIFY2(controls.contains(expected), qPrintable(QStringLiteral("not heard: ") + expected +
                                                     QStringLiteral("\nheard:\n") + read.out));
  }
}

QTEST_GUILESS_MAIN(CommandLineWindowTest)
#include "command_line_window_test.moc"
