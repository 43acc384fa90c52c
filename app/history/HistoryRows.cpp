#include "app/history/HistoryRows.h"

#include <QFile>
#include <QHash>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace Ui {

namespace {

// The SQL is constant: nothing from outside ever reaches it (identifiers are bound).
constexpr const char* rowsQuery = R"(SELECT "id", "fileName", "sourcePath", "destinationPath", "ruleName", "date",
    "statusRaw", "skipReasonRaw", "setID", "isCopy", "isSmartNamed", "note"
    FROM "MoveRecord" ORDER BY "date" DESC, "id" DESC LIMIT ?1)";
constexpr const char* rowQuery = R"(SELECT "id", "fileName", "sourcePath", "destinationPath", "ruleName", "date",
    "statusRaw", "skipReasonRaw", "setID", "isCopy", "isSmartNamed", "note"
    FROM "MoveRecord" WHERE "id" = ?1)";

enum Column {
    idColumn,
    fileNameColumn,
    sourceColumn,
    destinationColumn,
    ruleColumn,
    dateColumn,
    statusColumn,
    reasonColumn,
    setColumn,
    copyColumn,
    smartColumn,
    noteColumn,
};

// The columns every record has a text of its own in, in the order they are kept.
constexpr std::array<int, 4> ownTexts { fileNameColumn, sourceColumn, destinationColumn, noteColumn };

QByteArrayView bytes(sqlite3_stmt* statement, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    if (!text)
        return {};
    return QByteArrayView(text, sqlite3_column_bytes(statement, column));
}

// Rule names and set identifiers repeat across many records: one copy of
// each keeps 100,000 rows small.
class Shared {
public:
    QString operator()(QByteArrayView bytes)
    {
        if (bytes.isEmpty())
            return {};
        // Neighbouring records mostly share them: the last one is checked
        // before the table.
        if (m_lastBytes == bytes)
            return m_last;
        auto it = m_strings.constFind(QByteArray::fromRawData(bytes.data(), bytes.size()));
        if (it == m_strings.constEnd())
            it = m_strings.insert(bytes.toByteArray(), QString::fromUtf8(bytes));
        m_lastBytes = it.key();
        m_last = *it;
        return m_last;
    }

private:
    QHash<QByteArray, QString> m_strings;
    QByteArray m_lastBytes;
    QString m_last;
};

// A stored enumeration's value, decoded once per distinct text in a row.
template<typename T>
class Decoded {
public:
    explicit Decoded(T (*decode)(const QString&))
        : m_decode(decode)
    {
    }
    T operator()(QByteArrayView bytes)
    {
        if (!m_value || m_lastBytes != bytes) {
            m_lastBytes = bytes.toByteArray();
            m_value = m_decode(QString::fromUtf8(bytes));
        }
        return *m_value;
    }

private:
    T (*m_decode)(const QString&);
    QByteArray m_lastBytes;
    std::optional<T> m_value;
};

std::optional<Engine::SkipReason> skipReasonFrom(const QString& raw)
{
    return Engine::fromRaw<Engine::SkipReason>(raw);
}

// Records as SQLite gave them, a slice of the list at a time: the texts of
// their own one after another in one buffer, until they become strings.
struct Slice {
    struct Record {
        qint64 id = 0;
        qint64 date = 0;
        std::array<int, ownTexts.size()> sizes {};
        QString rule;
        QString set;
        Store::MoveStatus status = Store::MoveStatus::moved;
        std::optional<Engine::SkipReason> reason;
        bool isCopy = false;
        bool isSmartNamed = false;
    };
    qsizetype first = 0;
    QByteArray texts;
    std::vector<Record> records;
};

// Into rows by index from the oldest of `count`: the slice counts places newest first.
void fill(const Slice& slice, HistoryRowList& rows, qsizetype count)
{
    const char* text = slice.texts.constData();
    const auto next = [&text](int size) {
        const QString result = QString::fromUtf8(text, size);
        text += size;
        return result;
    };
    qsizetype index = count - 1 - slice.first;
    for (const Slice::Record& record : slice.records) {
        HistoryRow* row = &rows[index--];
        row->id = { Store::Model::moveRecord, record.id };
        row->fileName = next(record.sizes[0]);
        row->sourcePath = next(record.sizes[1]);
        row->destinationPath = next(record.sizes[2]);
        row->note = next(record.sizes[3]);
        row->ruleName = record.rule;
        // In UTC without a zone object: far smaller and quicker to compare.
        row->date = QDateTime::fromMSecsSinceEpoch(record.date, Qt::UTC);
        row->status = record.status;
        row->skipReason = record.reason;
        row->setID = record.set;
        row->isCopy = record.isCopy;
        row->isSmartNamed = record.isSmartNamed;
    }
}

} // namespace

namespace {

// Turning 100,000 records' texts into strings (and touching the memory they
// take) costs more than SQLite's reading of them: helpers do it slice by
// slice while the reading goes on, and the reader joins them at the end.
class Filling {
public:
    Filling(HistoryRowList& rows, qsizetype count, int helpers)
        : m_count(count)
    {
        if (helpers == 0) {
            rows.resize(count);
            m_rows = &rows;
            return;
        }
        // The first helper sizes the list (a first touch of all its memory)
        // while SQLite reads.
        m_threads.emplace_back([this, &rows, count] {
            rows.resize(count);
            {
                std::lock_guard lock(m_mutex);
                m_rows = &rows;
            }
            m_changed.notify_all();
            work();
        });
        for (int i = 1; i < helpers; ++i)
            m_threads.emplace_back([this] { work(); });
    }
    ~Filling() { finish(); }

    void add(Slice&& slice)
    {
        {
            std::lock_guard lock(m_mutex);
            m_ready.push_back(std::move(slice));
        }
        m_changed.notify_one();
    }

    // Fills what is left and waits for the helpers.
    void finish()
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_finished && m_threads.empty())
                return;
            m_finished = true;
        }
        m_changed.notify_all();
        work();
        for (std::thread& thread : m_threads)
            thread.join();
        m_threads.clear();
    }

private:
    void work()
    {
        for (;;) {
            Slice slice;
            HistoryRowList* rows = nullptr;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return (m_rows && !m_ready.empty()) || (m_finished && m_ready.empty()); });
                if (m_ready.empty())
                    return;
                slice = std::move(m_ready.front());
                m_ready.pop_front();
                rows = m_rows;
            }
            fill(slice, *rows, m_count);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Slice> m_ready;
    HistoryRowList* m_rows = nullptr;
    const qsizetype m_count;
    bool m_finished = false;
    std::vector<std::thread> m_threads;
};

struct Statement {
    sqlite3_stmt* handle = nullptr;
    ~Statement() { sqlite3_finalize(handle); }
};

constexpr qsizetype sliceSize = 4096;

} // namespace

HistoryRowReader::HistoryRowReader(const QString& storePath)
    : m_storePath(storePath)
{
}

HistoryRowReader::~HistoryRowReader()
{
    sqlite3_close(m_db);
}

bool HistoryRowReader::open()
{
    if (m_db)
        return true;
    // Without a lock per call: one thread at a time reads through a reader,
    // and a lock per column of 100,000 records is dear.
    if (sqlite3_open_v2(QFile::encodeName(m_storePath).constData(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
            nullptr)
        != SQLITE_OK) {
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    sqlite3_busy_timeout(m_db, 2000);
    return true;
}

std::optional<HistoryRowList> HistoryRowReader::load()
{
    // One read transaction, so that the count and the rows agree.
    if (!open() || sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return std::nullopt;
    const auto rows = read(-1);
    sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    return rows;
}

std::optional<HistoryRowList> HistoryRowReader::loadNewest(qsizetype count)
{
    if (!open() || sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return std::nullopt;
    const auto rows = read(std::max<qsizetype>(count, 0));
    sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    return rows;
}

std::optional<QList<HistoryRow>> HistoryRowReader::load(const QList<qint64>& ids)
{
    if (!open() || sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return std::nullopt;
    const auto rows = read(ids);
    sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    return rows;
}

std::optional<QList<HistoryRow>> HistoryRowReader::read(const QList<qint64>& ids)
{
    Statement query;
    if (sqlite3_prepare_v2(m_db, rowQuery, -1, &query.handle, nullptr) != SQLITE_OK)
        return std::nullopt;
    const auto text = [&query](int column) {
        const QByteArrayView view = bytes(query.handle, column);
        return QString::fromUtf8(view.data(), view.size());
    };
    QList<HistoryRow> rows;
    rows.reserve(ids.size());
    for (qint64 id : ids) {
        sqlite3_reset(query.handle);
        sqlite3_bind_int64(query.handle, 1, id);
        const int step = sqlite3_step(query.handle);
        if (step == SQLITE_DONE)
            continue;
        if (step != SQLITE_ROW)
            return std::nullopt;
        HistoryRow& row = rows.emplace_back();
        row.id = { Store::Model::moveRecord, sqlite3_column_int64(query.handle, idColumn) };
        row.fileName = text(fileNameColumn);
        row.sourcePath = text(sourceColumn);
        row.destinationPath = text(destinationColumn);
        row.note = text(noteColumn);
        row.ruleName = text(ruleColumn);
        row.date = QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(query.handle, dateColumn), Qt::UTC);
        row.status = Store::moveStatusFrom(text(statusColumn));
        row.skipReason = skipReasonFrom(text(reasonColumn));
        row.setID = text(setColumn);
        row.isCopy = sqlite3_column_int64(query.handle, copyColumn) != 0;
        row.isSmartNamed = sqlite3_column_int64(query.handle, smartColumn) != 0;
    }
    return rows;
}

std::optional<HistoryRowList> HistoryRowReader::read(qsizetype limit)
{
    // A limited read takes room for the limit rather than count every record
    // (a pass over the whole table); the places it does not fill go below.
    qsizetype expected = limit;
    if (limit < 0) {
        Statement count;
        if (sqlite3_prepare_v2(m_db, R"(SELECT count(*) FROM "MoveRecord")", -1, &count.handle, nullptr) != SQLITE_OK
            || sqlite3_step(count.handle) != SQLITE_ROW)
            return std::nullopt;
        expected = sqlite3_column_int64(count.handle, 0);
    }

    Statement query;
    if (sqlite3_prepare_v2(m_db, rowsQuery, -1, &query.handle, nullptr) != SQLITE_OK)
        return std::nullopt;
    // A negative limit is none.
    sqlite3_bind_int64(query.handle, 1, limit);

    HistoryRowList rows;
    // A list of one slice is done sooner than a thread is started.
    const int helpers = expected > sliceSize ? std::clamp(QThread::idealThreadCount() - 1, 1, 3) : 0;
    Filling filling(rows, expected, helpers);
    Shared shared;
    Decoded<Store::MoveStatus> status(&Store::moveStatusFrom);
    Decoded<std::optional<Engine::SkipReason>> reason(&skipReasonFrom);
    Slice slice;
    qsizetype read = 0;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(query.handle)) == SQLITE_ROW) {
        // Within one transaction the count holds; more rows would be a fault.
        if (read == expected) {
            step = SQLITE_ERROR;
            break;
        }
        sqlite3_stmt* statement = query.handle;
        if (slice.records.empty()) {
            slice.first = read;
            slice.records.reserve(size_t(std::min(sliceSize, expected - read)));
            // Room for paths of common length, so that the buffer seldom moves.
            slice.texts.reserve(std::min(sliceSize, expected - read) * 160);
        }
        Slice::Record& record = slice.records.emplace_back();
        record.id = sqlite3_column_int64(statement, idColumn);
        for (size_t i = 0; i < ownTexts.size(); ++i) {
            const QByteArrayView text = bytes(statement, ownTexts[i]);
            slice.texts.append(text);
            record.sizes[i] = int(text.size());
        }
        record.rule = shared(bytes(statement, ruleColumn));
        record.date = sqlite3_column_int64(statement, dateColumn);
        record.status = status(bytes(statement, statusColumn));
        record.reason = reason(bytes(statement, reasonColumn));
        record.set = shared(bytes(statement, setColumn));
        record.isCopy = sqlite3_column_int64(statement, copyColumn) != 0;
        record.isSmartNamed = sqlite3_column_int64(statement, smartColumn) != 0;
        ++read;
        if (qsizetype(slice.records.size()) == sliceSize)
            filling.add(std::exchange(slice, Slice()));
    }
    if (!slice.records.empty())
        filling.add(std::move(slice));
    filling.finish();
    if (step != SQLITE_DONE)
        return std::nullopt;
    // Fewer rows than counted leave the oldest places empty.
    rows.removeOldest(expected - read);
    return rows;
}

} // namespace Ui
