/*
 * Colours a source view by turning the syntax tokenizer's spans into foreground formats merged
 * over the view's document. A call does nothing, and returns false, when there is no view,
 * highlighting is off in the config, the probe has already failed, the path is not an HDL source,
 * the text is over kMaxColourBytes, or there are no spans. The first call that gets past these
 * checks is a probe. It paints span 0, reads the colour back and records the result in
 * richTextState, so each later call either colours or returns straight away. Span bounds are
 * turned from code points into the view's UTF-16 positions before any selection is made.
 */
#include "tarnwick/ui/highlight.hpp"

#include <QColor>
#include <QPlainTextEdit>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <array>
#include <filesystem>
#include <vector>

#include "core/hdl/hdl.hpp"
#include "core/platform/platform.hpp"
#include "core/syntax/syntax.hpp"
#include "tarnwick/app/app.hpp"
#include "tarnwick/app/colors.hpp"
#include "tarnwick/ui/text_map.hpp"

namespace tarn::ui {

int richTextState = -1;
std::uint32_t plainTextColor = 0;

QColor toQColor(std::uint32_t bgr) {
  // The low byte is red, so 0x00336699 gives red 0x99, green 0x66 and blue 0x33. toBgr packs the
  // same way, so the two functions round-trip.
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF), static_cast<int>((bgr >> 16) & 0xFF));
}

std::uint32_t toBgr(const QColor& c) {
  return static_cast<std::uint32_t>(c.red()) | (static_cast<std::uint32_t>(c.green()) << 8) |
         (static_cast<std::uint32_t>(c.blue()) << 16);
}

namespace {


// The colour of the selected text: its own foreground, or the view's text
// colour where none was set.
std::uint32_t selectionColour(const QPlainTextEdit* view, const QTextCursor& c) {
  const QBrush fg = c.charFormat().foreground();
  if (fg.style() == Qt::NoBrush) return toBgr(view->palette().color(QPalette::Text));
  return toBgr(fg.color());
}

void select(QTextCursor& c, int start, int end) {
  c.setPosition(start);
  c.setPosition(end, QTextCursor::KeepAnchor);
}

}  // namespace

bool highlightCode(app::App& app, QPlainTextEdit* view, const std::string& path, const TextMap& text) {
  if (view == nullptr) return false;
  if (!app.cfg()->Source.Highlight) return false;
  // After a failed probe, every later call returns here and leaves the view as plain text.
  if (richTextState == 0) return false;
  if (!hdl::IsSourceFile(path)) return false;
  const std::string& bytes = text.text();
  // The size is logged in whole KiB, truncated. For example, 1,572,864 bytes is reported as 1536
  // KiB.
  if (bytes.size() > kMaxColourBytes) {
    app.logf("View", "{} is {} KiB: too large to colour, showing plain text", platform::baseName(path), bytes.size() / 1024);
    return false;
  }
  const std::vector<syntax::Span> spans = syntax::Spans(bytes);
  // With no spans the probe is not run, so richTextState stays -1 until a file that has spans
  // arrives.
  if (spans.empty()) return false;

  // Span bounds are code points; the view counts UTF-16 units.
  std::vector<int> bounds;
  bounds.reserve(spans.size() * 2);
  for (const auto& s : spans) {
    bounds.push_back(s.Start);
    bounds.push_back(s.End);
  }
  // The bounds are packed in pairs, so span i starts at units[2*i] and ends at units[2*i+1]. A
  // code point outside the BMP takes two units, which moves every later bound one unit to the
  // right.
  const std::vector<int> units = text.u16OfCodePoints(bounds);

  std::array<QTextCharFormat, app::syntaxColors.size()> formats;
  for (std::size_t k = 0; k < formats.size(); ++k) formats[k].setForeground(toQColor(app::syntaxColors[k]));

  QTextCursor c(view->document());
  std::size_t first = 0;
  // Span 0 doubles as the probe. If the probe passes, that span is already painted, so the loop
  // below starts at 1.
  if (richTextState == -1) {
    // The probe: the first span's colour has to read back as set.
    select(c, units[0], units[1]);
    plainTextColor = selectionColour(view, c);
    app.logf("View", "plain text colour 0x{:06X}", plainTextColor);
    const std::uint32_t want = app::syntaxColors[static_cast<std::size_t>(spans[0].Kind)];
    c.mergeCharFormat(formats[static_cast<std::size_t>(spans[0].Kind)]);
    const std::uint32_t got = selectionColour(view, c);
    // The mismatch is logged in hex, with both the wanted and the returned colour, so the log
    // shows what the widget did with the colour.
    if (got != want) {
      richTextState = 0;
      app.logf("View",
               "this widget set ignores text colours (0x{:06X} came back as 0x{:06X}): the source view shows plain text",
               want, got);
      return false;
    }
    richTextState = 1;
    app.logf("View", "{}: syntax highlighting on ({} coloured runs)", platform::baseName(path), spans.size());
    first = 1;
  }
  // One edit block: the view lays out once, not once per span.
  c.beginEditBlock();
  for (std::size_t i = first; i < spans.size(); ++i) {
    const int start = units[2 * i];
    const int end = units[2 * i + 1];
    // Spans that turn out empty or inverted after the conversion are skipped rather than given a
    // zero-width selection.
    if (start >= end) continue;
    select(c, start, end);
    c.mergeCharFormat(formats[static_cast<std::size_t>(spans[i].Kind)]);
  }
  c.endEditBlock();
  return true;
}

}  // namespace tarn::ui
