#pragma once
// What the web engine needs before the application object exists, and the
// address the editor page is served under.
#include <QString>
#include <QUrl>

namespace quill {

// Our own URL scheme: the page and every CodeMirror file come from the
// program, so the editor works with no network at all.
inline constexpr char kScheme[] = "quillpad";
inline constexpr char kHost[] = "app";
// Where the page asks for the CodeMirror files.
inline constexpr char kCodeMirrorPath[] = "/ajax/libs/codemirror/5.65.16/";

// quillpad://app/ — the editor page.
QUrl PageUrl();

// Run once, before QApplication is made: registers our URL scheme, lets
// the web view share GL contexts, turns Chromium's sandbox off when running
// as root (Chromium refuses to start as root with it on) and keeps the
// remote developer tools off.
void PrepareEngine();

}  // namespace quill
