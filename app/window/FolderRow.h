#pragma once

// One watched folder on the Folders page: its name, path and rules summary or
// problem line, the hover buttons (Sort Now…, Pause/Resume), the delay menu
// and the status label. Every change goes through the model. GUI thread.

#include "app/store/Models.h"
#include "app/window/FolderRowState.h"
#include "app/window/WindowContext.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QBoxLayout;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;

namespace Ui {

class ElidedLabel;
class HoverButton;

class FolderRow : public QWidget {
    Q_OBJECT
public:
    FolderRow(Store::WatchedFolder& folder, const WindowContext& context, QWidget* parent = nullptr);

    Store::WatchedFolder* folder() const { return m_folder; }
    // Reads the folder, the engine's status and the surveys again; nothing
    // is redone when what the row shows is what it showed.
    void refresh();
    // The hover buttons show while hovered, selected or holding the keys.
    void setSelected(bool selected);
    bool hoverButtonsShown() const;
    // The row the list's keys are on (the selected row, else the current
    // one): only its controls take a Tab, the other rows' a click.
    void setKeyboardRow(bool keyboardRow);
    // Its controls in reading order, for Tab from the list.
    QList<QWidget*> keyboardControls() const;
    // The height the row needs at this width.
    int heightFor(int width) const;

Q_SIGNALS:
    // The row's height at its width changed without a refresh.
    void heightChanged();

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void updateHoverButtons();
    void applyFocusPolicies();
    // What gives way where the row is narrow: first the hover buttons'
    // titles, then the status's place beside the delay menu (it goes above
    // it), then the problem line, whose buttons go below its sentence.
    void fitToWidth();
    // The texts' colours for the row's selection, appearance and accent.
    void applyColours();
    // The accent's light-or-dark form, or the selection's text colour.
    QColor waitingColour() const;

    WindowContext m_context;
    QPointer<Store::WatchedFolder> m_folder;
    FolderRowView m_view;
    // What the row was last made from: a save that changed none of it (a
    // file waiting, another folder's record) leaves the row as it is.
    struct Shown {
        FolderRowInput input;
        QString path;
        qint64 delaySeconds = 0;
        bool operator==(const Shown&) const = default;
    };
    std::optional<Shown> m_shown;
    QList<std::pair<QWidget*, Qt::FocusPolicy>> m_focusPolicies;
    bool m_hovered = false;
    bool m_selected = false;
    bool m_keyboardRow = false;
    bool m_statusSecondary = false;
    bool m_problemWrapped = false;
    bool m_stacked = false;
    QBoxLayout* m_trailing = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_warning = nullptr;
    QBoxLayout* m_problemLayout = nullptr;
    QWidget* m_problemButtons = nullptr;
    ElidedLabel* m_name = nullptr;
    ElidedLabel* m_path = nullptr;
    QWidget* m_summaryLine = nullptr;
    ElidedLabel* m_summary = nullptr;
    QLabel* m_waitingSeparator = nullptr;
    QPushButton* m_waiting = nullptr;
    QWidget* m_problemLine = nullptr;
    QLabel* m_problem = nullptr;
    QPushButton* m_fixAccess = nullptr;
    QPushButton* m_locate = nullptr;
    QPushButton* m_removeMissing = nullptr;
    HoverButton* m_sortNow = nullptr;
    HoverButton* m_pause = nullptr;
    QComboBox* m_delay = nullptr;
    QLabel* m_statusIcon = nullptr;
    QString m_statusSymbol;
    QLabel* m_statusText = nullptr;
};

// Where Tidewren cannot read a folder, the folder is shown in the file manager
// so that its permissions can be fixed there.
void openPrivacySettings(const QString& folderPath);

} // namespace Ui
