// A program that runs the real engine's planned sort of every file in the
// store's first watched folder and is killed at its first group commit:
// just before it ("before") or just after it, before the group's journals are
// removed ("after"). Used only by the recovery tests:
//   tw_sort_group_commit_helper STORE before|after

#include "app/engine/SortEngine.h"
#include "app/store/Context.h"
#include "app/store/Models.h"
#include "platform/Clock.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QCoroTask>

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
    engine.setCommitHook([afterCommit](bool committed) {
        if (committed == afterCommit)
            std::raise(SIGKILL);
    });
    QList<Engine::RuleSpec> rules;
    for (const Store::Rule* rule : folder->sortedRules())
        rules.append(rule->spec());
    const Sort::FolderSurvey survey
        = QCoro::waitFor(Sort::SortEngine::survey(rules, folder->path(), false, {}, true, false, {}, false,
            engine.clock().now()));
    (void)QCoro::waitFor(engine.sortNow(survey.matched, folder));
    return 5; // never reached: the first group commit ends the program
}
