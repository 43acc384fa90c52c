#pragma once

// A list of planned moves: each file by its name (or its path below a root)
// and, under it, where it would go. The row texts are pure functions; the
// list is a QListView over a small model, drawn two lines a row. GUI thread.

#include "app/sort/FolderSurvey.h"

#include <QAbstractListModel>
#include <QList>
#include <QListView>
#include <QString>

#include <optional>

namespace Ui {

namespace PlannedMoveText {

// The file as the row names it: its path below `root` when it lies there, else its name.
QString fileText(const Sort::PlannedMove& plan, const std::optional<QString>& root);
// "→ Invoices/2026/Invoice.pdf", "→ copy to …", "→ renamed …", with followers and reason.
QString outcome(const Sort::PlannedMove& plan);
// The full destination path and, on a new line, the reason.
QString tooltip(const Sort::PlannedMove& plan);

} // namespace PlannedMoveText

class PlannedMoveModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { OutcomeRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;
    void setPlans(const QList<Sort::PlannedMove>& plans, const std::optional<QString>& root);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<Sort::PlannedMove> m_plans;
    std::optional<QString> m_root;
};

class PlannedMoveList final : public QListView {
    Q_OBJECT
public:
    explicit PlannedMoveList(QWidget* parent = nullptr);
    void setPlans(const QList<Sort::PlannedMove>& plans, const std::optional<QString>& root = std::nullopt);
    PlannedMoveModel* plans() const { return m_model; }

private:
    PlannedMoveModel* m_model;
};

} // namespace Ui
