// The configuration panel in the right panel: the compile file list, the
// current backend's extra arguments and the preview of the commands a
// compile, a simulation and a Verilator lint would run. It keeps no data of
// its own; the command lines come from the same builders the runs use.
#include <QGroupBox>
#include <QMimeData>
#include <QTextDocumentFragment>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/textutil/textutil.hpp"
#include "core/tools/cmdline.hpp"
#include "tarnwick/ui/dialogs/parts.hpp"
#include "tarnwick/ui/main_form.hpp"
#include "tarnwick/ui/widgets.hpp"
#include "tarnwick/ui/paths.hpp"

namespace tarn::ui {

namespace {

// Put between the characters of an argument, it keeps the preview's word
// wrap from breaking after a "-" or "/" inside an option or a path, where a
// broken line would read as two arguments. It takes no room.
constexpr char16_t kJoiner = u'\u2060';

QString unbreakable(const QString& text) {
  QString out;
  out.reserve(text.size() * 2);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    out += c;
    if (i + 1 == text.size() || c.isHighSurrogate() || c.isSpace() || text[i + 1].isSpace()) continue;
    out += QChar(kJoiner);
  }
  return out;
}

QString withoutJoiners(QString text) { return text.remove(QChar(kJoiner)); }

// The preview copies what it shows without the joiners.
class CommandView final : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;

  // Three lines: asked for no more, so that in a low panel the file list
  // above gives way first; the layout's stretch gives it the rest. Room for
  // the sideways scroll bar is kept too: an argument wider than the pane
  // (a long path, a wide font) brings it up, and it must not eat a line.
  QSize sizeHint() const override { return minimumSizeHint(); }
  QSize minimumSizeHint() const override {
    const int frame = 2 * frameWidth() + 2 * static_cast<int>(document()->documentMargin());
    const int sideways =
        horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff ? 0 : horizontalScrollBar()->sizeHint().height();
    return {fontMetrics().averageCharWidth() * 12 + frame, 3 * fontMetrics().lineSpacing() + frame + sideways};
  }

 protected:
  QMimeData* createMimeDataFromSelection() const override {
    auto* mime = new QMimeData;
    mime->setText(withoutJoiners(textCursor().selection().toPlainText()));
    return mime;
  }
};

QGroupBox* box(QWidget* parent, const char* caption, QWidget* content) {
  auto* g = new QGroupBox(caption, parent);
  auto* l = new QVBoxLayout(g);
  l->setContentsMargins(6, 6, 6, 6);
  content->setParent(g);
  l->addWidget(content);
  return g;
}

}  // namespace

void TMainForm::initConfigPanel() {
  auto* layout = new QVBoxLayout(RightPanel);
  layout->setContentsMargins(4, 4, 4, 4);

  FileList = new QListWidget;
  FileList->setObjectName("FileList");
  connect(FileList, &QListWidget::itemDoubleClicked, this, [this] { onFileListDblClick(); });
  auto* files = box(RightPanel, "Compile file list", FileList);
  // 220 px high where the panel has room; in a low window the list gives
  // way first, down to two rows, while the preview keeps three lines.
  files->setMaximumHeight(220);
  FileList->setMinimumHeight(2 * FileList->fontMetrics().height() + 2 * FileList->frameWidth() + 4);

  ArgsEdit = new QLineEdit;
  ArgsEdit->setObjectName("ArgsEdit");
  // Typing only: a text set by the program is no edit of the user's.
  connect(ArgsEdit, &QLineEdit::textEdited, this, [this](const QString& t) { onArgsChange(t); });
  auto* args = box(RightPanel, "Extra arguments", ArgsEdit);
  args->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

  CmdPreview = new CommandView;
  CmdPreview->setObjectName("CmdPreview");
  CmdPreview->setReadOnly(true);
  // Wrapped at blanks only (see unbreakable); an argument longer than the
  // line scrolls sideways. Fixed width: the commands start in one column.
  CmdPreview->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  CmdPreview->setWordWrapMode(QTextOption::WordWrap);
  CmdPreview->setFont(monoFont(font().pointSize()));
  auto* preview = box(RightPanel, "Command preview", CmdPreview);

  layout->addWidget(files);
  layout->addWidget(args);
  layout->addWidget(preview, 1);
}

void TMainForm::refreshFileList() {
  if (FileList == nullptr) return;
  FileList->clear();
  const std::string dir = App().dir();
  for (const auto& f : App().filelist()) FileList->addItem(q(displayPath(dir, f)));
}

void TMainForm::onFileListDblClick() {
  const int row = FileList->currentRow();
  if (row < 0) return;
  App().RemoveFile(row);
}

void TMainForm::onArgsChange(const QString& text) {
  App().SetArgs(text.toStdString());
  updateCommandPreview();
}

void TMainForm::updateCommandPreview() {
  if (CmdPreview == nullptr) return;
  app::App& a = App();
  const std::string b = a.Backend();
  const auto set = a.tools();
  const std::vector<std::string> files = a.cmdFiles();
  const std::string top = a.TopModule();
  std::vector<std::string> lines;
  if (files.empty()) lines.emplace_back("# add files to the compile list to see the commands");
  if (auto c = tools::CompileCommand(b, set.get(), files, a.dir(), top, a.Args())) {
    lines.push_back("compile:  " + tools::CommandLine(c->Argv));
  } else {
    lines.push_back("# compile: " + c.error().text());
  }
  if (auto s = tools::SimulateCommand(b, set.get(), a.dir())) lines.push_back("simulate: " + tools::CommandLine(*s));
  if (!files.empty()) {
    const std::string extra = a.cfg()->LintArgsFor("verilator");
    if (auto l = tools::LintCommand("verilator", set.get(), files, a.dir(), top, extra)) {
      lines.push_back("lint:     " + tools::CommandLine(*l));
    }
  }
  std::string text;
  for (const auto& l : lines) {
    if (!text.empty()) text += '\n';
    text += l;
  }
  CmdPreview->setPlainText(unbreakable(q(text)));
}

QString TMainForm::commandPreviewText() const {
  return CmdPreview == nullptr ? QString() : withoutJoiners(CmdPreview->toPlainText());
}

}  // namespace tarn::ui
