#pragma once
// Small pieces the dialogs and the TODO page build from: named controls
// (the self-test and the tests find them by objectName), the read-only
// memo, the fixed-width font, and laying out a window that is not shown.
// Text conversion and the visible selection come from the window's
// widgets.hpp.
#include <QFont>
#include <QString>

#include <string>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace tarn::ui {

// The edit's text with blanks trimmed at both ends.
std::string trimmedText(const QLineEdit* edit);

// A push button; the default button answers Enter, the others never take it.
QPushButton* makeButton(QWidget* parent, const char* caption, const char* name, bool isDefault = false);
QLineEdit* makeEdit(QWidget* parent, const char* name);
// The status line beside a dialog's buttons: wraps rather than clips.
QLabel* makeStatusLabel(QWidget* parent);
// Read-only, unwrapped, both scroll bars as needed, in `font`.
QPlainTextEdit* makeReadOnlyMemo(QWidget* parent, const char* name, const QFont& font);

// Lays the window and every nested layout out at the window's size without
// showing it, so the controls' geometry is where a showing would put it
// (Qt otherwise lays out hidden widgets only when they are first shown).
void layOutUnshown(QWidget* window);

// The one fixed-width font of every fixed-width pane (source tabs, Log,
// command preview, tool-chain texts, format preview): the named family
// where its glyphs really are of equal width, else the system's fixed
// font, else the first installed family that is; at `pointSize`.
QFont monoFont(int pointSize);

}  // namespace tarn::ui
