#pragma once
// What a reader sees of a fixed-width font: every letter takes the same
// room. Fontconfig's "spacing" flag, which QFontInfo::fixedPitch reports,
// is missing from some monospaced faces, so the tests measure instead.
#include <QFont>
#include <QFontMetricsF>
#include <QString>

namespace tarn::ui::testing {

inline bool equalAdvances(const QFont& font) {
  const QFontMetricsF m(font);
  const qreal i = m.horizontalAdvance(QStringLiteral("i"));
  return i > 0 && i == m.horizontalAdvance(QStringLiteral("M")) && i == m.horizontalAdvance(QStringLiteral("W")) &&
         i == m.horizontalAdvance(QStringLiteral("."));
}

}  // namespace tarn::ui::testing
