// A program that sorts one three-file set the way the engine does (journal
// first, then the members one by one) and is killed after the first member.
// Used only by the recovery tests:
//   tw_sort_crash_helper STORE move|copy DESTINATION SOURCE1 SOURCE2 SOURCE3 [half]
// With "half" it also leaves a half-written copy of the second member at its
// destination, as a copy cut off in the middle does.

#include "engine/MoveJournal.h"
#include "engine/SorterFiles.h"
#include "engine/Text.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <QUuid>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 7) {
        std::fputs("usage: tw_sort_crash_helper STORE move|copy DESTINATION SOURCE1 SOURCE2 SOURCE3 [half]\n", stderr);
        return 2;
    }
    const QString store = args.at(1);
    const bool isCopy = args.at(2) == QLatin1String("copy");
    const QString destination = args.at(3);
    const QStringList sources = args.mid(4, 3);
    const bool half = args.size() > 7 && args.at(7) == QLatin1String("half");

    QStringList names;
    for (const QString& source : sources)
        names.append(Engine::Text::lastComponent(source));
    const QStringList free = Engine::Sorter::freeSetName(names.first(), names.mid(1), destination);
    QList<Engine::MoveJournal::Member> members;
    for (int i = 0; i < 3; ++i)
        members.append({ sources.at(i), destination + QLatin1Char('/') + free.at(i), {}, {}, {} });
    const Engine::MoveJournal journal = Engine::MoveJournal::make(members, isCopy, QStringLiteral("Pictures"),
        {}, QUuid::createUuid().toString(QUuid::WithoutBraces), false, QDateTime::currentDateTimeUtc());
    if (!journal.write(store + QStringLiteral("-pending")))
        return 3;

    const auto first = isCopy ? Engine::Sorter::copyItemExactly(sources.at(0), members.at(0).destination)
                              : Engine::Sorter::moveItemExactly(sources.at(0), members.at(0).destination);
    if (!first)
        return 4;
    if (half) {
        QFile source(sources.at(1));
        QFile partial(members.at(1).destination);
        if (!source.open(QIODevice::ReadOnly) || !partial.open(QIODevice::NewOnly))
            return 5;
        partial.write(source.read(source.size() / 2));
        partial.flush();
    }
    std::raise(SIGKILL);
    return 6;
}
