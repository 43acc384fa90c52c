#include "platform/LoginItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace Platform {

namespace {

const QString kEntry = QStringLiteral("tidewren.desktop");

// The quoting rules of a desktop entry's Exec key.
QString quotedForExec(const QString& path)
{
    QString quoted;
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // The entry's own escaping doubles every backslash once more.
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

LoginItem failed(bool on)
{
    return LoginItem { !on, false, QStringLiteral("Tidewren couldn\u2019t change the login item: ")
            + QStringLiteral("the autostart folder could not be written.") };
}

} // namespace

QString LoginItem::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

LoginItem LoginItem::set(bool on, const QString& folder, const QString& program)
{
    const QString path = QDir(folder).filePath(kEntry);
    if (!on) {
        if (QFile::exists(path) && !QFile::remove(path))
            return failed(on);
        return LoginItem {};
    }
    const QString executable = program.isEmpty() ? QCoreApplication::applicationFilePath() : program;
    QSaveFile file(path);
    if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly))
        return failed(on);
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=Tidewren\nExec=")
        + quotedForExec(executable) + QStringLiteral("\nIcon=tidewren\nX-GNOME-Autostart-enabled=true\n");
    file.write(entry.toUtf8());
    if (!file.commit())
        return failed(on);
    return LoginItem { true, false, std::nullopt };
}

} // namespace Platform
