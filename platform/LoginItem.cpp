#include "platform/LoginItem.h"
#include "platform/SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace Platform {

namespace {

const QString kEntry = QStringLiteral("tidewren.desktop");

// The program as the Exec key of a desktop entry names it: quoted, with " `
// $ and \ escaped inside the quotes and a literal % doubled (a single one
// starts a field code); then the escapes of every string value (\\, \n, \t,
// \r) on top of that.
QString execValue(const QString& program)
{
    QString quoted(QLatin1Char('"'));
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        else if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    QString value;
    for (const QChar c : quoted) {
        switch (c.unicode()) {
        case '\\':
            value += QStringLiteral("\\\\");
            break;
        case '\n':
            value += QStringLiteral("\\n");
            break;
        case '\t':
            value += QStringLiteral("\\t");
            break;
        case '\r':
            value += QStringLiteral("\\r");
            break;
        default:
            value += c;
        }
    }
    return value;
}

// What the folder holds after the attempt, with the reason it failed.
LoginItem failed(const QString& folder)
{
    LoginItem item = LoginItem::current(folder);
    item.note = QStringLiteral("Tidewren couldn\u2019t change the login item: ")
        + QStringLiteral("the autostart folder could not be written.");
    return item;
}

} // namespace

QString LoginItem::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

LoginItem LoginItem::current(const QString& folder)
{
    QFile file(QDir(folder).filePath(kEntry));
    if (!file.open(QIODevice::ReadOnly))
        return LoginItem {};
    for (const QByteArray& raw : file.read(64 * 1024).split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false")
            return LoginItem {};
    }
    return LoginItem { true, false, std::nullopt };
}

LoginItem LoginItem::set(bool on, const QString& folder, const QString& program)
{
    const QString path = QDir(folder).filePath(kEntry);
    if (!on) {
        if (QFile::exists(path) && !QFile::remove(path))
            return failed(folder);
        return LoginItem {};
    }
    const QString executable = program.isEmpty() ? QCoreApplication::applicationFilePath() : program;
    if (!QDir().mkpath(folder))
        return failed(folder);
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=Tidewren\nExec=")
        + execValue(executable) + QStringLiteral("\nIcon=tidewren\nX-GNOME-Autostart-enabled=true\n");
    // Whole or not at all, and the user's alone: the session that starts it
    // runs as the user.
    if (SafeFile::writeWhole(path, entry.toUtf8()) != 0)
        return failed(folder);
    return current(folder);
}

} // namespace Platform
