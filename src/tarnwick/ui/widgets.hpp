#pragma once
// Small helpers every panel of the window uses.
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

}  // namespace tarn::ui
