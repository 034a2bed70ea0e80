// The bottom pages: the Log page and the Problems page (the findings of the
// last lint through a severity and an engine filter, a double-click opening
// the place in a source tab, a pop-up menu for the editor and the
// clipboard).
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "core/engines/engines.hpp"
#include "tarnwick/ui/main_form.hpp"
#include "tarnwick/ui/dialogs/parts.hpp"
#include "tarnwick/ui/widgets.hpp"
#include "tarnwick/ui/problems_model.hpp"

namespace tarn::ui {

// ---- Model -------------------------------------------------------------------------

void ProblemsModel::setRows(diag::List rows) {
  // Resetting around the swap makes attached views drop their rows, indexes and selection, so a
  // kept selection can never point past a shorter new list.
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

// The table is flat: only the invalid root index has rows, so a view never asks for children of a
// row.
int ProblemsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// The five columns match the five header names and the cases in cell.
int ProblemsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 5; }

// Column 4 and any other number take the default and give the message. A finding without a file
// gives an empty Location.
QString ProblemsModel::cell(const diag::Diagnostic& d, int column) {
  switch (column) {
    case 0: return q(std::string(diag::String(d.Severity)));
    case 1: return q(d.Location());
    case 2: return q(d.Code);
    case 3: return q(d.EngineLabel());
    default: return q(d.Message);
  }
}

QVariant ProblemsModel::data(const QModelIndex& index, int role) const {
  // A row past the end gives an empty value rather than indexing past rows_.
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  const diag::Diagnostic& d = rows_[static_cast<std::size_t>(index.row())];
  // A cell may be wider than its column; the tooltip shows it whole.
  return cell(d, index.column());
}

// A section outside 0 to 4 or a vertical header gives an empty value.
QVariant ProblemsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const names[] = {"Severity", "Location", "Code / rule", "Engines", "Message"};
  return section >= 0 && section < 5 ? QVariant(QString(names[section])) : QVariant();
}

// ---- Pages --------------------------------------------------------------------------

void TMainForm::initBottomPanels() {
  auto* layout = new QVBoxLayout(BottomPanel);
  layout->setContentsMargins(0, 0, 0, 0);
  // Pages is created here and initTodoPanel adds its tab to it, so this must run first.
  Pages = new QTabWidget(BottomPanel);
  Pages->setObjectName("Pages");
  layout->addWidget(Pages);

  LogSheet = new QWidget(Pages);
  LogSheet->setObjectName("LogSheet");
  auto* logLayout = new QVBoxLayout(LogSheet);
  logLayout->setContentsMargins(0, 0, 0, 0);
  LogMemo = new QPlainTextEdit(LogSheet);
  LogMemo->setObjectName("LogMemo");
  LogMemo->setReadOnly(true);
  LogMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  LogMemo->setUndoRedoEnabled(false);
  // Tools point at columns of the lines they quote ("^~~~"): fixed width
  // keeps the marks under what they mean.
  LogMemo->setFont(monoFont(font().pointSize()));
  logLayout->addWidget(LogMemo);
  // The Log tab is added first and Problems second. showPage turns app::Page straight into a tab
  // index, so this order has to match that enum.
  Pages->addTab(LogSheet, "Log");

  ProblemsSheet = new QWidget(Pages);
  ProblemsSheet->setObjectName("ProblemsSheet");
  auto* sheet = new QVBoxLayout(ProblemsSheet);
  sheet->setContentsMargins(0, 0, 0, 0);
  sheet->setSpacing(0);
  auto* bar = new QWidget(ProblemsSheet);
  bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(6, 2, 6, 2);
  row->addWidget(new QLabel("Severity:", bar));
  SeverityFilter = new QComboBox(bar);
  SeverityFilter->setObjectName("SeverityFilter");
  SeverityFilter->addItems({"All", "Errors only", "Warnings and worse"});
  SeverityFilter->setMinimumWidth(110);
  SeverityFilter->setCurrentIndex(0);
  // QComboBox::activated fires only on a user's choice, not on setCurrentIndex from code, so
  // resetting a filter in code does not refilter by itself.
  connect(SeverityFilter, &QComboBox::activated, this, [this] { applyProblemFilter(); });
  row->addWidget(SeverityFilter);
  row->addSpacing(12);
  row->addWidget(new QLabel("Engine:", bar));
  EngineFilter = new QComboBox(bar);
  EngineFilter->setObjectName("EngineFilter");
  EngineFilter->setMinimumWidth(130);
  connect(EngineFilter, &QComboBox::activated, this, [this] { applyProblemFilter(); });
  row->addWidget(EngineFilter);
  row->addSpacing(12);
  // This text stays until applyProblemFilter finds a report.
  ProblemsInfo = new QLabel("no lint run yet", bar);
  ProblemsInfo->setObjectName("ProblemsInfo");
  ProblemsInfo->setTextFormat(Qt::PlainText);
  row->addWidget(ProblemsInfo, 1);
  sheet->addWidget(bar);

  // The model is parented to the form, so Qt deletes it with the form.
  problemsModel_ = new ProblemsModel(this);
  ProblemsView = new QTableView(ProblemsSheet);
  ProblemsView->setObjectName("ProblemsView");
  ProblemsView->setModel(problemsModel_);
  ProblemsView->setShowGrid(true);
  ProblemsView->setSelectionBehavior(QAbstractItemView::SelectRows);
  ProblemsView->setSelectionMode(QAbstractItemView::SingleSelection);
  ProblemsView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ProblemsView->setWordWrap(false);
  ProblemsView->verticalHeader()->hide();
  // Rows of one height: ten thousand of them lay out without measuring each.
  ProblemsView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Six pixels are added to the font height as row padding.
  ProblemsView->verticalHeader()->setDefaultSectionSize(ProblemsView->fontMetrics().height() + 6);
  ProblemsView->horizontalHeader()->setStretchLastSection(true);
  int column = 0;
  // Widths follow the column order; the last column also stretches to fill the rest.
  for (int w : {80, 300, 170, 120, 700}) ProblemsView->setColumnWidth(column++, w);
  keepSelectionVisible(ProblemsView);
  connect(ProblemsView, &QTableView::doubleClicked, this, [this] { onProblemDblClick(); });
  sheet->addWidget(ProblemsView, 1);

  // One menu serves every row. Each action reads the current selection when triggered, so with
  // nothing selected it does nothing.
  auto* menu = new QMenu(this);
  menu->setObjectName("ProblemsMenu");
  connect(menu->addAction("Open in External Editor"), &QAction::triggered, this, [this] { onProblemOpenExternal(); });
  connect(menu->addAction("Copy Message"), &QAction::triggered, this, [this] {
    if (auto d = selectedProblem()) QApplication::clipboard()->setText(q(d->Message));
  });
  connect(menu->addAction("Copy Location"), &QAction::triggered, this, [this] {
    if (auto d = selectedProblem()) QApplication::clipboard()->setText(q(d->Location()));
  });
  // With CustomContextMenu the view emits positions in viewport coordinates, which mapToGlobal
  // turns into screen coordinates for popup.
  ProblemsView->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ProblemsView, &QWidget::customContextMenuRequested, this,
          [this, menu](const QPoint& at) { menu->popup(ProblemsView->viewport()->mapToGlobal(at)); });

  Pages->addTab(ProblemsSheet, "Problems");
  Pages->setCurrentIndex(0);
}

// Gives the filtered rows now shown, not the whole report.
const diag::List& TMainForm::problems() const { return problemsModel_->rows(); }

void TMainForm::showPage(app::Page page) {
  // Returns early when called before initBottomPanels has made the tabs. An index past the last
  // tab is ignored.
  if (Pages == nullptr) return;
  const int index = static_cast<int>(page);
  if (index < Pages->count() && Pages->currentIndex() != index) Pages->setCurrentIndex(index);
}

void TMainForm::buildEngineFilter() {
  // The blocker keeps the box from signalling while it is cleared and refilled. Entry 0 is "All
  // engines", so any index above 0 names one engine.
  const QSignalBlocker block(EngineFilter);
  EngineFilter->clear();
  EngineFilter->addItem("All engines");
  for (const auto& e : tarn::engines::Names()) EngineFilter->addItem(QString::fromStdString(e));
  EngineFilter->setCurrentIndex(0);
}

void TMainForm::applyProblemFilter() {
  // Without a report the shown rows are left as they are, so a filter change before the first lint
  // changes nothing.
  const auto report = App().report();
  if (!report) return;
  diag::Filter f;
  // The entries map in order: 0 sets Info as the minimum, 1 sets Error and 2 sets Warning.
  switch (SeverityFilter->currentIndex()) {
    case 1: f.MinSeverity = diag::Severity::Error; break;
    case 2: f.MinSeverity = diag::Severity::Warning; break;
    default: f.MinSeverity = diag::Severity::Info; break;
  }
  if (EngineFilter->currentIndex() > 0) f.Engines[EngineFilter->currentText().toStdString()] = true;
  diag::List shown = f.Apply(report->Merged);
  // The count is taken before the list is moved into the model.
  const std::size_t count = shown.size();
  problemsModel_->setRows(std::move(shown));
  // The summary covers the whole merged list, for example "4 shown of 3 error(s), 1 warning(s), 0
  // note(s)".
  ProblemsInfo->setText(q(fmt::format("{} shown of {}", count, diag::Summary(report->Merged))));
}

void TMainForm::showProblemsFromReport() {
  const auto report = App().report();
  if (!report) return;
  applyProblemFilter();
  // The caption counts every merged finding, whatever the filters hide.
  Pages->setTabText(static_cast<int>(app::Page::Problems), q(fmt::format("Problems ({})", report->Merged.size())));
  showPage(app::Page::Problems);
}

// There is no sorting proxy, so the view's row number indexes problems() directly. A copy is
// returned.
std::optional<diag::Diagnostic> TMainForm::selectedProblem() {
  const QModelIndexList rows = ProblemsView->selectionModel()->selectedRows();
  if (rows.isEmpty()) return std::nullopt;
  const int row = rows.front().row();
  if (row < 0 || row >= static_cast<int>(problems().size())) return std::nullopt;
  return problems()[static_cast<std::size_t>(row)];
}

void TMainForm::onProblemDblClick() {
  if (auto d = selectedProblem()) App().ShowInView(d->Abs, d->Line, d->Col);
}

void TMainForm::onProblemOpenExternal() {
  auto d = selectedProblem();
  if (!d) return;
  // Falls back to the file name as reported when the finding has no absolute path.
  App().OpenInEditor(d->Abs.empty() ? d->File : d->Abs, d->Line);
}

}  // namespace tarn::ui
