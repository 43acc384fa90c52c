#pragma once

// The About page: icon, name and tagline, version, how many files Tidewren has
// sorted on this computer, whether this computer is in the public count, the
// privacy promises and the maker's web site. Changes nothing. GUI thread.

#include <QScrollArea>

class QLabel;

namespace Shell {
class AppModel;
}

namespace Ui {

class AboutSettings : public QScrollArea {
    Q_OBJECT
public:
    explicit AboutSettings(Shell::AppModel& model, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    bool countedPublicly() const;
    void refresh();
    void applyColours();

    Shell::AppModel& m_model;
    QWidget* m_card = nullptr;
    QLabel* m_cardTitle = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_publicLine = nullptr;
    QLabel* m_caption = nullptr;
};

} // namespace Ui
