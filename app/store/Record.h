#pragma once

// The base of every stored record: its identity in the store and the one
// change signal views follow. Records live on the GUI thread, owned by the
// store's context once inserted; a record is the same object for as long as
// the context keeps it loaded, which a Held handle makes sure of.

#include <QHashFunctions>
#include <QObject>
#include <QVariant>

namespace Store {

class Context;

// The four stored models.
enum class Model { watchedFolder, rule, moveRecord, tally };

// The store's own identity of a record: the model and its row id. Row ids are
// never reused, so an identifier never names another record later. A record
// that was never inserted has the null identifier.
struct PersistentID {
    Model model = Model::watchedFolder;
    qint64 row = 0;

    bool isNull() const { return row == 0; }
    friend bool operator==(const PersistentID&, const PersistentID&) = default;
};

inline size_t qHash(const PersistentID& id, size_t seed = 0)
{
    return qHashMulti(seed, int(id.model), id.row);
}

class Record : public QObject {
    Q_OBJECT
public:
    ~Record() override;

    virtual Model model() const = 0;
    // Null until the record is inserted into a context.
    PersistentID id() const { return { model(), m_row }; }
    // The context the record was inserted into; null before.
    Context* context() const { return m_context; }
    // Deleted from its context (saved or not); the object stays valid.
    bool isDeleted() const { return m_deleted; }

Q_SIGNALS:
    // Any stored field of the record changed.
    void changed();

protected:
    Record() = default;

    // Every write of a stored field goes through here, so the context sees it
    // at once; a write of the value already held changes nothing.
    template <typename V>
    void assign(V& member, const V& value, int column)
    {
        if (member == value)
            return;
        member = value;
        fieldWritten(column);
    }
    void fieldWritten(int column);

private:
    friend class Context;
    template <typename T>
    friend class Held;
    // The stored form of one column, in the order of the model's columns.
    virtual QVariant sqlValue(int column) const = 0;
    // Takes one column's stored form when the record is loaded.
    virtual void loadValue(int column, const QVariant& value) = 0;

    Context* m_context = nullptr;
    qint64 m_row = 0;
    bool m_deleted = false;
    // Inserted since the last save.
    bool m_insertPending = false;
    // Held back by an open batch: not yet written (inserted), or changed.
    bool m_batchInsert = false;
    bool m_batchUpdate = false;
    // Handles that keep it loaded (Held).
    int m_holds = 0;
};

} // namespace Store
