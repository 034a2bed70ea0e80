// The GUI self-test's checks that read the window back: the colours a
// source tab really shows, the browser's list under each filter, the panel
// layout, and where the Settings dialog puts its preserve-interface box.
#include <QCheckBox>
#include <QFrame>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QSplitterHandle>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <cstdio>
#include <set>

#include "core/syntax/syntax.hpp"
#include "core/textutil/textutil.hpp"
#include "tarnwick/app/colors.hpp"
#include "tarnwick/app/text.hpp"
#include "tarnwick/ui/dialogs/dialogs.hpp"
#include "tarnwick/ui/dialogs/parts.hpp"
#include "tarnwick/ui/dialogs/settings_form.hpp"
#include "tarnwick/ui/highlight.hpp"
#include "tarnwick/ui/main_form.hpp"

namespace tarn::ui {

namespace {

void printMarker(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// The colour the view shows for the character at UTF-16 position `pos`:
// the block layout's format range over it (where a syntax highlighter
// paints, which the character format does not show), else the character's
// own format, else the view's text colour.
std::uint32_t shownColour(const QPlainTextEdit* view, int pos) {
  const QTextDocument* doc = view->document();
  const QTextBlock block = doc->findBlock(pos);
  if (block.isValid() && block.layout() != nullptr) {
    const int inBlock = pos - block.position();
    for (const auto& r : block.layout()->formats()) {
      if (inBlock >= r.start && inBlock < r.start + r.length && r.format.foreground().style() != Qt::NoBrush) {
        return toBgr(r.format.foreground().color());
      }
    }
  }
  QTextCursor c(const_cast<QTextDocument*>(doc));
  c.setPosition(pos);
  c.setPosition(pos + 1, QTextCursor::KeepAnchor);
  const QBrush fg = c.charFormat().foreground();
  if (fg.style() == Qt::NoBrush) return toBgr(view->palette().color(QPalette::Text));
  return toBgr(fg.color());
}

// Left edge and width in the main window's coordinates.
QRect inWindow(const QWidget* w, const QWidget* window) {
  return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
}

int stretchOf(const QWidget* w) { return w->sizePolicy().horizontalStretch(); }

}  // namespace

void TMainForm::smokeHighlightReport() {
  sourceTab* tab = currentTab();
  if (tab == nullptr) {
    App().log("Smoke", "highlight: no tab is open");
    printMarker("GUI_SMOKE_HIGHLIGHT no tab");
    return;
  }
  const std::vector<syntax::Span> spans = syntax::Spans(tab->Text.text());
  // Span bounds count code points; the view counts UTF-16 units.
  std::vector<int> starts;
  starts.reserve(spans.size());
  for (const auto& s : spans) starts.push_back(s.Start);
  const std::vector<int> units = tab->Text.u16OfCodePoints(starts);

  std::set<int> seen;
  int classes = 0;
  int kept = 0;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const int kind = static_cast<int>(spans[i].Kind);
    if (!seen.insert(kind).second || spans[i].End <= spans[i].Start) continue;
    ++classes;
    const std::uint32_t got = shownColour(tab->Memo, units[i]);
    const std::uint32_t want = app::syntaxColors[static_cast<std::size_t>(kind)];
    if (got == want) {
      ++kept;
    } else {
      App().logf("Smoke", "highlight: class {} reads back 0x{:06X}, expected 0x{:06X}", kind, got, want);
    }
  }
  const bool setting = App().cfg()->Source.Highlight;
  const bool widget = richTextState == 1;
  App().logf("Smoke", "highlight: setting={} widget={} spans={} classes={} colours kept={} plain=0x{:06X}", setting,
             widget, spans.size(), classes, kept, plainTextColor);
  printMarker(fmt::format("GUI_SMOKE_HIGHLIGHT setting={} widget={} spans={} classes={} kept={} plain=0x{:06X}",
                          setting, widget, spans.size(), classes, kept, plainTextColor));
}

void TMainForm::smokeBrowserMode(app::browserFilter mode) {
  const app::browserFilter was = App().browserFilterMode();
  setBrowserFilter(mode);
  std::vector<std::string> entries;
  for (int i = 0; i < DirList->count(); ++i) entries.push_back(DirList->item(i)->text().toStdString());
  const std::string_view now = app::String(App().browserFilterMode());
  App().logf("Smoke", "browser mode={} (was {}) shows {} entries: {}", now, app::String(was), entries.size(),
             textutil::Join(entries, " "));
  printMarker(fmt::format("GUI_SMOKE_BROWSER mode={} was={} stored={} entries={}", now, app::String(was),
                          App().cfg()->Browser.Filter, entries.size()));
}

void TMainForm::smokeLayoutReport() {
  const QRect browser = inWindow(LeftPanel, this);
  const QRect leftSplit = inWindow(LeftSplit, this);
  const QRect source = inWindow(SourcePanel, this);
  const QRect sourceSplit = inWindow(SourceSplit, this);
  const QRect right = inWindow(RightPanel, this);
  App().logf("Smoke",
             "layout: browser(w={},left={}) leftsplit(w={},left={}) source(w={},left={}) rightsplit(w={},left={}) "
             "right(w={},left={})",
             browser.width(), browser.left(), leftSplit.width(), leftSplit.left(), source.width(), source.left(),
             sourceSplit.width(), sourceSplit.left(), right.width(), right.left());
  // A splitter moves the panel whose stretch is 0; the one with stretch
  // takes up the difference when the window is resized.
  App().logf("Smoke",
             "resize anchors: left={}/{} right={}/{} (stretch of the panels on either side of each splitter: 0 keeps "
             "its width)",
             stretchOf(LeftPanel), stretchOf(SourcePanel), stretchOf(SourcePanel), stretchOf(RightPanel));
  const QRect status = inWindow(StatusBar, this);
  const QRect bottom = inWindow(BottomPanel, this);
  const QRect bottomSplit = inWindow(BottomSplit, this);
  App().logf("Smoke", "layout: statusbar(top={},height={}) bottom(w={},top={}) bottomsplit(top={},height={}) client={}x{}",
             status.top(), status.height(), bottom.width(), bottom.top(), bottomSplit.top(), bottomSplit.height(),
             CenterPanel->width(), CenterPanel->height());
  App().logf("Smoke", "layout: bottom(w={},top={}) bottomsplit(w={},top={},height={}) client={}x{}", bottom.width(),
             bottom.top(), bottomSplit.width(), bottomSplit.top(), bottomSplit.height(), CenterPanel->width(),
             CenterPanel->height());
}

int TMainForm::browserPanelWidth() { return LeftPanel != nullptr ? LeftPanel->width() : 0; }

int TMainForm::sourcePanelWidth() { return SourcePanel != nullptr ? SourcePanel->width() : 0; }

std::optional<app::SmokeBox> TMainForm::settingsPreserveBox() {
  TSettingsForm* form = dialogs().settingsForm();
  if (form == nullptr || form->obfPreserveChk == nullptr) return std::nullopt;
  // A dialog never shown has had no layout pass: its controls still carry
  // Qt's default sizes. Lay it out as a showing would.
  layOutUnshown(form);
  const QRect r(form->obfPreserveChk->mapTo(form, QPoint(0, 0)), form->obfPreserveChk->size());
  return app::SmokeBox{r.left(), r.top(), r.width(), r.height(), form->width(), form->height()};
}

}  // namespace tarn::ui
