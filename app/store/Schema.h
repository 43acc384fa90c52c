#pragma once

// The tables behind the four models: their columns in field order, the
// stored form of each kind of value, and the migration steps from one schema
// version to the next. Used by the context only.

#include "app/store/Record.h"

#include <QDateTime>
#include <QStringList>
#include <QUuid>
#include <QVariant>

#include <optional>
#include <span>

namespace Store::Schema {

enum class ColumnType { text, boolean, integer, date, uuid, bytes, relation };

struct Column {
    const char* name;
    ColumnType type;
};

struct ModelInfo {
    Model model;
    const char* table;
    std::span<const Column> columns;
};

const ModelInfo& info(Model model);
// The column of a field name; -1 when the model has no such field.
int columnIndex(const ModelInfo& model, const QString& field);

// The statements of one step, from version `to - 1` to `to`. Steps are never
// changed once released: a later schema adds a step.
QStringList migrationStep(int to);
int latestVersion();

// Stored forms. Text and bytes are never stored as NULL, so that a filter for
// the empty text finds them; NULL is the stored form of an absent optional.
QVariant storeText(const QString& value);
QVariant storeBytes(const QByteArray& value);
QVariant storeBoolean(bool value);
QVariant storeDate(const QDateTime& value);
QVariant storeDate(const std::optional<QDateTime>& value);
QVariant storeUuid(const QUuid& value);
QVariant storeOptionalBytes(const std::optional<QByteArray>& value);

QString readText(const QVariant& value);
QByteArray readBytes(const QVariant& value);
bool readBoolean(const QVariant& value);
qint64 readInteger(const QVariant& value);
QDateTime readDate(const QVariant& value);
std::optional<QDateTime> readOptionalDate(const QVariant& value);
QUuid readUuid(const QVariant& value);
std::optional<QByteArray> readOptionalBytes(const QVariant& value);

// A value given to a filter, in its stored form.
QVariant filterValue(const QVariant& value);

} // namespace Store::Schema

namespace Store {
class Predicate;
}

namespace Store::Schema {

// The WHERE clause of a filter with its bound values; false when the filter
// names a field the model does not have.
bool whereClause(const Predicate& predicate, const ModelInfo& model, QString* sql, QVariantList* binds);

} // namespace Store::Schema
