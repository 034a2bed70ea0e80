// The source tabs: up to ten read-only views of files, each on a page of
// its own, following the files on disk (the App polls them and reloads a
// changed one), with a pop-up menu to reload, close, edit and switch the
// colouring. A tab keeps the text it loaded: positions, the caret's line and
// the colours are all worked out on that text, never on what the view gives
// back.
#include <QAction>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QVBoxLayout>

#include <filesystem>

#include <fmt/format.h>

#include "core/platform/platform.hpp"
#include "core/syntax/syntax.hpp"
#include "tarnwick/ui/highlight.hpp"
#include "tarnwick/ui/main_form.hpp"
#include "tarnwick/ui/dialogs/parts.hpp"
#include "tarnwick/ui/widgets.hpp"
#include "tarnwick/ui/qt_ui.hpp"

namespace tarn::ui {

namespace fs = std::filesystem;

namespace {

// Opens files into read-only tabs and keeps each tab's loaded text as a TextMap, so byte,
// code-point and UTF-16 positions all come from that text. openInView reuses a tab that already
// shows the path; otherwise it reads through readForView, builds the page, fills it with setText
// and then places the caret with jumpInTab. reloadTab and toggleHighlight also refill through
// setText, which folds line ends, retitles the tab and recolours it. SourceTabs and the pages of
// SourcePages must stay at the same indices, because currentTab uses the page index directly as
// the vector index. Once kMaxTabs tabs are open, opening another closes the oldest one at index 0.
constexpr std::size_t kMaxTabs = 10;



// Drops each '\r' that comes right before a '\n', so "a\r\nb" becomes "a\nb". A lone '\r', or one
// at the very end, is kept.
std::string foldCrLf(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

}  // namespace

// Puts the tab widget and the hint label in one zero-margin layout; updateSourceHint keeps exactly
// one of them visible. The same pop-up menu serves the tab bar and every view.
void TMainForm::initSourcePanel() {
  auto* layout = new QVBoxLayout(SourcePanel);
  layout->setContentsMargins(0, 0, 0, 0);
  SourcePages = new QTabWidget(SourcePanel);
  SourcePages->setObjectName("SourcePages");
  SourcePages->setDocumentMode(true);
  SourcePages->setUsesScrollButtons(true);
  layout->addWidget(SourcePages);
  SourceHint = new QLabel(
      "No file is open.\n\nDouble-click a file in the browser, a problem or a TODO entry to show it here, read-only.",
      SourcePanel);
  SourceHint->setObjectName("SourceHint");
  SourceHint->setAlignment(Qt::AlignCenter);
  // A narrow panel wraps the hint rather than cutting it.
  SourceHint->setWordWrap(true);
  SourceHint->setEnabled(false);
  layout->addWidget(SourceHint);
  // Called before any tab exists, so the window starts with the hint shown.
  updateSourceHint();
  // Makes the status follow a page switch. openInView and closeTab block this signal and update
  // the status themselves.
  connect(SourcePages, &QTabWidget::currentChanged, this, [this] { updateViewStatus(); });

  SourceMenu = new QMenu(this);
  SourceMenu->setObjectName("SourceMenu");
  connect(SourceMenu->addAction("Reload from Disk"), &QAction::triggered, this, [this] { reloadCurrentTab(); });
  connect(SourceMenu->addAction("Close Tab"), &QAction::triggered, this, [this] { closeCurrentTab(); });
  connect(SourceMenu->addAction("Close All Tabs"), &QAction::triggered, this, [this] { closeAllTabs(); });
  SourceMenu->addSeparator();
  connect(SourceMenu->addAction("Open in External Editor"), &QAction::triggered, this, [this] {
    if (sourceTab* tab = currentTab()) App().OpenInEditor(tab->Path, 1);
  });
  SourceMenu->addSeparator();
  HighlightItem = SourceMenu->addAction("Syntax Highlighting");
  HighlightItem->setObjectName("HighlightItem");
  HighlightItem->setCheckable(true);
  connect(HighlightItem, &QAction::triggered, this, [this] { toggleHighlight(); });
  // Sets the check mark from the stored setting each time the menu opens.
  connect(SourceMenu, &QMenu::aboutToShow, this, [this] { syncHighlightMenu(); });
  SourcePages->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(SourcePages, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { SourceMenu->popup(SourcePages->mapToGlobal(at)); });
}

void TMainForm::updateSourceHint() {
  const bool none = SourceTabs.empty();
  SourceHint->setVisible(none);
  SourcePages->setVisible(!none);
}

// Compares with app::samePath rather than plain string equality; returns -1 when no tab shows the
// path.
int TMainForm::findTab(const std::string& path) const {
  for (std::size_t i = 0; i < SourceTabs.size(); ++i) {
    if (app::samePath(SourceTabs[i]->Path, path)) return static_cast<int>(i);
  }
  return -1;
}

// Returns null before initSourcePanel has run, when no page is selected, or when the index is
// outside SourceTabs.
sourceTab* TMainForm::currentTab() {
  if (SourcePages == nullptr) return nullptr;
  const int index = SourcePages->currentIndex();
  if (index < 0 || static_cast<std::size_t>(index) >= SourceTabs.size()) return nullptr;
  return SourceTabs[static_cast<std::size_t>(index)].get();
}

std::string TMainForm::currentTabPath() {
  const sourceTab* tab = currentTab();
  return tab != nullptr ? tab->Path : std::string();
}

std::vector<std::string> TMainForm::openFilePaths() {
  std::vector<std::string> out;
  for (const auto& t : SourceTabs) out.push_back(t->Path);
  return out;
}

Expected<std::string> TMainForm::readForView(const std::string& path) {
  // A pipe would block the window until someone writes to it, a device such
  // as /dev/zero never ends: only regular files are read.
  std::error_code ec;
  const fs::file_status status = platform::fileStatus(path, ec);
  // A missing path, or one whose status cannot be read, passes this test, and so does a directory.
  // In those cases platform::readFile reports the error.
  if (!ec && fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status)) {
    return fail(Error(fmt::format("{} is not a regular file (a pipe, socket or device): nothing to show", platform::baseName(path))));
  }
  const platform::FileStamp st = platform::fileStamp(path);
  // The sizes in the message are in whole MiB, rounded down by the shift: a file of 3.7 MiB is
  // shown as 3.
  if (st.exists && st.size > kMaxViewBytes) {
    return fail(Error(fmt::format("{} is {} MiB: too large to show (the view takes files up to {} MiB)",
                                  platform::baseName(path), st.size >> 20, kMaxViewBytes >> 20)));
  }
  return platform::readFile(path);
}

void TMainForm::openInView(const std::string& path, int line, int col) {
  // An open file is selected and jumped to without being read again.
  if (const int index = findTab(path); index >= 0) {
    SourcePages->setCurrentIndex(index);
    jumpInTab(SourceTabs[static_cast<std::size_t>(index)].get(), line, col);
    return;
  }
  auto content = readForView(path);
  if (!content) {
    App().logf("View", "cannot open {}: {}", path, content.error().text());
    ui_->message("Cannot open the file:\n" + path + "\n\n" + content.error().text());
    return;
  }
  // Closing the oldest tab first keeps the count at kMaxTabs once the new tab is added.
  if (SourceTabs.size() >= kMaxTabs) closeTab(0);

  auto tab = std::make_unique<sourceTab>();
  tab->Path = path;
  tab->Sheet = new QWidget;
  auto* layout = new QVBoxLayout(tab->Sheet);
  layout->setContentsMargins(0, 0, 0, 0);
  tab->Memo = new QPlainTextEdit(tab->Sheet);
  tab->Memo->setReadOnly(true);
  tab->Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  tab->Memo->setUndoRedoEnabled(false);
  tab->Memo->setTabChangesFocus(true);
  tab->Memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  tab->Memo->setFont(monoFont(10));
  keepSelectionVisible(tab->Memo);
  layout->addWidget(tab->Memo);
  tab->Memo->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(tab->Memo, &QWidget::customContextMenuRequested, this,
          [this, memo = tab->Memo](const QPoint& at) { SourceMenu->popup(memo->mapToGlobal(at)); });
  // Only the current tab's view updates the status. A caret move in a background tab, such as one
  // caused by a reload, leaves the status alone.
  connect(tab->Memo, &QPlainTextEdit::cursorPositionChanged, this, [this, memo = tab->Memo] {
    if (const sourceTab* cur = currentTab(); cur != nullptr && cur->Memo == memo) updateViewStatus();
  });

  sourceTab* raw = tab.get();
  // Runs before the page is added: setText's indexOf finds no page yet, so the caption travels in
  // the sheet's windowTitle, which addTab then uses.
  setText(*raw, std::move(*content));
  SourceTabs.push_back(std::move(tab));
  {
    // The page is added last and selected; the status follows below.
    const QSignalBlocker block(SourcePages);
    // Blocking stops currentChanged from updating the status before the caret is placed; the jump
    // or updateViewStatus below does it.
    SourcePages->setCurrentIndex(SourcePages->addTab(raw->Sheet, raw->Sheet->windowTitle()));
  }
  updateSourceHint();
  App().logf("View", "opened {}", path);
  // With a line of 0 or less the caret stays at the start, where setText put it.
  if (line > 0) {
    jumpInTab(raw, line, col);
  } else {
    updateViewStatus();
  }
}

void TMainForm::setText(sourceTab& tab, std::string text) {
  // Replacing the text drops every format with it, which is all painting
  // the coloured runs back in the plain colour would achieve.
  tab.Coloured = false;
  // The TextMap and the view both get the folded text, so the map's positions match the view's
  // UTF-16 positions.
  tab.Text = TextMap(foldCrLf(std::move(text)));
  const std::u16string u16 = tab.Text.utf16();
  {
    const QSignalBlocker block(tab.Memo);
    // The view carries the caret's format over into the new text; after a
    // coloured first character the whole text would take its colour.
    tab.Memo->setCurrentCharFormat(QTextCharFormat());
    // The QString is built straight from the map's UTF-16 units, so view positions are the map's
    // UTF-16 offsets.
    tab.Memo->setPlainText(QString(reinterpret_cast<const QChar*>(u16.data()), static_cast<qsizetype>(u16.size())));
    // The caret is moved to the start while signals are blocked, so no status update sees a
    // half-filled tab.
    QTextCursor c = tab.Memo->textCursor();
    c.setPosition(0);
    tab.Memo->setTextCursor(c);
  }
  const QString caption = q(fmt::format("{} ({} lines)", platform::baseName(tab.Path), syntax::CountLines(tab.Text.text())));
  tab.Sheet->setWindowTitle(caption);
  // indexOf gives -1 for a tab that has no page yet (the openInView case), so only existing pages
  // are retitled here.
  if (const int index = SourcePages->indexOf(tab.Sheet); index >= 0) SourcePages->setTabText(index, caption);
  // Records whether highlightCode coloured the view.
  tab.Coloured = highlightCode(App(), tab.Memo, tab.Path, tab.Text);
}

void TMainForm::jumpInTab(sourceTab* tab, int line, int col, bool takeFocus) {
  if (tab == nullptr) return;
  const std::string& text = tab->Text.text();
  const int n = syntax::CountLines(text);
  int target = line;
  std::string note;
  if (line <= 0) {
    target = 1;
  } else if (n > 0 && line > n) {
    target = n;
    note = fmt::format("{} has {} line(s); showing the last one (requested {})", platform::baseName(tab->Path), n, line);
  }
  const std::size_t start = syntax::LineStartOffset(text, target);
  const std::size_t end = syntax::LineEndOffset(text, start);
  // Tools count columns in bytes; a column inside a character lands on its start.
  std::size_t p = start;
  // Example: col 5 on a line whose bytes run from 100 to 120 gives p = 104. Col 1 or less, or a
  // column at or past the line end, gives the line start.
  if (col > 1 && start + static_cast<std::size_t>(col) - 1 < end) p = start + static_cast<std::size_t>(col) - 1;
  QTextCursor c = tab->Memo->textCursor();
  // Anchors at the line end and puts the caret at p, so ensureCursorVisible scrolls to the column.
  // The selection runs from the column to the end of the line.
  c.setPosition(static_cast<int>(tab->Text.u16OfByte(end)));
  c.setPosition(static_cast<int>(tab->Text.u16OfByte(p)), QTextCursor::KeepAnchor);
  tab->Memo->setTextCursor(c);
  tab->Memo->ensureCursorVisible();
  // A reload after a change on disk must not pull the keyboard away from
  // whatever the user is typing into.
  if (takeFocus) tab->Memo->setFocus();
  if (!note.empty()) App().log("View", note);
  updateViewStatus();
}

void TMainForm::updateViewStatus() {
  const sourceTab* tab = currentTab();
  if (tab == nullptr) {
    App().setStatusNote("");
    return;
  }
  const std::string& text = tab->Text.text();
  const QTextCursor c = tab->Memo->textCursor();
  // Takes the lower of the caret and the anchor, which is the jump column for a jump selection,
  // and maps it back to a byte offset for LineOfOffset.
  const std::size_t caret = tab->Text.byteOfU16(static_cast<std::size_t>(std::min(c.position(), c.anchor())));
  App().setStatusNote(fmt::format("View: {} ({} lines) Ln {}", platform::baseName(tab->Path), syntax::CountLines(text),
                                  syntax::LineOfOffset(text, static_cast<std::ptrdiff_t>(caret))));
}

void TMainForm::reloadTab(sourceTab& tab, bool firstLine, bool takeFocus) {
  auto content = readForView(tab.Path);
  if (!content) {
    App().logf("View", "cannot reload {}: {}", tab.Path, content.error().text());
    return;
  }
  const QTextCursor c = tab.Memo->textCursor();
  // The caret's line is read from the old text before setText replaces it.
  const std::size_t caret = tab.Text.byteOfU16(static_cast<std::size_t>(std::min(c.position(), c.anchor())));
  const int caretLine = syntax::LineOfOffset(tab.Text.text(), static_cast<std::ptrdiff_t>(caret));
  setText(tab, std::move(*content));
  // Column 0 puts the caret at the start of the line. If the new file is shorter, jumpInTab clamps
  // to the last line.
  jumpInTab(&tab, firstLine ? 1 : caretLine, 0, takeFocus);
}

void TMainForm::reloadCurrentTab() {
  if (sourceTab* tab = currentTab()) reloadTab(*tab, true, true);
}

void TMainForm::reloadIfOpen(const std::string& path) {
  const int index = findTab(path);
  if (index < 0) return;
  App().logf("View", "{} changed on disk, reloading", platform::baseName(path));
  // Keeps the caret's line and leaves the focus where it is.
  reloadTab(*SourceTabs[static_cast<std::size_t>(index)], false, false);
}

void TMainForm::closeTab(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= SourceTabs.size()) return;
  // The tab is removed from the vector and its page together, keeping indices aligned. Deleting
  // the sheet also deletes its child view.
  std::unique_ptr<sourceTab> tab = std::move(SourceTabs[static_cast<std::size_t>(index)]);
  SourceTabs.erase(SourceTabs.begin() + index);
  {
    const QSignalBlocker block(SourcePages);
    SourcePages->removeTab(index);
    delete tab->Sheet;
    // Selects the tab now at the same index, or the new last one: closing index 4 of 5 selects 3.
    if (!SourceTabs.empty()) SourcePages->setCurrentIndex(std::min(index, static_cast<int>(SourceTabs.size()) - 1));
  }
  updateSourceHint();
  updateViewStatus();
}

void TMainForm::closeCurrentTab() { closeTab(SourcePages->currentIndex()); }

void TMainForm::closeAllTabs() {
  {
    // One blocker covers the whole loop, so removals fire no currentChanged; the status is cleared
    // directly afterwards.
    const QSignalBlocker block(SourcePages);
    while (!SourceTabs.empty()) {
      std::unique_ptr<sourceTab> tab = std::move(SourceTabs.front());
      SourceTabs.erase(SourceTabs.begin());
      SourcePages->removeTab(0);
      delete tab->Sheet;
    }
  }
  updateSourceHint();
  App().setStatusNote("");
}

void TMainForm::toggleHighlight() {
  const bool on = !App().cfg()->Source.Highlight;
  // Flips the stored setting through editCfg. The off message depends on richTextState, where 0
  // means the widget set has no rich text.
  App().editCfg([&](config::Config& c) { c.Source.Highlight = on; });
  if (on) {
    App().log("View", "syntax highlighting on");
  } else if (richTextState == 0) {
    App().log("View", "this widget set has no rich text: the source view shows plain text");
  } else {
    App().log("View", "syntax highlighting off");
  }
  syncHighlightMenu();
  // Refilling each tab from its own text makes setText colour it (or not) by the new setting. The
  // saved UTF-16 caret and anchor still apply because the text is unchanged.
  for (auto& tab : SourceTabs) {
    // The tab's own text: the view's would come back altered.
    std::string text = tab->Text.text();
    const QTextCursor c = tab->Memo->textCursor();
    const int pos = c.position();
    const int anchor = c.anchor();
    setText(*tab, std::move(text));
    QTextCursor back = tab->Memo->textCursor();
    back.setPosition(anchor);
    back.setPosition(pos, QTextCursor::KeepAnchor);
    tab->Memo->setTextCursor(back);
  }
}

void TMainForm::syncHighlightMenu() {
  // Guards calls made before initSourcePanel has created the menu item.
  if (HighlightItem == nullptr) return;
  HighlightItem->setChecked(App().cfg()->Source.Highlight);
}

}  // namespace tarn::ui
