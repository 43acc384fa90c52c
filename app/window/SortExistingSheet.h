#pragma once

// The sheet that sorts the files already in one watched folder: it surveys
// the folder with progress, previews the planned moves and hands them to the
// engine, showing its progress and pauses until the sort ends or is stopped;
// then it closes. Opened window-modal by the main window for the model's
// sort-existing request. GUI thread.

#include "app/sort/FolderSurvey.h"
#include "app/store/Models.h"
#include "app/window/SortExistingState.h"
#include "app/window/WindowContext.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace Ui {

class PlannedMoveList;

class SortExistingSheet : public QDialog {
    Q_OBJECT
public:
    SortExistingSheet(Store::WatchedFolder& folder, const WindowContext& context, QWidget* parent = nullptr);
    ~SortExistingSheet() override;

    const SortExistingView& view() const { return m_view; }
    const std::optional<QList<Sort::PlannedMove>>& planned() const { return m_planned; }

public Q_SLOTS:
    // Escape and the window's close do nothing while sorting.
    void reject() override;

private:
    QCoro::Task<> plan();
    QCoro::Task<> sort();
    void refresh();

    WindowContext m_context;
    QPointer<Store::WatchedFolder> m_folder;
    QString m_folderName;
    QString m_folderPath;
    std::optional<QList<Sort::PlannedMove>> m_planned;
    bool m_isSorting = false;
    Sort::CancelToken m_cancel;
    SortExistingView m_view;

    QLabel* m_title = nullptr;
    QLabel* m_text = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_dateLine = nullptr;
    PlannedMoveList* m_list = nullptr;
    QPushButton* m_first = nullptr;
    QPushButton* m_sort = nullptr;
};

} // namespace Ui
