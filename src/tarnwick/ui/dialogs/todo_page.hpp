#pragma once
// The TODO page of the main window's bottom pages: the markers of the last
// scan as a table (row i shows entry i of the rows the page holds), a keyword
// filter, buttons for the App's scans and export, and a pop-up menu that
// opens a marker in the external editor or copies its place or text. The
// page keeps no markers beyond the rows it shows; it reads the App's marker
// snapshot at every fill.
#include <QAbstractTableModel>
#include <QWidget>

#include <optional>
#include <vector>

#include "core/todo/todo.hpp"

class QComboBox;
class QLabel;
class QMenu;
class QTableView;

namespace tarn::app {
class App;
}

namespace tarn::ui {

// The rows of the TODO table: Keyword, Location, Owner, Text.
class TodoModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;

  // Replaces every row at once (the list is always rebuilt whole).
  void setRows(std::vector<todo::Item> rows);
  const std::vector<todo::Item>& rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<todo::Item> rows_;
};

class TodoPage final : public QWidget {
  Q_OBJECT
 public:
  // The filter is filled from the App's configuration at once.
  TodoPage(app::App& app, QWidget* parent = nullptr);

  // Refills the rows, the caption and the summary line from the App's
  // markers through the keyword filter.
  void fillTodoList();
  // Refills the filter's entries from the App's configuration, keeping the
  // selected keyword where it is still configured. The rows stay as they
  // are until the next fill.
  void rebuildTodoFilter();
  // The marker of the selected row; nothing without a selected row.
  std::optional<todo::Item> selectedTodo() const;
  // "TODO" before the first fill, then "TODO (n)" with the number of all
  // markers (not only the shown ones).
  QString caption() const { return caption_; }

  // The pop-up menu's actions on the selected marker.
  void onTodoDblClick();
  void onTodoOpenExternal();
  void copyLocation();
  void copyText();

  QComboBox* filter() const { return filter_; }
  QLabel* info() const { return info_; }
  QTableView* view() const { return view_; }
  QMenu* popupMenu() const { return menu_; }
  TodoModel* model() const { return model_; }

 signals:
  // The page's tab caption changed (the main window puts it on the tab).
  void captionChanged(const QString& caption);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  app::App& app_;
  QComboBox* filter_ = nullptr;
  QLabel* info_ = nullptr;
  QTableView* view_ = nullptr;
  TodoModel* model_ = nullptr;
  QMenu* menu_ = nullptr;
  QString caption_ = QStringLiteral("TODO");
};

}  // namespace tarn::ui
