// Pieces the dialogs and the TODO page build from.
#include "tarnwick/ui/dialogs/parts.hpp"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>

#include "core/textutil/textutil.hpp"
#include "tarnwick/ui/main_form.hpp"

namespace tarn::ui {

std::string trimmedText(const QLineEdit* edit) {
  return std::string(textutil::TrimSpace(edit->text().toStdString()));
}

QPushButton* makeButton(QWidget* parent, const char* caption, const char* name, bool isDefault) {
  auto* b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setDefault(isDefault);
  b->setAutoDefault(isDefault);
  return b;
}

QLineEdit* makeEdit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  return e;
}

QLabel* makeStatusLabel(QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setObjectName(QStringLiteral("status"));
  l->setWordWrap(true);
  return l;
}

QPlainTextEdit* makeReadOnlyMemo(QWidget* parent, const char* name, const QFont& font) {
  auto* m = new QPlainTextEdit(parent);
  m->setObjectName(QString::fromLatin1(name));
  m->setReadOnly(true);
  m->setLineWrapMode(QPlainTextEdit::NoWrap);
  m->setWordWrapMode(QTextOption::NoWrap);
  m->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m->setFont(font);
  // No undo history for text nobody edits: a large text loads faster.
  m->setUndoRedoEnabled(false);
  return m;
}

void layOutUnshown(QWidget* window) {
  window->ensurePolished();
  auto layOut = [](QWidget* w) {
    if (QLayout* l = w->layout()) {
      l->invalidate();
      l->activate();
    }
  };
  layOut(window);
  // Parents come before their children in this list, so each layout works
  // inside the geometry its parent's layout has just given it.
  for (QWidget* child : window->findChildren<QWidget*>()) {
    if (!child->isWindow()) layOut(child);
  }
}

namespace {

// What the user sees of a fixed-width face: a narrow and a wide letter take
// the same room. Fontconfig's own "spacing" flag is not asked, since some
// monospaced faces (Noto Sans Mono among them) do not carry it.
bool measuresFixed(const QFont& f) {
  const QFontMetricsF m(f);
  const qreal narrow = m.horizontalAdvance(QStringLiteral("iiiiiiiiii"));
  return narrow > 0 && narrow == m.horizontalAdvance(QStringLiteral("MMMMMMMMMM")) &&
         narrow == m.horizontalAdvance(QStringLiteral("WWWWWWWWWW"));
}

// The family a request really resolves to.
QFont resolved(QFont f) {
  f.setFamily(QFontInfo(f).family());
  return f;
}

QFont chooseFixedFont() {
  QFont preferred(QString::fromLatin1(monoFontName));
  preferred.setStyleHint(QFont::TypeWriter);
  if (measuresFixed(preferred)) return resolved(preferred);
  QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  system.setStyleHint(QFont::TypeWriter);
  if (measuresFixed(system)) return resolved(system);
  // Neither: the first installed family that measures fixed, those that
  // call themselves fixed-pitch tried first.
  QStringList families = QFontDatabase::families();
  std::stable_partition(families.begin(), families.end(),
                        [](const QString& family) { return QFontDatabase::isFixedPitch(family); });
  for (const QString& family : families) {
    const QFont f(family);
    if (QFontInfo(f).family() == family && measuresFixed(f)) return f;
  }
  return system;
}

}  // namespace

QFont monoFont(int pointSize) {
  // The installed faces do not change while the program runs.
  static const QFont chosen = chooseFixedFont();
  QFont f = chosen;
  if (pointSize >= 1) f.setPointSize(pointSize);
  return f;
}

}  // namespace tarn::ui
