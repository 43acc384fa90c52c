#pragma once

// The rows of the Unsorted page that carry controls: a file (icon, name, size,
// Quick Look and Show buttons), a file already filed elsewhere, the matched
// group's header and an extension group's header. They only show values and
// report clicks; the page acts on them. GUI thread.

#include "app/window/UnsortedState.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

namespace Ui {

class ElidedLabel;

class UnsortedFileRow : public QWidget {
    Q_OBJECT
public:
    UnsortedFileRow(const Engine::Sorter::FileEntry& file, QWidget* parent = nullptr);

Q_SIGNALS:
    void previewRequested();
    void showRequested();
};

class AlreadyFiledRow : public QWidget {
    Q_OBJECT
public:
    AlreadyFiledRow(const Sort::PlannedMove& plan, QWidget* parent = nullptr);

Q_SIGNALS:
    void showRequested();
};

class MatchedHeader : public QWidget {
    Q_OBJECT
public:
    MatchedHeader(qint64 count, QWidget* parent = nullptr);

Q_SIGNALS:
    void sortNowRequested();
};

class ExtensionGroupHeader : public QWidget {
    Q_OBJECT
public:
    ExtensionGroupHeader(const ExtensionGroup& group, const Sort::FolderSurvey& survey, QWidget* parent = nullptr);

    // The names line shows only while the group is closed.
    void setOpen(bool open);
    QString title() const;
    QString namesLine() const;
    bool showsNames() const;

Q_SIGNALS:
    void showRequested();
    void leaveRequested();
    void addRuleRequested();

private:
    QLabel* m_title = nullptr;
    ElidedLabel* m_names = nullptr;
};

} // namespace Ui
