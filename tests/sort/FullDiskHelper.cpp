// A program that runs the real engine's planned sort of every file in the
// store's first watched folder while the store lies on a small disk that
// fills up as soon as the first records of the sort are written, so that
// their commit fails (or, with "start", before the sort, so that not even
// its journal can be written); then it ends as the program ends. Used only
// by the tests of a full disk under the store, in a mount namespace of its
// own with a tmpfs on VOLUME:
//   tw_sort_full_disk_helper DATA VOLUME REPORT [start]
// It copies the store's folder DATA onto VOLUME and sorts there; at the end
// it puts what the small disk holds (the store, its log, its journals) back
// in place of DATA, so that the next start can be made outside, and writes
// what it saw into REPORT ("sorted N", "journals N", "saveProblem 0|1").

#include "app/sort/SortEngine.h"
#include "app/store/Context.h"
#include "app/store/Models.h"
#include "platform/Clock.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool copyTree(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + path.mid(from.size());
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(target))
                return false;
        } else if (!QFile::copy(path, target)) {
            return false;
        }
    }
    return true;
}

// Writes until the disk has no room left.
void fill(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return;
    const QByteArray block(4096, 'x');
    while (::write(fd, block.constData(), block.size()) > 0) { }
    ::close(fd);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fputs("usage: tw_sort_full_disk_helper DATA VOLUME REPORT\n", stderr);
        return 2;
    }
    const QString data = args.at(1);
    const QString volume = args.at(2);
    if (!copyTree(data, volume))
        return 3;
    const QString storePath = volume + QStringLiteral("/Lumkett.store");
    QString reason;
    int sorted = 0;
    int journals = 0;
    bool saveProblem = false;
    {
        auto opened = Store::Context::open(storePath);
        if (!opened)
            return 4;
        std::unique_ptr<Store::Context> store = std::move(opened.value());
        Platform::Settings settings(volume + QStringLiteral("/settings.json"));
        const QList<Store::WatchedFolder*> folders = store->fetch<Store::WatchedFolder>();
        if (folders.isEmpty())
            return 5;
        Store::WatchedFolder* folder = folders.first();
        QList<Engine::RuleSpec> rules;
        for (const Store::Rule* rule : folder->sortedRules())
            rules.append(rule->spec());
        auto engine = std::make_unique<Sort::SortEngine>(*store, Platform::Clock::system(), settings);
        bool full = args.size() > 4 && args.at(4) == QLatin1String("start");
        if (full)
            fill(volume + QStringLiteral("/filler"));
        QObject::connect(store.get(), &Store::Context::recordsChanged, &app, [&](Store::Model model) {
            if (model == Store::Model::moveRecord && !std::exchange(full, true))
                fill(volume + QStringLiteral("/filler"));
        });
        const Sort::FolderSurvey survey = QCoro::waitFor(Sort::SortEngine::survey(
            rules, folder->path(), false, {}, true, false, {}, false, engine->clock().now()));
        sorted = QCoro::waitFor(engine->sortNow(survey.matched, folder));
        saveProblem = engine->saveProblem().has_value();
        // What the records say, as the program shows them before it ends.
        for (const Store::MoveRecord* record : store->fetch<Store::MoveRecord>())
            if (record->status() == Store::MoveStatus::skipped && reason.isEmpty())
                reason = record->note();
        journals = static_cast<int>(
            QDir(storePath + QStringLiteral("-pending")).entryList(QDir::Files | QDir::NoDotAndDotDot).size());
        // The program ends: its last commit fails too.
        engine->commitGroup();
        engine.reset();
    }
    QFile::remove(volume + QStringLiteral("/filler"));
    QFile::remove(volume + QStringLiteral("/settings.json"));
    if (!QDir(data).removeRecursively() || !copyTree(volume, data))
        return 6;

    QFile report(args.at(3));
    if (!report.open(QIODevice::WriteOnly))
        return 7;
    report.write(QStringLiteral("sorted %1\njournals %2\nsaveProblem %3\nreason %4\n")
                     .arg(sorted)
                     .arg(journals)
                     .arg(saveProblem ? 1 : 0)
                     .arg(reason)
                     .toUtf8());
    return 0;
}
