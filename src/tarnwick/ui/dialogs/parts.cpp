// Pieces the dialogs and the TODO page build from.
#include "tarnwick/ui/dialogs/parts.hpp"

#include <QFontDatabase>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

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

QFont monoFont(int pointSize) {
  QFont f(QString::fromLatin1(monoFontName));
  f.setStyleHint(QFont::Monospace);
  f.setFixedPitch(true);
  // Where the face is not installed the system's fixed-width one stands in.
  if (!QFontDatabase::families().contains(f.family())) f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setPointSize(pointSize);
  return f;
}

}  // namespace tarn::ui
