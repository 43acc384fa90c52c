// A program that runs the real engine's planned sort of every file in the
// store's first watched folder and is killed while it records the first files
// it moved, before their group is committed ("before"), or in the first save
// after a move, before that group's journals are removed ("after"). Used only
// by the recovery tests:
//   tw_sort_group_commit_helper STORE before|after

#include "app/sort/SortEngine.h"
#include "app/store/Context.h"
#include "app/store/Models.h"
#include "platform/Clock.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fputs("usage: tw_sort_group_commit_helper STORE before|after\n", stderr);
        return 2;
    }
    const bool afterCommit = args.at(2) == QLatin1String("after");
    auto opened = Store::Context::open(args.at(1));
    if (!opened)
        return 3;
    std::unique_ptr<Store::Context> store = std::move(opened.value());
    Platform::Settings settings(args.at(1) + QStringLiteral(".settings.json"));
    const QList<Store::WatchedFolder*> folders = store->fetch<Store::WatchedFolder>();
    if (folders.isEmpty())
        return 4;
    Store::WatchedFolder* folder = folders.first();
    Sort::SortEngine engine(*store, Platform::Clock::system(), settings);
    QList<Engine::RuleSpec> rules;
    for (const Store::Rule* rule : folder->sortedRules())
        rules.append(rule->spec());
    if (rules.isEmpty())
        return 4;
    const QDir destination(rules.first().destination);
    const auto moved = [&destination] { return destination.entryList(QDir::Files).size(); };
    if (afterCommit) {
        QObject::connect(store.get(), &Store::Context::saved, &app, [moved] {
            if (moved() > 0)
                std::raise(SIGKILL);
        });
    } else {
        // Well within the first group (64 sets or a quarter of a second).
        QObject::connect(store.get(), &Store::Context::recordsChanged, &app, [moved](Store::Model model) {
            if (model == Store::Model::moveRecord && moved() >= 5)
                std::raise(SIGKILL);
        });
    }
    const Sort::FolderSurvey survey
        = QCoro::waitFor(Sort::SortEngine::survey(rules, folder->path(), false, {}, true, false, {}, false,
            engine.clock().now()));
    (void)QCoro::waitFor(engine.sortNow(survey.matched, folder));
    return 5; // never reached: the program is killed while it sorts
}
