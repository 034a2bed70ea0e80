// quillpad: a small stand-alone editor for Verilog/SystemVerilog, Python
// and Tcl files. quillpad [file]: options are passed over; the first other
// argument names the file to open.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>

#include "quillpad/editor.hpp"
#include "quillpad/engine.hpp"
#include "quillpad/text.hpp"

namespace {

QtMessageHandler qtHandler = nullptr;

// Qt ends the process with an abort on a fatal error, which is how the web
// engine reports that it cannot start (its helper process is missing, for
// one), and the window system that it cannot connect. The editor ends with a
// message and status 1 instead.
void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    qtHandler(type, context, message);
    return;
  }
  std::fprintf(stderr, "quillpad: the editor window cannot run: %s\n", qUtf8Printable(message));
  std::fflush(stderr);
  std::_Exit(1);
}

// Without a display Qt ends the process with an abort and a hint to
// reinstall; the user gets a plain word instead. A platform named in
// QT_QPA_PLATFORM (offscreen) needs none.
bool displayAvailable() {
#if defined(_WIN32) || defined(__APPLE__)
  return true;
#else
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return true;
  }
  return false;
#endif
}

int run(int argc, char** argv) {
  std::printf("%s %s (webview + CodeMirror)\n", quill::kProductName.data(), quill::kVersion.data());
  std::fflush(stdout);
  if (!displayAvailable()) {
    std::fputs("quillpad: no display (set DISPLAY or WAYLAND_DISPLAY)\n", stderr);
    return 1;
  }

  std::vector<std::string> args(argv + 1, argv + argc);
  qtHandler = qInstallMessageHandler(onQtMessage);
  quill::PrepareEngine();
  // The program takes no options, so neither Qt nor Chromium gets any of
  // the arguments (Chromium would read switches such as a debugging port).
  static int qtArgc = 1;
  QApplication app(qtArgc, argv);
  QApplication::setApplicationName(QStringLiteral("quillpad"));

  quill::Editor editor({std::move(args), QDir::currentPath(), nullptr});
  QObject::connect(&editor, &quill::Editor::failed, &app, [](const QString& message) {
    std::fprintf(stderr, "quillpad: %s\n", qUtf8Printable(message));
    QCoreApplication::exit(1);
  });
  QObject::connect(&editor, &quill::Editor::closeRequested, &app, &QCoreApplication::quit);
  editor.show();
  editor.start();
  return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  // Memory that runs out all the same ends the editor with a word and a
  // non-zero status, not an abort.
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("quillpad: out of memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillpad: internal error: %s\n", e.what());
  }
  return 1;
}
