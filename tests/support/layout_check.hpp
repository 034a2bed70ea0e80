#pragma once
// What a layout that clips or crowds breaks, read back from the widgets:
// shared by the dialog tests and the main window's.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <string>
#include <vector>

namespace tarn::ui::testing {

// Every visible child lies inside its parent, is wide (and, wrapped, tall)
// enough for its text, and overlaps no visible sibling: what a layout that
// clips or crowds would break. The first fault found, or empty. Lay the
// window out first (show it).
inline std::string layoutFault(const QWidget* root) {
  auto name = [](const QWidget* w) {
    const QString n = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    QString text;
    if (auto* l = qobject_cast<const QLabel*>(w)) text = l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
    return (n + (text.isEmpty() ? QString() : " \"" + text + "\"")).toStdString();
  };
  auto rectText = [](const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
  };
  std::vector<const QWidget*> shown;
  for (const QWidget* w : root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (w->isWindow() || !w->isVisibleTo(root)) continue;
    shown.push_back(w);
    if (!root->rect().contains(w->geometry())) {
      return name(w) + " at " + rectText(w->geometry()) + " leaves its parent " + name(root) + " " +
             rectText(root->rect());
    }
    const auto* label = qobject_cast<const QLabel*>(w);
    if (label != nullptr && label->wordWrap()) {
      if (label->hasHeightForWidth() && label->height() < label->heightForWidth(label->width())) {
        return name(w) + " is too low for its wrapped text";
      }
    } else if ((label != nullptr && !label->text().isEmpty()) || qobject_cast<const QAbstractButton*>(w) != nullptr) {
      if (w->width() < w->minimumSizeHint().width()) {
        return name(w) + " is " + std::to_string(w->width()) + " px wide, its text needs " +
               std::to_string(w->minimumSizeHint().width());
      }
    }
    // Inside these the widget places its own parts.
    if (qobject_cast<const QAbstractScrollArea*>(w) == nullptr && qobject_cast<const QComboBox*>(w) == nullptr &&
        qobject_cast<const QLineEdit*>(w) == nullptr) {
      if (std::string inner = layoutFault(w); !inner.empty()) return inner;
    }
  }
  for (std::size_t i = 0; i < shown.size(); ++i) {
    for (std::size_t j = i + 1; j < shown.size(); ++j) {
      if (shown[i]->geometry().intersects(shown[j]->geometry())) {
        return name(shown[i]) + " " + rectText(shown[i]->geometry()) + " overlaps " + name(shown[j]) + " " +
               rectText(shown[j]->geometry());
      }
    }
  }
  return {};
}

}  // namespace tarn::ui::testing
