#pragma once

// The small drawn pieces the popover is built from: text in a palette role
// (elided as the design asks), link and card buttons, rounded cards, the file
// tile and the dot. Each reads its colours when it paints, so a switch of the
// desktop's appearance repaints it without rebuilding. GUI thread.

#include "app/theme/PopoverTheme.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QFont>
#include <QFrame>
#include <QWidget>

namespace Ui::Popover {

using Role = PopoverTheme::Role;

// One line of plain text in a palette role, cut where the design says.
class RoleText : public QWidget {
    Q_OBJECT
public:
    RoleText(const QString& text, const QFont& font, Role role, Qt::TextElideMode elide = Qt::ElideRight,
        QWidget* parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString& text);
    void setRole(Role role);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    Role m_role;
    Qt::TextElideMode m_elide;
};

// Wrapping plain text in a palette role, never cut (at most `maxLines` when given).
class WrappedText : public QWidget {
    Q_OBJECT
public:
    WrappedText(const QString& text, const QFont& font, Role role, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString& text);
    void setAlignment(Qt::Alignment alignment);
    void setMaxLines(int lines);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    Role m_role;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    int m_maxLines = 0;
};

// A button drawn as the design's link, prominent (accent-filled), warm
// (bordered on a warm card) or plain menu row.
class PopoverButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Style { link, prominent, warm, menuRow };
    PopoverButton(const QString& text, Style style, const QFont& font, QWidget* parent = nullptr);
    void setHint(const QString& hint) { m_hint = hint; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Style m_style;
    QString m_hint;
    bool m_hovered = false;
};

// A rounded rectangle in a fill role, with an optional border role.
class Card : public QFrame {
    Q_OBJECT
public:
    Card(Role fill, std::optional<Role> stroke, qreal radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Role m_fill;
    std::optional<Role> m_stroke;
    qreal m_radius;
};

// The 28 × 28 tile with a file's symbol; decoration only.
class FileIconTile : public QWidget {
    Q_OBJECT
public:
    FileIconTile(const QString& fileName, bool waiting, bool onWash, QWidget* parent = nullptr);
    QString symbol() const { return m_symbol; }
    void setFile(const QString& fileName, bool waiting);
    QSize sizeHint() const override { return { 28, 28 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    bool m_onWash;
};

// A filled circle in a role, or a ring drawn inside its edge.
class Dot : public QWidget {
    Q_OBJECT
public:
    Dot(Role role, int size, bool ring = false, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Role m_role;
    bool m_ring;
};

// A symbol of the icon map in a role's colour, drawn when painted.
class Symbol : public QWidget {
    Q_OBJECT
public:
    Symbol(const QString& name, int size, Role role, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    Role m_role;
};

// A one-pixel line in the hairline role.
class Hairline : public QWidget {
    Q_OBJECT
public:
    explicit Hairline(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

QFont systemFont(int pixels, QFont::Weight weight = QFont::Normal);
// The monospaced font of paths, at 11 pixels.
QFont pathFont();

// A layout without margins and with the given spacing.
template <typename Layout>
Layout* bare(Layout* layout, int spacing)
{
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}
// `inner` inside a widget with the given margins.
QWidget* padded(QWidget* inner, int left, int top, int right, int bottom);
// A button drawn as a link.
PopoverButton* link(const QString& text, int pixels, QFont::Weight weight = QFont::Normal);
// Puts the Tab stops inside `window` in the order its layouts show them, top
// to bottom: rows made after the popover was built (a receipt, a skipped
// file's actions) would otherwise come after everything made before them.
void orderTabStops(QWidget* window);

} // namespace Ui::Popover
