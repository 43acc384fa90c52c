#include "platform/Settings.h"

#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>

namespace Platform {

namespace {

const QString kDateKey = QStringLiteral("date");

QJsonObject readObject(const QString& path)
{
    const auto bytes = FileSystem::readRegularFile(path);
    if (!bytes)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    return document.isObject() ? document.object() : QJsonObject();
}

} // namespace

Settings::Settings(QString path, QObject* parent)
    : QObject(parent)
    , m_path(std::move(path))
{
    m_values = readObject(m_path);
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
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(seconds.toDouble() * 1000.0)),
                                          Qt::UTC);
}

void Settings::setValue(const QString& key, const QJsonValue& newValue)
{
    const auto old = value(key);
    if (old && *old == newValue)
        return;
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
    const QJsonObject fresh = readObject(m_path);
    QStringList touched;
    for (auto it = fresh.constBegin(); it != fresh.constEnd(); ++it)
        if (m_values.value(it.key()) != it.value() || !m_values.contains(it.key()))
            touched.append(it.key());
    for (auto it = m_values.constBegin(); it != m_values.constEnd(); ++it)
        if (!fresh.contains(it.key()))
            touched.append(it.key());
    m_values = fresh;
    for (const QString& key : touched)
        Q_EMIT changed(key);
}

void Settings::write()
{
    FileSystem::makePrivateFolder(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    m_lastWriteOk = file.open(QIODevice::WriteOnly)
        && file.write(QJsonDocument(m_values).toJson(QJsonDocument::Indented)) >= 0
        && file.commit();
    if (m_lastWriteOk)
        FileSystem::makePrivateFile(m_path);
}

} // namespace Platform
