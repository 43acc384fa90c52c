#pragma once

// A look into the store file from a worker thread, beside the program's one
// context: a read-only connection of the calling thread's own, kept open on
// that thread between reads. Each read sees what the context has committed
// when it starts, never what it still holds pending, so what it finds is a
// hint the GUI thread checks against the records before it acts. Plain
// values only; any thread.

#include "app/store/Query.h"
#include "app/store/Record.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Store::Reader {

// The order of the records read: as inserted, or as the store's indexes
// give them, which spares visiting the records themselves when an index
// holds every field asked for.
enum class Order { inserted, any };
// One text field of the records that hold the predicate, in the order they
// were inserted; none when the store cannot be read or the model has no such
// field.
std::optional<QStringList> texts(const QString& storePath, Model model, const QString& field,
                                 const Predicate& predicate);
// Several text fields of the records that hold the predicate, one list per
// record with the values in the order of `fields`; none as for texts(), or
// when a field is not the model's. "id" is the record's number in the store,
// rising with each insert.
std::optional<QList<QStringList>> rows(const QString& storePath, Model model, const QStringList& fields,
                                       const Predicate& predicate, Order order = Order::inserted);
// The first `limit` records that hold the predicate in the ascending order
// of `orderBy`, as rows() gives them: a range of the index on that field.
std::optional<QList<QStringList>> firstRows(const QString& storePath, Model model, const QStringList& fields,
                                            const Predicate& predicate, const QString& orderBy, int limit);
// The last `limit` records in the order of `orderBy`, last first: a range of
// the index on that field read from its end.
std::optional<QList<QStringList>> lastRows(const QString& storePath, Model model, const QStringList& fields,
                                           const Predicate& predicate, const QString& orderBy, int limit);
// The number of records that hold the predicate; none when the store cannot
// be read or a field is not the model's.
std::optional<qint64> count(const QString& storePath, Model model, const Predicate& predicate);
// The places of rows read in any order, in the order their records were
// made: by the "id" each row holds at `idColumn`.
QList<qsizetype> inOrderMade(const QList<QStringList>& rows, qsizetype idColumn);

} // namespace Store::Reader
