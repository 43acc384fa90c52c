#include "app/store/Schema.h"

#include <array>

namespace Store::Schema {

namespace {

using enum ColumnType;

constexpr std::array<Column, 8> folderColumns { {
    { "path", text },
    { "isPaused", boolean },
    { "addedAt", date },
    { "uuid", uuid },
    { "handledData", bytes },
    { "bookmark", bytes },
    { "delaySeconds", integer },
    { "includesSubfolders", boolean },
} };

constexpr std::array<Column, 14> ruleColumns { {
    { "name", text },
    { "folder", relation },
    { "order", integer },
    { "isEnabled", boolean },
    { "matchAll", boolean },
    { "conditionsData", bytes },
    { "destinationPath", text },
    { "subfolderRaw", text },
    { "actionRaw", text },
    { "renamePattern", text },
    { "dateSourceRaw", text },
    { "tagsRaw", text },
    { "uuid", uuid },
    { "fillsMissingDate", boolean },
} };

constexpr std::array<Column, 22> moveColumns { {
    { "fileName", text },
    { "sourcePath", text },
    { "destinationPath", text },
    { "ruleName", text },
    { "date", date },
    { "statusRaw", text },
    { "note", text },
    { "uuid", uuid },
    { "isSmartNamed", boolean },
    { "tagsAdded", text },
    { "setID", text },
    { "isCopy", boolean },
    { "skipReasonRaw", text },
    { "seenSize", integer },
    { "dateFillBackup", text },
    { "dateFillDigest", text },
    { "dateFillOldCreated", date },
    { "dateFillOldModified", date },
    { "dateFillWroteInside", boolean },
    { "movedFileID", integer },
    { "journalID", text },
    { "dateFillBackupDigest", text },
} };

constexpr std::array<Column, 2> tallyColumns { {
    { "sorted", integer },
    { "since", date },
} };

const ModelInfo models[] = {
    { Model::watchedFolder, "WatchedFolder", folderColumns },
    { Model::rule, "Rule", ruleColumns },
    { Model::moveRecord, "MoveRecord", moveColumns },
    { Model::tally, "Tally", tallyColumns },
};

// Version 1: the four models. Dates are milliseconds since 1970 UTC, UUIDs
// their lower-case text, booleans 0 and 1.
const char* const version1[] = {
    R"(CREATE TABLE "WatchedFolder" (
    "id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "path" TEXT NOT NULL DEFAULT '',
    "isPaused" INTEGER NOT NULL DEFAULT 0,
    "addedAt" INTEGER NOT NULL DEFAULT 0,
    "uuid" TEXT NOT NULL DEFAULT '',
    "handledData" BLOB NOT NULL DEFAULT x'',
    "bookmark" BLOB,
    "delaySeconds" INTEGER NOT NULL DEFAULT 0,
    "includesSubfolders" INTEGER NOT NULL DEFAULT 0
))",
    R"(CREATE TABLE "Rule" (
    "id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "name" TEXT NOT NULL DEFAULT '',
    "folder" INTEGER REFERENCES "WatchedFolder"("id") ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED,
    "order" INTEGER NOT NULL DEFAULT 0,
    "isEnabled" INTEGER NOT NULL DEFAULT 1,
    "matchAll" INTEGER NOT NULL DEFAULT 1,
    "conditionsData" BLOB NOT NULL DEFAULT x'',
    "destinationPath" TEXT NOT NULL DEFAULT '',
    "subfolderRaw" TEXT NOT NULL DEFAULT 'none',
    "actionRaw" TEXT NOT NULL DEFAULT 'move',
    "renamePattern" TEXT NOT NULL DEFAULT '',
    "dateSourceRaw" TEXT NOT NULL DEFAULT 'added',
    "tagsRaw" TEXT NOT NULL DEFAULT '',
    "uuid" TEXT NOT NULL DEFAULT '',
    "fillsMissingDate" INTEGER NOT NULL DEFAULT 0
))",
    // The relationship's own lookup, not an index of the model.
    R"(CREATE INDEX "Rule_folder" ON "Rule"("folder"))",
    R"(CREATE TABLE "MoveRecord" (
    "id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "fileName" TEXT NOT NULL DEFAULT '',
    "sourcePath" TEXT NOT NULL DEFAULT '',
    "destinationPath" TEXT NOT NULL DEFAULT '',
    "ruleName" TEXT NOT NULL DEFAULT '',
    "date" INTEGER NOT NULL DEFAULT 0,
    "statusRaw" TEXT NOT NULL DEFAULT 'moved',
    "note" TEXT NOT NULL DEFAULT '',
    "uuid" TEXT NOT NULL DEFAULT '',
    "isSmartNamed" INTEGER NOT NULL DEFAULT 0,
    "tagsAdded" TEXT NOT NULL DEFAULT '',
    "setID" TEXT NOT NULL DEFAULT '',
    "isCopy" INTEGER NOT NULL DEFAULT 0,
    "skipReasonRaw" TEXT NOT NULL DEFAULT '',
    "seenSize" INTEGER NOT NULL DEFAULT 0,
    "dateFillBackup" TEXT NOT NULL DEFAULT '',
    "dateFillDigest" TEXT NOT NULL DEFAULT '',
    "dateFillOldCreated" INTEGER,
    "dateFillOldModified" INTEGER,
    "dateFillWroteInside" INTEGER NOT NULL DEFAULT 0,
    "movedFileID" INTEGER NOT NULL DEFAULT 0
))",
    R"(CREATE INDEX "MoveRecord_sourcePath" ON "MoveRecord"("sourcePath"))",
    R"(CREATE INDEX "MoveRecord_statusRaw" ON "MoveRecord"("statusRaw"))",
    R"(CREATE INDEX "MoveRecord_setID" ON "MoveRecord"("setID"))",
    R"(CREATE INDEX "MoveRecord_date" ON "MoveRecord"("date"))",
    R"(CREATE INDEX "MoveRecord_uuid" ON "MoveRecord"("uuid"))",
    // The History's lists and counts filter by status and order or bound by
    // date; without this the newest records of one status mean sorting them all.
    R"(CREATE INDEX "MoveRecord_statusRaw_date" ON "MoveRecord"("statusRaw", "date"))",
    R"(CREATE TABLE "Tally" (
    "id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "sorted" INTEGER NOT NULL DEFAULT 0,
    "since" INTEGER NOT NULL DEFAULT 0
))",
};

// Version 2: a rule's moves in its folder are counted in the index alone,
// found by status, name and source path.
const char* const version2[] = {
    R"(CREATE INDEX IF NOT EXISTS "MoveRecord_statusRaw_ruleName_sourcePath_date" ON "MoveRecord"("statusRaw", "ruleName", "sourcePath", "date"))",
};

// Version 3: the rows that wait for a volume are counted, and read, in the
// index alone; by status only, every waiting row of History is visited.
const char* const version3[] = {
    R"(CREATE INDEX IF NOT EXISTS "MoveRecord_statusRaw_skipReasonRaw" ON "MoveRecord"("statusRaw", "skipReasonRaw"))",
};

// Version 4: a record of a move names the move journal it was announced in,
// so that a start tells exactly whether a leftover journal's set is recorded.
const char* const version4[] = {
    R"(ALTER TABLE "MoveRecord" ADD COLUMN "journalID" TEXT NOT NULL DEFAULT '')",
};

// Version 5: the open rows of one status, the waiting ones of a folder too,
// are read at start with their sizes in the index alone; by status only,
// each is a visit to its record, spread over the whole History.
const char* const version5[] = {
    R"(CREATE INDEX IF NOT EXISTS "MoveRecord_statusRaw_sourcePath_seenSize" ON "MoveRecord"("statusRaw", "sourcePath", "seenSize"))",
};

// Version 6: a record of a written photo date keeps the digest of its
// backup, so that a backup changed since is never put into the photo.
const char* const version6[] = {
    R"(ALTER TABLE "MoveRecord" ADD COLUMN "dateFillBackupDigest" TEXT NOT NULL DEFAULT '')",
};

} // namespace

const ModelInfo& info(Model model)
{
    return models[int(model)];
}

int columnIndex(const ModelInfo& model, const QString& field)
{
    for (std::size_t i = 0; i < model.columns.size(); ++i)
        if (field == QLatin1String(model.columns[i].name))
            return int(i);
    return -1;
}

QStringList migrationStep(int to)
{
    QStringList statements;
    if (to == 1)
        for (const char* s : version1)
            statements.append(QString::fromUtf8(s));
    if (to == 2)
        for (const char* s : version2)
            statements.append(QString::fromUtf8(s));
    if (to == 3)
        for (const char* s : version3)
            statements.append(QString::fromUtf8(s));
    if (to == 4)
        for (const char* s : version4)
            statements.append(QString::fromUtf8(s));
    if (to == 5)
        for (const char* s : version5)
            statements.append(QString::fromUtf8(s));
    if (to == 6)
        for (const char* s : version6)
            statements.append(QString::fromUtf8(s));
    return statements;
}

int latestVersion()
{
    return 6;
}

QVariant storeText(const QString& value)
{
    return value.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(value);
}

QVariant storeBytes(const QByteArray& value)
{
    return value.isNull() ? QVariant(QByteArray("", 0)) : QVariant(value);
}

QVariant storeBoolean(bool value)
{
    return QVariant(qint64(value ? 1 : 0));
}

QVariant storeDate(const QDateTime& value)
{
    return QVariant(value.isValid() ? value.toMSecsSinceEpoch() : qint64(0));
}

QVariant storeDate(const std::optional<QDateTime>& value)
{
    return value ? storeDate(*value) : QVariant(QMetaType::fromType<qint64>());
}

QVariant storeUuid(const QUuid& value)
{
    return QVariant(value.toString(QUuid::WithoutBraces));
}

QVariant storeOptionalBytes(const std::optional<QByteArray>& value)
{
    return value ? storeBytes(*value) : QVariant(QMetaType::fromType<QByteArray>());
}

QString readText(const QVariant& value)
{
    return value.isNull() ? QString() : value.toString();
}

QByteArray readBytes(const QVariant& value)
{
    return value.isNull() ? QByteArray() : value.toByteArray();
}

bool readBoolean(const QVariant& value)
{
    return value.toLongLong() != 0;
}

qint64 readInteger(const QVariant& value)
{
    return value.toLongLong();
}

QDateTime readDate(const QVariant& value)
{
    return QDateTime::fromMSecsSinceEpoch(value.toLongLong(), Qt::UTC);
}

std::optional<QDateTime> readOptionalDate(const QVariant& value)
{
    if (value.isNull())
        return std::nullopt;
    return readDate(value);
}

QUuid readUuid(const QVariant& value)
{
    return QUuid::fromString(value.toString());
}

std::optional<QByteArray> readOptionalBytes(const QVariant& value)
{
    if (value.isNull())
        return std::nullopt;
    return value.toByteArray();
}

QVariant filterValue(const QVariant& value)
{
    // A record stands for its row, as a relationship stores it.
    if (value.metaType().flags().testFlag(QMetaType::PointerToQObject)) {
        const auto* record = qobject_cast<const Record*>(value.value<QObject*>());
        return record && record->id().row != 0 ? QVariant(record->id().row) : QVariant(QMetaType::fromType<qint64>());
    }
    switch (value.metaType().id()) {
    case QMetaType::QDateTime:
        return storeDate(value.toDateTime());
    case QMetaType::QUuid:
        return storeUuid(value.toUuid());
    case QMetaType::Bool:
        return storeBoolean(value.toBool());
    case QMetaType::QString:
        return storeText(value.toString());
    case QMetaType::QByteArray:
        return storeBytes(value.toByteArray());
    default:
        return value;
    }
}

} // namespace Store::Schema
