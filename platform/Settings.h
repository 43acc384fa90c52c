#pragma once

// The program's typed settings: a JSON file written atomically, read with typed
// getters that say "absent" for a missing or wrongly typed value, and a changed
// signal per key. One instance per settings file, on the GUI thread.

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace Platform {

class Settings : public QObject {
    Q_OBJECT
public:
    // Reads the file at `path` if it exists; a file that cannot be parsed reads
    // as empty (and says so through wasUnreadable()) and is replaced on the
    // next write.
    explicit Settings(QString path, QObject* parent = nullptr);

    // ~/.config/Tidewren/settings.json
    static QString defaultPath();
    // The settings of the program's earlier name: ~/.config/pennantgrove/lumkett.json
    static QString legacyPath();

    QString path() const { return m_path; }
    bool contains(const QString& key) const;
    QStringList keys() const;
    std::optional<QJsonValue> value(const QString& key) const;

    std::optional<bool> boolValue(const QString& key) const;
    // Absent for a number that is not whole.
    std::optional<qint64> intValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QStringList> stringListValue(const QString& key) const;
    // Dates are stored as {"date": seconds since 1970 UTC}.
    std::optional<QDateTime> dateValue(const QString& key) const;

    // Each setter writes the file and emits `changed` when the value changed.
    void setValue(const QString& key, const QJsonValue& value);
    void setBool(const QString& key, bool value);
    void setInt(const QString& key, qint64 value);
    void setDouble(const QString& key, double value);
    void setString(const QString& key, const QString& value);
    void setStringList(const QString& key, const QStringList& value);
    void setDate(const QString& key, const QDateTime& value);
    void remove(const QString& key);

    // Reads the file again (another process may have written it).
    void reload();
    // False when the last write failed.
    bool lastWriteSucceeded() const { return m_lastWriteOk; }
    // Whether a settings file was there when this one was made but held
    // nothing readable (empty, cut short, not JSON): every value read as
    // absent then, though the program ran here before. Writes since leave it
    // so: the start writes its own marks before the ones that look at it.
    bool wasUnreadable() const { return m_damaged; }

Q_SIGNALS:
    void changed(const QString& key);

private:
    void write();

    QString m_path;
    QJsonObject m_values;
    bool m_lastWriteOk = true;
    bool m_damaged = false;
};

} // namespace Platform
