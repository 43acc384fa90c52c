#pragma once

// The rows of the Unsorted page. The sections, groups and file rows are one
// item model (UnsortedModel) drawn by one delegate (UnsortedDelegate), so a
// group of thousands of files costs the rows on screen, not a widget per file.
// Only the group headers, a few per folder, are widgets with their buttons
// (MatchedHeader, ExtensionGroupHeader). They show values and report clicks;
// the page acts on them. GUI thread.

#include "app/window/UnsortedState.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <QStyledItemDelegate>
#include <QUuid>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QTreeView;

namespace Ui {

class ElidedLabel;

class MatchedHeader : public QWidget {
    Q_OBJECT
public:
    // `whyNotSorted`: why nothing can be sorted now (the store cannot be
    // written); shown under the count, and Sort Now is off.
    MatchedHeader(qint64 count, const std::optional<QString>& whyNotSorted = std::nullopt, QWidget* parent = nullptr);

Q_SIGNALS:
    void sortNowRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    // The check mark drawn in the text's colour, so that it follows a dark palette.
    void drawSymbol();

    QLabel* m_symbol = nullptr;
};

class ExtensionGroupHeader : public QWidget {
    Q_OBJECT
public:
    // "Leave These" and "Add Rule…" are off and say why while the store
    // could not keep what they do.
    ExtensionGroupHeader(const ExtensionGroup& group, const Sort::FolderSurvey& survey,
        const std::optional<QString>& whyNotLeft = std::nullopt, const std::optional<QString>& whyNoRule = std::nullopt,
        QWidget* parent = nullptr);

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

// What the page lists, as a tree: a section per folder, under it the matched
// group, the already-filed rows and the extension groups, under each group
// its file rows.
class UnsortedModel final : public QAbstractItemModel {
    Q_OBJECT
public:
    enum class Kind { section, matchedGroup, extensionGroup, filed, file };
    enum Role {
        KindRole = Qt::UserRole + 1,
        PathRole, // a file's path: the selection value of file and already-filed rows
        KeyRole, // a group's key in the page's set of open groups
        CaptionRole, // a file's size, or an already-filed file's note
    };

    struct Section {
        QUuid folder;
        QString title;
        Sort::FolderSurvey survey;
    };

    using QAbstractItemModel::QAbstractItemModel;

    // Replaces every row at once.
    void setSections(QList<Section> sections);

    Kind kind(const QModelIndex& index) const;
    Engine::Sorter::FileEntry file(const QModelIndex& index) const;
    // The files of a group; empty for other rows.
    QList<Engine::Sorter::FileEntry> groupFiles(const QModelIndex& index) const;
    // The section's folder and survey, for any row of the section.
    QUuid folder(const QModelIndex& index) const;
    const Sort::FolderSurvey& survey(const QModelIndex& index) const;
    // The group's extension; "matched" for the matched group.
    QString groupExt(const QModelIndex& index) const;
    // The first row of the file at `path`; invalid when none.
    QModelIndex indexOfPath(const QString& path) const;
    // Every group row, in list order.
    QList<QModelIndex> groups() const;
    // The row's height may have changed (a header shown open or closed).
    void touch(const QModelIndex& index);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Node {
        Kind kind = Kind::section;
        int parent = -1;
        int row = 0;
        int section = 0;
        QList<int> children;
        Engine::Sorter::FileEntry file;
        QString text; // a section's title, a group's title, a filed row's note
        QString ext;
        QList<Engine::Sorter::FileEntry> files;
    };
    int add(Node node);
    const Node* node(const QModelIndex& index) const;

    QList<Section> m_sections;
    std::vector<Node> m_nodes;
    QList<int> m_top;
};

// Draws the section titles and the file and already-filed rows with their
// buttons, and reports clicks on those buttons. Group rows are as tall as
// their header widgets.
class UnsortedDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit UnsortedDelegate(QTreeView* view);

    // Where the parts of a file or already-filed row go in `rect`.
    struct Layout {
        QRect icon;
        QRect name;
        QRect caption;
        QRect preview; // file rows only
        QRect show;
    };
    Layout layout(const QRect& rect, UnsortedModel::Kind kind, const QFont& font) const;
    static QFont captionFont(const QFont& font);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

Q_SIGNALS:
    void previewRequested(const QString& path);
    void showRequested(const QModelIndex& index);

private:
    QIcon fileIcon(const QString& name) const;
    QString showButtonText() const;

    QTreeView* m_view;
    mutable QHash<QString, QIcon> m_icons;
};

} // namespace Ui
