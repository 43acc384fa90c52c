#pragma once

// Keeps a view's refresh off while nobody can see the view: a request made
// while the view is on screen runs the refresh once, on the next turn of the
// event loop, however many requests came in that turn; a request made while
// it is hidden only marks it stale, and the refresh runs when it is shown
// again. Owned by the view; GUI thread.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace Ui {

class RefreshWhenShown final : public QObject {
    Q_OBJECT
public:
    RefreshWhenShown(QWidget* view, std::function<void()> refresh);

    // The view's content may be out of date.
    void request();
    // Whether the view is on screen now, so that a view that can apply a
    // change in place does so only then (and calls request() otherwise).
    bool isShown() const;
    // A request is waiting: the view was hidden, or the turn has not ended.
    bool isStale() const { return m_stale; }
    // Runs a waiting refresh at once (a view about to read its own content).
    void flush();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void schedule();

    QPointer<QWidget> m_view;
    std::function<void()> m_refresh;
    bool m_stale = false;
    bool m_scheduled = false;
};

} // namespace Ui
