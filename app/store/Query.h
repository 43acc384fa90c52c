#pragma once

// What a fetch asks for: a filter over a model's stored fields, a sort order
// and a limit. Field names are the models' own field names ("statusRaw",
// "date"); values are always bound to the statement, never written into it.
// Dates compare as instants, UUIDs by their text, booleans as 0 and 1.

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

namespace Store {

class Predicate {
public:
    // Holds for every record.
    Predicate();

    static Predicate equals(const QString& field, const QVariant& value);
    static Predicate notEquals(const QString& field, const QVariant& value);
    static Predicate lessThan(const QString& field, const QVariant& value);
    static Predicate lessOrEqual(const QString& field, const QVariant& value);
    static Predicate greaterThan(const QString& field, const QVariant& value);
    static Predicate greaterOrEqual(const QString& field, const QVariant& value);
    // Text that begins with the prefix, letter case and all.
    static Predicate startsWith(const QString& field, const QString& prefix);
    // A file path whose parent is the folder or, with subfolders, lies below
    // it: the folder test of the engine (trailing slashes make no component),
    // run in the store so that counts need not load the records.
    static Predicate inFolder(const QString& field, const QString& folder, bool includeSubfolders);
    // The same test on each record another bound of the query finds (a
    // week of dates), without narrowing by the path: SQLite otherwise
    // prefers the path's range, every record of the folder.
    static Predicate inFolderTestedOnly(const QString& field, const QString& folder, bool includeSubfolders);
    // The field's value is one of the values.
    static Predicate isIn(const QString& field, const QVariantList& values);
    // An optional field that holds no value (a relationship without record).
    static Predicate isNull(const QString& field);

    Predicate operator&&(const Predicate& other) const;
    Predicate operator||(const Predicate& other) const;
    Predicate operator!() const;

    struct Node;
    const Node* node() const { return m_node.get(); }

private:
    explicit Predicate(std::shared_ptr<const Node> node);
    std::shared_ptr<const Node> m_node;
};

struct SortKey {
    SortKey(const QString& fieldName, bool isAscending = true)
        : field(fieldName)
        , ascending(isAscending)
    {
    }
    QString field;
    bool ascending = true;
};

struct FetchDescriptor {
    FetchDescriptor() = default;
    FetchDescriptor(const Predicate& filter, const QList<SortKey>& order = {}, int fetchLimit = 0, int fetchOffset = 0)
        : predicate(filter)
        , sortBy(order)
        , limit(fetchLimit)
        , offset(fetchOffset)
    {
    }

    Predicate predicate;
    // Records equal in every key come in the order in which they were
    // inserted, or the reverse when the last key is descending.
    QList<SortKey> sortBy;
    // 0: no limit.
    int limit = 0;
    int offset = 0;
};

} // namespace Store
