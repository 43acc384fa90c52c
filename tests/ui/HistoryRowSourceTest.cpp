// The History rows read ahead, over a real store in a temporary home.

#include "app/history/HistoryRowSource.h"
#include "app/window/HistoryPage.h"
#include "tests/ui/WindowFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

void addRecord(TestSupport::WindowFixture& fixture, const QString& name)
{
    auto* record = new Store::MoveRecord(name, fixture.dir.filePath(u"Downloads/"_s + name),
        fixture.dir.filePath(u"Files/"_s + name), u"Files"_s);
    record->setDate(QDateTime::currentDateTimeUtc());
    fixture.store().insert(record);
}

QStringList names(const QList<Ui::HistoryRow>& rows)
{
    QStringList out;
    for (const Ui::HistoryRow& row : rows)
        out << row.fileName;
    return out;
}

} // namespace

// Saves while a page is open are read on another thread, and the rows of the
// last one are what the next page opens on, without reading again; a page
// that asks before the reading is done waits for it and gets the same rows.
TEST(HistoryRowSource, ReadsEverySaveAheadAndPagesTakeTheLast)
{
    TestSupport::WindowFixture fixture;
    fixture.start();
    Shell::AppModel& model = fixture.model();
    Ui::HistoryRowSource& source = Ui::HistoryRowSource::of(model);
    EXPECT_EQ(&source, &Ui::HistoryRowSource::of(model)) << "one per model";

    addRecord(fixture, u"a.pdf"_s);
    fixture.store().save();
    QCoreApplication::processEvents();
    const qint64 first = model.historyGeneration();
    // Asked at once: waits for the reading under way.
    ASSERT_TRUE(source.list(first).has_value());
    EXPECT_EQ(names(source.list(first)->rows), QStringList { u"a.pdf"_s });

    // A burst of saves, while earlier readings may still be under way.
    for (const QString& name : { u"b.pdf"_s, u"c.pdf"_s }) {
        addRecord(fixture, name);
        fixture.store().save();
        QCoreApplication::processEvents();
    }
    const qint64 last = model.historyGeneration();
    ASSERT_GT(last, first);
    const QDeadlineTimer deadline(10000);
    while (!source.isReady(last) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(source.isReady(last)) << "read without anyone asking";
    const Ui::HistoryList ready = *source.list(last);
    EXPECT_EQ(ready.rows.size(), 3);
    EXPECT_EQ(ready.facts->rowCount, 3);

    Ui::HistoryPage page(model);
    EXPECT_TRUE(page.memo().rows().isSharedWith(ready.rows)) << "the page took the rows read ahead";
    EXPECT_EQ(&page.memo().ruleNames(), &ready.facts->ruleNames) << "and what was worked out of them";
}
