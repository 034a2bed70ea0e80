#pragma once
// The rows of the Problems page: row i is finding i, in the order given (no
// sorting proxy), so a selected row index is an index into the list.
#include <QAbstractTableModel>

#include "core/diag/diag.hpp"

namespace tarn::ui {

class ProblemsModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;

  // Replaces every row at once.
  void setRows(diag::List rows);
  const diag::List& rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // Severity, location, code, engines, message.
  static QString cell(const diag::Diagnostic& d, int column);

 private:
  diag::List rows_;
};

}  // namespace tarn::ui
