#pragma once
// Small helpers every panel of the window uses.
#include <QLabel>
#include <QPainter>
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

// A one-line label for a text that may not fit (a folder, the status line):
// where the room ends it shows the text shortened in the middle with an
// ellipsis, never cut off at the edge, and it does not widen the window.
class ElidedLabel final : public QLabel {
 public:
  explicit ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
  QSize minimumSizeHint() const override { return {fontMetrics().horizontalAdvance(QStringLiteral("...")), QLabel::minimumSizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter p(this);
    const QRect r = contentsRect();
    p.setPen(palette().color(foregroundRole()));
    p.drawText(r, static_cast<int>(alignment()), fontMetrics().elidedText(text(), Qt::ElideMiddle, r.width()));
  }
};

}  // namespace tarn::ui
