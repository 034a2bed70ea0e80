#pragma once
// Small helpers every panel of the window uses.
#include <QFont>
#include <QString>
#include <QWidget>

#include <string_view>

namespace tarn::ui {

// UTF-8 text for a widget (bytes that are not UTF-8 show as U+FFFD).
inline QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The selection keeps its colours when the widget loses the focus.
inline void keepSelectionVisible(QWidget* w) {
  QPalette p = w->palette();
  p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
  p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
  w->setPalette(p);
}

// The fixed-width font of the source tabs and the log: the named font, or
// the system's fixed-width font where it is missing.
inline QFont monoFont(const char* family, int pointSize) {
  QFont f(family, pointSize);
  f.setStyleHint(QFont::Monospace);
  f.setFixedPitch(true);
  return f;
}

}  // namespace tarn::ui
