// Sheets as they grow and answer in a real session: the rule editor with
// what Preview found in a large folder, Return once Magic Rules has answered,
// and the sort sheet that grows as it opens.

#include "app/rules/RuleEditor.h"
#include "app/rules/RulePreview.h"
#include "app/rules/RuleSheets.h"
#include "app/suggestions/MagicRulesSheet.h"
#include "app/window/SortExistingSheet.h"
#include "tests/session/ProgramFixture.h"
#include "tests/session/Session.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

using Session::describe;
using Session::frameOnScreen;
using Session::picture;

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

Store::Rule* pdfRule(Session::ProgramFixture& p, Store::WatchedFolder* folder)
{
    auto* rule = new Store::Rule(s("Documents"), folder, folder->path() + s("/Documents"));
    rule->setConditions({ Engine::Condition {
        Engine::Condition::Field::fileExtension, Engine::Condition::Comparison::equals, s("pdf") } });
    p.store().insert(rule);
    p.store().save();
    return rule;
}

// The rule editor grows with what Preview found in a folder of hundreds of
// matches, whose sentence on the file it leaves wraps: on screen as in Qt,
// with the list and the sentence above the example bar, until it reaches
// its limit; also when its window stands at the top of the screen.
TEST(SheetFitSession, TheRuleEditorGrowsWithHundredsOfMatches)
{
    TW_REQUIRE_SESSION();
    Session::ProgramFixture p;
    Store::WatchedFolder* folder = p.addFolder(s("Downloads"), false);
    for (int index = 0; index < 360; ++index)
        p.dir.write(s("Downloads/statement %1.pdf").arg(index, 3, 10, QLatin1Char('0')), "pdf");
    p.dir.write(s("Downloads/a rather long name of a note that no rule of this folder takes in.txt"), "txt");
    Store::Rule* rule = pdfRule(p, folder);
    ASSERT_TRUE(p.startWithWindow());

    const struct {
        const char* name;
        bool atTop;
    } cases[] = { { "where the window opened", false }, { "with the window at the top of the screen", true } };
    for (const auto& c : cases) {
        if (c.atTop) {
            const QRect area = p.window()->screen()->availableGeometry();
            p.window()->move(area.left() + 40, area.top());
            ASSERT_TRUE(Session::waitUntil([&] { return frameOnScreen(p.window()).top() == area.top(); }))
                << c.name << ": the window is at " << describe(frameOnScreen(p.window()));
        }
        p.model().editRule(*rule);
        const QPointer<Ui::RuleEditor> editor = p.window()->findChild<Ui::RuleSheets*>()->editor();
        ASSERT_TRUE(editor) << c.name;
        ASSERT_TRUE(Session::waitUntil([&] { return Session::isActive(editor); })) << c.name;
        Session::settle();
        auto* previewButton = editor->findChild<QPushButton*>(s("previewButton"));
        ASSERT_TRUE(previewButton);
        Session::click(previewButton);
        ASSERT_TRUE(Session::waitUntil([&] {
            return editor->preview()->preview().has_value() && !editor->preview()->isLoading();
        })) << c.name;
        ASSERT_EQ(editor->preview()->preview()->size(), 360) << c.name;

        auto* scroll = editor->findChild<QScrollArea*>(s("ruleEditorScroll"));
        auto* list = editor->findChild<QWidget*>(s("previewList"));
        auto* sentence = editor->findChild<QLabel*>(s("nonMatchLabel"));
        ASSERT_TRUE(scroll && list && sentence);
        ASSERT_TRUE(sentence->isVisible() && list->isVisible()) << c.name;
        ASSERT_TRUE(Session::waitUntil([&] { return sentence->height() > sentence->fontMetrics().lineSpacing() * 3 / 2; }))
            << c.name << ": the sentence was meant to wrap, and is " << sentence->height() << " high";
        const QRect area = editor->screen()->availableGeometry();
        const QMargins frame = editor->windowHandle()->frameMargins();
        const int limit = std::min(720, area.height() - frame.top() - frame.bottom());
        // Grown as far as the content asks or the limit allows, on screen as in Qt.
        const auto grown = [&] {
            const QRect shown = Session::placeOnScreen(editor);
            return shown.height() == editor->height()
                && (scroll->verticalScrollBar()->maximum() == 0 || editor->height() >= limit);
        };
        EXPECT_TRUE(Session::waitUntil(grown, 10000))
            << c.name << ": on screen " << describe(Session::placeOnScreen(editor)) << ", in Qt " << editor->height()
            << ", the limit " << limit << ", the form scrolls by " << scroll->verticalScrollBar()->maximum();
        if (scroll->verticalScrollBar()->maximum() == 0) {
            const int sentenceBottom = sentence->mapTo(editor, QPoint(0, sentence->height())).y();
            EXPECT_LE(sentenceBottom, scroll->geometry().bottom() + 1) << c.name << ": the sentence sits under the bar";
        }
        // Whole on the screen, its buttons too.
        EXPECT_TRUE(Session::waitUntil([&] { return area.contains(frameOnScreen(editor)); }, 10000))
            << c.name << ": the sheet is at " << describe(frameOnScreen(editor)) << " on " << describe(area);
        picture(s("rule-editor-preview"));
        Session::pressKey("Escape");
        ASSERT_TRUE(Session::waitUntil([&] { return !editor; })) << c.name;
        Session::settle();
    }
}

// Once the suggestions are in, Return adds them, as the sheet's default
// button says; it does not ask again. The answer is asked for with a click
// and from the keyboard.
TEST(SheetFitSession, ReturnAfterTheSuggestionsAddsThem)
{
    TW_REQUIRE_SESSION();
    for (const bool byKeyboard : { false, true }) {
        const char* how = byKeyboard ? "asked from the keyboard" : "asked with a click";
        Session::ProgramFixture p;
        Store::WatchedFolder* folder = p.addFolder(s("Downloads"), false);
        for (int index = 0; index < 3; ++index) {
            p.dir.write(s("Downloads/scan %1.pdf").arg(index), "%PDF-1.4");
            p.dir.write(s("Downloads/song %1.mp3").arg(index), "ID3");
        }
        ASSERT_TRUE(p.startWithWindow()) << how;
        p.model().openMagicRules(folder);
        QPointer<Ui::MagicRulesSheet> sheet;
        ASSERT_TRUE(Session::waitUntil([&] {
            sheet = qobject_cast<Ui::MagicRulesSheet*>(p.window()->sheet(Ui::MainWindow::Sheet::magicRules));
            return sheet && Session::isActive(sheet);
        })) << how;
        Session::settle();
        auto* suggest = sheet->findChild<QPushButton*>(s("suggestButton"));
        ASSERT_TRUE(suggest);
        if (byKeyboard) {
            for (int i = 0; i < 30 && QApplication::focusWidget() != suggest; ++i) {
                Session::pressKey("Tab");
                Session::settle();
            }
            ASSERT_EQ(QApplication::focusWidget(), suggest) << how;
            Session::pressKey("space");
        } else {
            // Clicked where it stays: the sheet may still be taking its place.
            QRect place;
            ASSERT_TRUE(Session::waitUntil([&] {
                const QRect now = Session::placeOnScreen(sheet);
                const bool still = !now.isEmpty() && now == place;
                place = now;
                Session::settle();
                return still;
            })) << how;
            // Where the server has it: Qt's idea of the sheet's place can lag.
            // A click that started nothing, on a loaded machine, is given again.
            for (int attempt = 0; attempt < 3 && !sheet->isThinking() && !sheet->suggestions(); ++attempt) {
                Session::click(Session::placeOnScreen(sheet).topLeft() + suggest->mapTo(sheet, suggest->rect().center()));
                Session::waitUntil([&] { return sheet->isThinking() || sheet->suggestions().has_value(); }, 5000);
            }
        }
        ASSERT_TRUE(Session::waitUntil([&] { return sheet->suggestions().has_value() && !sheet->isThinking(); }))
            << how;
        qsizetype chosen = 0;
        for (const Shell::RuleSuggestion& suggestion : *sheet->suggestions())
            chosen += suggestion.isChosen ? 1 : 0;
        ASSERT_GT(chosen, 0) << how << ": nothing to add";
        Session::settle();
        const qsizetype rulesBefore = folder->sortedRules().size();
        Session::pressKey("Return");
        EXPECT_TRUE(Session::waitUntil([&] { return !sheet; }, 10000))
            << how << ": Return left the sheet open" << (sheet && sheet->isThinking() ? ", asking again" : "");
        EXPECT_EQ(folder->sortedRules().size(), rulesBefore + chosen) << how;
        Session::settle();
    }
}

// The sort sheet grows as soon as its plan arrives, moments after the window
// manager put it where it liked (as after a folder chooser closed) and it was
// put back; it ends centred over its window, not hanging from the place its
// smaller self had.
TEST(SheetFitSession, TheSortSheetThatGrowsAsItOpensEndsCentred)
{
    TW_REQUIRE_SESSION();
    Session::ProgramFixture p;
    Store::WatchedFolder* folder = p.addFolder(s("Downloads"), false);
    pdfRule(p, folder);
    for (int index = 0; index < 12; ++index)
        p.dir.write(s("Downloads/statement %1.pdf").arg(index), "pdf");
    ASSERT_TRUE(p.startWithWindow());
    int rounds = 0;
    for (int attempt = 0; attempt < 8 && rounds < 3; ++attempt) {
        p.model().setSortExistingFolder(folder);
        const QPointer<Ui::SortExistingSheet> sheet
            = qobject_cast<Ui::SortExistingSheet*>(p.window()->sheet(Ui::MainWindow::Sheet::sortExisting));
        ASSERT_TRUE(sheet && sheet->isVisible());
        QElapsedTimer opened;
        opened.start();
        sheet->move(0, 0);
        ASSERT_TRUE(Session::waitUntil([&] { return sheet->planned().has_value(); }));
        // A plan that came late, on a loaded machine, grows a sheet the user
        // may have moved: it is not centred again, and the round does not count.
        if (opened.elapsed() < 1000) {
            ++rounds;
            const auto centred = [&] {
                const QRect shown = frameOnScreen(sheet);
                const QPoint off = shown.center() - frameOnScreen(p.window()).center();
                return !shown.isEmpty() && shown.height() >= sheet->height() && std::abs(off.x()) <= 2
                    && std::abs(off.y()) <= 2;
            };
            EXPECT_TRUE(Session::waitUntil(centred, 10000))
                << "the sheet is at " << describe(frameOnScreen(sheet)) << ", its window at "
                << describe(frameOnScreen(p.window()));
        }
        Session::pressKey("Escape");
        ASSERT_TRUE(Session::waitUntil([&] { return !sheet; }));
        Session::settle();
    }
    EXPECT_EQ(rounds, 3) << "the plans came too late to tell";
}

} // namespace
