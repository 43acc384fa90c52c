/*
 * Keeps the program's settings as one JSON object in memory, loaded from a file at construction.
 * The typed getters go through value() and answer none when a key is absent or holds another type,
 * so a caller can tell that from a real value. The typed setters go through setValue(), which,
 * like remove(), rewrites the whole file on a real change and then emits changed(). reload() takes
 * in what the file holds now and signals each key that differs. Nothing here locks the shared
 * object.
 */
#include "platform/Settings.h"

#include "platform/FileSystem.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

#include <cmath>
#include <optional>

namespace Platform {

namespace {

// Part of the file format: under another name, dates already stored would read as none.
const QString kDateKey = QStringLiteral("date");

// The settings in the file; none when a file is there that holds no
// settings one can read (empty, cut short or not JSON).
std::optional<QJsonObject> readObject(const QString& path)
{
    const auto bytes = FileSystem::readRegularFile(path);
    // No file at all counts as empty settings, so a first start is not marked as damaged.
    if (!bytes)
        return FileSystem::exists(path) ? std::nullopt : std::optional(QJsonObject());
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    return document.isObject() ? std::optional(document.object()) : std::nullopt;
}

} // namespace

Settings::Settings(QString path, QObject* parent)
    : QObject(parent)
    , m_path(std::move(path))
{
    const auto read = readObject(m_path);
    m_values = read.value_or(QJsonObject());
    m_damaged = !read;
    // What a write cut short by a crash left beside the file.
    const QFileInfo file(m_path);
    const QDir folder = file.absoluteDir();
    // The pattern is only a first sieve, ".settings.json*" for settings.json; isUnfinishedWrite()
    // decides what is deleted. Without QDir::Hidden the dot files would not be listed.
    for (const QString& name : folder.entryList({ QLatin1Char('.') + file.fileName() + QLatin1Char('*') },
                                                QDir::Files | QDir::Hidden | QDir::System))
        if (SafeFile::isUnfinishedWrite(name))
            QFile::remove(folder.filePath(name));
}

QString Settings::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Tidewren/settings.json");
}

QString Settings::legacyPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/pennantgrove/lumkett.json");
}

bool Settings::contains(const QString& key) const
{
    return m_values.contains(key);
}

QStringList Settings::keys() const
{
    return m_values.keys();
}

std::optional<QJsonValue> Settings::value(const QString& key) const
{
    // A stored JSON null is returned as a value; only a missing key gives none.
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<bool> Settings::boolValue(const QString& key) const
{
    const auto v = value(key);
    if (!v || !v->isBool())
        return std::nullopt;
    return v->toBool();
}

std::optional<qint64> Settings::intValue(const QString& key) const
{
    const auto v = value(key);
    if (!v || !v->isDouble())
        return std::nullopt;
    const double d = v->toDouble();
    // 5.0 reads as 5, 2.5 as none. The bound lies just under 2^53 (about 9.007e15), up to which a
    // double holds whole numbers exactly.
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9.0e15)
        return std::nullopt;
    return static_cast<qint64>(d);
}

std::optional<double> Settings::doubleValue(const QString& key) const
{
    const auto v = value(key);
    if (!v || !v->isDouble())
        return std::nullopt;
    return v->toDouble();
}

std::optional<QString> Settings::stringValue(const QString& key) const
{
    const auto v = value(key);
    if (!v || !v->isString())
        return std::nullopt;
    return v->toString();
}

std::optional<QStringList> Settings::stringListValue(const QString& key) const
{
    const auto v = value(key);
    if (!v || !v->isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue& item : v->toArray()) {
        // One item of another type rejects the whole list: ["a", 1] gives none, not ["a"].
        if (!item.isString())
            return std::nullopt;
        list.append(item.toString());
    }
    return list;
}

std::optional<QDateTime> Settings::dateValue(const QString& key) const
{
    const auto v = value(key);
    if (!v || !v->isObject())
        return std::nullopt;
    const QJsonValue seconds = v->toObject().value(kDateKey);
    if (!seconds.isDouble() || !std::isfinite(seconds.toDouble()))
        return std::nullopt;
    // Rounded, not cut: 1.005 * 1000.0 comes out just below 1005 and would lose a millisecond.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(seconds.toDouble() * 1000.0)),
                                          Qt::UTC);
}

void Settings::setValue(const QString& key, const QJsonValue& newValue)
{
    const auto old = value(key);
    if (old && *old == newValue)
        return;
    // Memory changes first, so a listener of changed() reads the new value. A failed write does
    // not undo it; only m_lastWriteOk tells.
    m_values.insert(key, newValue);
    write();
    Q_EMIT changed(key);
}

void Settings::setBool(const QString& key, bool v)
{
    setValue(key, v);
}

void Settings::setInt(const QString& key, qint64 v)
{
    setValue(key, static_cast<double>(v));
}

void Settings::setDouble(const QString& key, double v)
{
    setValue(key, v);
}

void Settings::setString(const QString& key, const QString& v)
{
    setValue(key, v);
}

void Settings::setStringList(const QString& key, const QStringList& v)
{
    setValue(key, QJsonArray::fromStringList(v));
}

void Settings::setDate(const QString& key, const QDateTime& v)
{
    // The object around the seconds keeps a date apart from a plain number: 1500 ms is stored as
    // {"date": 1.5}.
    setValue(key, QJsonObject { { kDateKey, static_cast<double>(v.toMSecsSinceEpoch()) / 1000.0 } });
}

void Settings::remove(const QString& key)
{
    if (!m_values.contains(key))
        return;
    m_values.remove(key);
    write();
    Q_EMIT changed(key);
}

void Settings::reload()
{
    const auto read = readObject(m_path);
    // A file another process is writing, or spoiled: what is known stays.
    if (!read)
        return;
    // A file that has gone reads as empty here, so every known key is then dropped and signalled.
    const QJsonObject& fresh = *read;
    QStringList touched;
    for (auto it = fresh.constBegin(); it != fresh.constEnd(); ++it)
        if (m_values.value(it.key()) != it.value() || !m_values.contains(it.key()))
            touched.append(it.key());
    for (auto it = m_values.constBegin(); it != m_values.constEnd(); ++it)
        if (!fresh.contains(it.key()))
            touched.append(it.key());
    // Signals wait until all values are in place, so a listener may read any key. Going from {a:1,
    // b:2} to {a:1, c:3} signals c, then b.
    m_values = fresh;
    for (const QString& key : touched)
        Q_EMIT changed(key);
}

// The folder comes first because writeWhole() puts its fresh file beside the target; if that
// fails, no write is tried.
void Settings::write()
{
    // Whole on disk or not at all: a write that fails leaves the old file,
    // never an empty one that would read as no settings at the next start.
    m_lastWriteOk = FileSystem::makePrivateFolder(QFileInfo(m_path).absolutePath())
        && SafeFile::writeWhole(m_path, QJsonDocument(m_values).toJson(QJsonDocument::Indented)) == 0;
}

} // namespace Platform
