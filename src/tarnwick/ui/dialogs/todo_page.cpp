// The TODO page: table, keyword filter, scan and export buttons, pop-up menu.
#include "tarnwick/ui/dialogs/todo_page.hpp"

#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QVBoxLayout>

#include "core/textutil/textutil.hpp"
#include "tarnwick/app/app.hpp"
#include "tarnwick/ui/dialogs/parts.hpp"
#include "tarnwick/ui/widgets.hpp"

namespace tarn::ui {

namespace {

// The enum fixes the order of the table's columns. ColCount sizes the title and width arrays and
// is the column count.
enum Column { ColKeyword, ColLocation, ColOwner, ColText, ColCount };

}  // namespace

// ---- Model ----------------------------------------------------------------------

void TodoModel::setRows(std::vector<todo::Item> rows) {
  // A model reset makes attached views reread every row and clears their selection.
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

int TodoModel::rowCount(const QModelIndex& parent) const {
  // The table is flat: only the invisible root has rows; an item has no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TodoModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColCount; }

QVariant TodoModel::data(const QModelIndex& index, int role) const {
  // The tooltip role returns the same text as the display role, so a cell cut at the column edge
  // can still be read in full.
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  // A row past the end gives an empty value instead of reading outside the vector.
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const todo::Item& it = rows_[static_cast<std::size_t>(index.row())];
  switch (index.column()) {
    case ColKeyword:
      return q(it.Keyword);
    case ColLocation:
      return q(it.Location());
    case ColOwner:
      return q(it.Owner);
    case ColText:
      return q(it.Text);
    default:
      return {};
  }
}

QVariant TodoModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Only the column titles are answered; the vertical header is hidden by the page anyway.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const kTitles[ColCount] = {"Keyword", "Location", "Owner", "Text"};
  if (section < 0 || section >= ColCount) return {};
  return QString::fromLatin1(kTitles[section]);
}

// ---- Page -----------------------------------------------------------------------

TodoPage::TodoPage(app::App& app, QWidget* parent) : QWidget(parent), app_(app) {
  setObjectName(QStringLiteral("TodoSheet"));

  auto* tools = new QWidget(this);
  tools->setObjectName(QStringLiteral("TodoToolPanel"));
  auto* strip = new QHBoxLayout(tools);
  strip->setContentsMargins(6, 3, 6, 3);
  strip->addWidget(new QLabel(QStringLiteral("Keyword:"), tools));

  filter_ = new QComboBox(tools);
  filter_->setObjectName(QStringLiteral("TodoFilter"));
  filter_->setEditable(false);
  filter_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  filter_->setMinimumContentsLength(8);
  strip->addWidget(filter_);
  // Only a user's choice refills; the programmatic rebuild does not.
  connect(filter_, &QComboBox::activated, this, [this] { fillTodoList(); });

  // Builds a button with its object name and tooltip and adds it to the tool strip.
  auto button = [&](const char* caption, const char* name, const char* hint) {
    QPushButton* b = makeButton(tools, caption, name);
    b->setToolTip(QString::fromLatin1(hint));
    strip->addWidget(b);
    return b;
  };
  connect(button("Scan File", "TodoScanFileBtn", "Scan the file shown in the source view (Ctrl+T)"),
          &QPushButton::clicked, this, [this] { app_.ScanTodos("file"); });
  connect(button("Scan Directory", "TodoScanDirBtn",
                 "Scan every Verilog source of the working directory (Ctrl+Shift+T)"),
          &QPushButton::clicked, this, [this] { app_.ScanTodos("dir"); });
  connect(button("Export...", "TodoExportBtn", "Write the list as a Markdown file"), &QPushButton::clicked, this,
          [this] { app_.ExportTodos(); });

  info_ = new QLabel(QStringLiteral("no scan yet"), tools);
  info_->setObjectName(QStringLiteral("TodoInfo"));
  // A long summary is cut at the page's edge instead of widening the window.
  info_->setMinimumWidth(0);
  // With an ignored horizontal policy the layout may give the label any width. A stretch of 1
  // gives it the space left over.
  info_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  strip->addSpacing(8);
  strip->addWidget(info_, 1);

  model_ = new TodoModel(this);
  view_ = new QTableView(this);
  view_->setObjectName(QStringLiteral("TodoView"));
  view_->setModel(model_);
  view_->setShowGrid(true);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setWordWrap(false);
  view_->setTextElideMode(Qt::ElideRight);
  view_->verticalHeader()->hide();
  view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Rows have a fixed height of the font height plus 6 pixels; a 14-pixel font gives 20-pixel
  // rows.
  view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 6);
  view_->horizontalHeader()->setHighlightSections(false);
  view_->horizontalHeader()->setStretchLastSection(true);
  // These are starting widths; the last column still stretches to fill the view.
  const int widths[ColCount] = {90, 260, 110, 700};
  for (int c = 0; c < ColCount; ++c) view_->setColumnWidth(c, widths[c]);
  keepSelectionVisible(view_);
  // Mouse events arrive at the viewport and key events at the view, so the filter is installed on
  // both.
  view_->viewport()->installEventFilter(this);
  view_->installEventFilter(this);

  menu_ = new QMenu(this);
  menu_->setObjectName(QStringLiteral("TodoMenu"));
  connect(menu_->addAction(QStringLiteral("Open in External Editor")), &QAction::triggered, this,
          [this] { onTodoOpenExternal(); });
  connect(menu_->addAction(QStringLiteral("Copy Location")), &QAction::triggered, this, [this] { copyLocation(); });
  connect(menu_->addAction(QStringLiteral("Copy Text")), &QAction::triggered, this, [this] { copyText(); });
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  // The requested position is in viewport coordinates, so it is mapped to the screen from the
  // viewport.
  connect(view_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { menu_->popup(view_->viewport()->mapToGlobal(pos)); });

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  page->addWidget(tools);
  page->addWidget(view_, 1);

  // The filter is filled once from the configuration at construction.
  rebuildTodoFilter();
}

void TodoPage::rebuildTodoFilter() {
  QString remembered;
  // Only a chosen keyword is remembered; index 0 is "All keywords".
  if (filter_->currentIndex() > 0) remembered = filter_->currentText();
  // Blocking signals keeps clear and addItem from emitting index changes while the list is
  // rebuilt.
  const QSignalBlocker block(filter_);
  filter_->clear();
  filter_->addItem(QStringLiteral("All keywords"));
  const auto cfg = app_.cfg();
  for (const auto& kw : cfg->Todo.Keywords) filter_->addItem(q(kw).toUpper());
  int selected = 0;
  if (!remembered.isEmpty()) {
    for (int i = 1; i < filter_->count(); ++i) {
      if (filter_->itemText(i).compare(remembered, Qt::CaseInsensitive) == 0) {
        selected = i;
        break;
      }
    }
  }
  filter_->setCurrentIndex(selected);
}

void TodoPage::fillTodoList() {
  // An empty keyword means no filter; otherwise it is the upper-case text shown in the combo box.
  const std::string keyword = filter_->currentIndex() > 0 ? filter_->currentText().toStdString() : std::string();
  // One snapshot: a scan task that publishes meanwhile is seen whole or not at all.
  const auto all = app_.todos();
  // The static empty list gives `items` something to refer to when no scan has been published yet.
  static const std::vector<todo::Item> kNone;
  const std::vector<todo::Item>& items = all ? *all : kNone;
  std::vector<todo::Item> rows = keyword.empty() ? items : todo::FilterKeyword(items, keyword);
  const std::size_t shown = rows.size();
  model_->setRows(std::move(rows));

  // The caption counts every scanned item, not only the rows shown.
  caption_ = QStringLiteral("TODO (%1)").arg(items.size());
  const std::string summary = todo::Summary(items, app_.cfg()->Todo.Keywords);
  // The "shown of" prefix appears only when the filter hides something; for example, 2 of 5 items
  // shown reads "2 of <summary>".
  if (!keyword.empty() && shown != items.size()) {
    info_->setText(QStringLiteral("%1 of %2").arg(shown).arg(q(summary)));
  } else {
    info_->setText(q(summary));
  }
  // The label may be cut at the page's edge, so the tooltip carries the full text.
  info_->setToolTip(info_->text());
  emit captionChanged(caption_);
}

std::optional<todo::Item> TodoPage::selectedTodo() const {
  // Single selection of whole rows means at most one row matters. The view shows the model
  // directly, so its row index is the index into the model's rows.
  const QModelIndexList rows = view_->selectionModel()->selectedRows();
  if (rows.isEmpty()) return std::nullopt;
  const int row = rows.front().row();
  const auto& items = model_->rows();
  // A stale index past the end yields no item instead of reading outside the vector.
  if (row < 0 || row >= static_cast<int>(items.size())) return std::nullopt;
  return items[static_cast<std::size_t>(row)];
}

void TodoPage::onTodoDblClick() {
  if (auto it = selectedTodo()) app_.ShowInView(it->Abs, it->Line, it->Col);
}

void TodoPage::onTodoOpenExternal() {
  if (auto it = selectedTodo()) app_.OpenInEditor(it->Abs, it->Line);
}

void TodoPage::copyLocation() {
  if (auto it = selectedTodo()) QGuiApplication::clipboard()->setText(q(it->Location()));
}

void TodoPage::copyText() {
  if (auto it = selectedTodo()) QGuiApplication::clipboard()->setText(q(it->Text));
}

bool TodoPage::eventFilter(QObject* watched, QEvent* event) {
  // A double-click on a row opens its marker (the click before it has
  // selected that row); Enter does the same. Below the last row Qt keeps
  // the earlier selection, so a double-click there opens nothing.
  if (watched == view_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    if (view_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()).isValid()) onTodoDblClick();
    // Every double-click on the viewport is consumed, even one below the last row, so the view's
    // own double-click handling never runs.
    return true;
  }
  if (watched == view_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Both the main Return key and the keypad Enter open the marker; other keys pass on to the
    // view's navigation.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      onTodoDblClick();
      return true;
    }
  }
  // Everything else keeps the default handling.
  return QWidget::eventFilter(watched, event);
}

}  // namespace tarn::ui
