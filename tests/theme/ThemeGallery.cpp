// Shows the theme's pieces in one window, for looking at them under Xvfb in
// light and dark: the accent row, the wren in both forms, the brand parts,
// the popover palette and every symbol of the icon map. Follows the desktop
// portal like the program does.

#include "app/theme/AccentColorRow.h"
#include "app/theme/Appearance.h"
#include "app/theme/BrandParts.h"
#include "app/theme/Fonts.h"
#include "app/theme/Icons.h"
#include "app/theme/PopoverTheme.h"
#include "app/theme/ThemeStore.h"
#include "app/theme/Themed.h"
#include "app/theme/WrenGlyph.h"
#include "platform/Settings.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

class Glyphs : public QWidget {
public:
    explicit Glyphs(QWidget* parent)
        : QWidget(parent)
    {
        // Room for the row of glyphs; the height of 64 leaves the 48-pixel ones a margin of 8
        // above and below.
        setFixedSize(4 * 18 + 2 * 48 + 6 * 12, 64);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QColor colour = palette().color(QPalette::WindowText);
        int x = 0;
        for (const int pixels : { 18, 48 }) {
            for (const bool filled : { false, true }) {
                // Rendered at twice the size and marked with a pixel ratio of 2, so it covers its
                // nominal size but stays sharp on a dense screen: 18 gives a 36-pixel image drawn
                // 18 wide. With the gap of 12, the four start at x 0, 30, 60 and 120.
                QImage image = Ui::WrenGlyph::image(filled, colour, pixels * 2);
                image.setDevicePixelRatio(2);
                painter.drawImage(QPoint(x, (64 - pixels) / 2), image);
                x += pixels + 12;
            }
        }
    }
};

class Swatches : public QWidget {
public:
    explicit Swatches(QWidget* parent)
        : QWidget(parent)
    {
        // Sixteen cells of 26 pixels, 416 in all. A further role needs a wider widget or its
        // swatch is cut off.
        setFixedSize(16 * 26, 30);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Walks the roles by number, so updateDot has to stay the last one and the values have to
        // run without gaps. Role 3, for example, is drawn from x 79.
        for (int role = 0; role <= static_cast<int>(Ui::PopoverTheme::Role::updateDot); ++role) {
            painter.setPen(Ui::PopoverTheme::color(Ui::PopoverTheme::Role::hairline, this));
            painter.setBrush(Ui::PopoverTheme::color(static_cast<Ui::PopoverTheme::Role>(role), this));
            painter.drawRoundedRect(QRectF(role * 26 + 1, 3, 22, 22), 5, 5);
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    // Registers resources that a static library would otherwise leave out; it has to be called
    // outside any namespace.
    Q_INIT_RESOURCE(theme);
    QApplication application(argc, argv);
    // Settings go into a folder that is deleted on exit, so trying a theme here leaves the user's
    // own choice alone.
    QTemporaryDir folder;
    Platform::Settings settings(QDir(folder.path()).filePath(QStringLiteral("settings.json")));
    Ui::Appearance appearance;
    Ui::ThemeStore store(settings);
    // An optional first argument picks the theme by id; an unknown one shows the system theme. It
    // is set before Themed is built, so the first palette already has it.
    if (argc > 1)
        store.setThemeID(QString::fromLocal8Bit(argv[1]));
    Ui::Themed themed(store, appearance);

    // Declared after the store, so the window and its children, among them the accent row that
    // uses the store, are destroyed first.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Theme gallery"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    layout->addWidget(new Ui::AccentColorRow(store, &window));
    auto* button = new QPushButton(QStringLiteral("Default button"), &window);
    button->setDefault(true);
    auto* link = new QLabel(QStringLiteral("<a href=\"#\">waiting link</a>"), &window);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(button);
    buttons->addWidget(link);
    buttons->addStretch();
    // The outer layout takes over the inner one, which was made without a parent.
    layout->addLayout(buttons);
    layout->addWidget(new Glyphs(&window));

    auto* brand = new QHBoxLayout;
    auto* header = new Ui::BrandParts::SidebarHeader(&window);
    header->setValues(2, 3, std::nullopt);
    header->setFixedWidth(220);
    brand->addWidget(header);
    brand->addWidget(new Ui::BrandParts::UnsortedCountPill(1204, &window));
    brand->addWidget(new Ui::BrandParts::EmptyWren(&window));
    brand->addStretch();
    layout->addLayout(brand);
    layout->addWidget(new Swatches(&window));

    auto* icons = new QGridLayout;
    int index = 0;
    for (const QString& symbol : Ui::Icons::symbols()) {
        auto* label = new QToolButton(&window);
        label->setAutoRaise(true);
        label->setToolTip(symbol);
        label->setIcon(Ui::Icons::icon(symbol));
        // Nineteen to a row: index 20 lands in row 1, column 1. The tooltip is what tells which
        // symbol a picture belongs to.
        icons->addWidget(label, index / 19, index % 19);
        ++index;
    }
    layout->addLayout(icons);
    auto* mono = new QLabel(QStringLiteral("~/Downloads/IMG_0042.HEIC"), &window);
    mono->setFont(Ui::Fonts::monospace(12));
    layout->addWidget(mono);
    layout->addStretch();
    window.setWindowIcon(QIcon(Ui::WrenGlyph::icon(false, Qt::black)));
    window.resize(560, 420);
    window.move(40, 40);
    window.show();
    return QApplication::exec();
}
