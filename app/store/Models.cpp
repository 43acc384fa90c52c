/*
 * Implements the stored records: folders, rules, moves and the tally. A setter names its field's
 * column; Record::fieldWritten() passes that number to the context, which reads the value back
 * through sqlValue() to write it, while loadValue() fills the fields in the other direction.
 * Folders and rules point at each other, and both ends are resolved from row numbers only when
 * first asked for. Rule::setFolder() and the two destructors keep these ends in agreement.
 */
#include "app/store/Models.h"

#include "app/store/Context.h"
#include "app/store/Schema.h"
#include "engine/Text.h"

#include <algorithm>

namespace Store {

using namespace Schema;

namespace {

// The values are positions in the schema's column list for this table: writeUpdate() takes the
// name from there and the value from sqlValue() by the same number. fPath is 0 and
// fIncludesSubfolders 7; a column added in the middle shifts all that follow, so it must go to the
// same place in both.
enum FolderColumn { fPath, fIsPaused, fAddedAt, fUuid, fHandledData, fBookmark, fDelaySeconds, fIncludesSubfolders };

// In schema order, like the folder columns. rFolder is the one column here that holds another
// record's row instead of a value of the rule's own.
enum RuleColumn {
    rName,
    rFolder,
    rOrder,
    rIsEnabled,
    rMatchAll,
    rConditionsData,
    rDestinationPath,
    rSubfolderRaw,
    rActionRaw,
    rRenamePattern,
    rDateSourceRaw,
    rTagsRaw,
    rUuid,
    rFillsMissingDate,
};

// In schema order too. The last value is 21, so for a full update the id is bound at placeholder
// 22.
enum MoveColumn {
    mFileName,
    mSourcePath,
    mDestinationPath,
    mRuleName,
    mDate,
    mStatusRaw,
    mNote,
    mUuid,
    mIsSmartNamed,
    mTagsAdded,
    mSetID,
    mIsCopy,
    mSkipReasonRaw,
    mSeenSize,
    mDateFillBackup,
    mDateFillDigest,
    mDateFillOldCreated,
    mDateFillOldModified,
    mDateFillWroteInside,
    mMovedFileID,
    mJournalID,
    mDateFillBackupDigest,
};

// In an insert the id is bound at 0, tSorted at 1 and tSince at 2.
enum TallyColumn { tSorted, tSince };

// UTC keeps the stamps independent of the time zone set on the machine.
QDateTime now()
{
    return QDateTime::currentDateTimeUtc();
}

} // namespace

// The derived part is destroyed by the time this runs, so forget() may use the record's address
// and Record's own members, but no override of a derived class.
Record::~Record()
{
    // A record deleted by hand leaves no dangling entry behind.
    if (m_context)
        m_context->forget(this);
}

// The context comes first, so a slot connected to changed() runs after the write was made or noted
// for the batch. A record without a context only emits the signal.
void Record::fieldWritten(int column)
{
    if (m_context)
        m_context->fieldWritten(this, column);
    Q_EMIT changed();
}

// WatchedFolder

WatchedFolder::WatchedFolder(const QString& path)
    : m_path(path)
    , m_addedAt(now())
    , m_uuid(QUuid::createUuid())
    , m_handledData(QByteArray("", 0))
{
}

// Clears the pointers directly. Rule::setFolder() would remove each rule from the very list this
// loop walks, and would record a change in the store.
WatchedFolder::~WatchedFolder()
{
    for (Rule* rule : std::as_const(m_rules))
        rule->m_folder = nullptr;
}

// The column constant must belong to the same field here, in sqlValue() and in loadValue(); with a
// wrong one the new value stays in memory while another column is written.
void WatchedFolder::setPath(const QString& path) { assign(m_path, path, fPath); }
void WatchedFolder::setPaused(bool paused) { assign(m_isPaused, paused, fIsPaused); }
void WatchedFolder::setAddedAt(const QDateTime& addedAt) { assign(m_addedAt, addedAt, fAddedAt); }
void WatchedFolder::setUuid(const QUuid& uuid) { assign(m_uuid, uuid, fUuid); }
void WatchedFolder::setHandledData(const QByteArray& data) { assign(m_handledData, data, fHandledData); }
void WatchedFolder::setBookmark(const std::optional<QByteArray>& bookmark) { assign(m_bookmark, bookmark, fBookmark); }
void WatchedFolder::setDelaySeconds(qint64 seconds) { assign(m_delaySeconds, seconds, fDelaySeconds); }
void WatchedFolder::setIncludesSubfolders(bool includes) { assign(m_includesSubfolders, includes, fIncludesSubfolders); }

// Returns a copy that shares its data, so a caller can loop over it and move rules to other
// folders without disturbing its own loop.
QList<Rule*> WatchedFolder::rules() const
{
    ensureRulesLoaded();
    return m_rules;
}

// Fetches the list once. Without a context, or when the rows cannot be read, the flag stays false
// and the next call tries again; until then rules() returns what was attached in memory.
void WatchedFolder::ensureRulesLoaded() const
{
    if (m_rulesLoaded || !context())
        return;
    const auto rows = context()->ruleRowsOf(id().row);
    if (!rows)
        return;
    // Set before the loop, so that a call which comes back here while the rules load returns at
    // once instead of starting over.
    m_rulesLoaded = true;
    for (qint64 row : *rows) {
        Rule* rule = context()->record<Rule>({ Model::rule, row });
        // A rule may be in the list already, having been attached with setFolder() while the
        // folder had no context. A row that yields no record is passed over.
        if (rule && !m_rules.contains(rule)) {
            rule->m_folder = const_cast<WatchedFolder*>(this);
            // The pointer now stands for the link; 0 means that no row is waiting to be resolved.
            rule->m_folderRow = 0;
            m_rules.append(rule);
        }
    }
}

// Rules with equal order keep their place from rules(): orders 2, 1 and 1 for A, B and C give B,
// C, A.
QList<Rule*> WatchedFolder::sortedRules() const
{
    QList<Rule*> list = rules();
    std::stable_sort(list.begin(), list.end(), [](const Rule* a, const Rule* b) { return a->order() < b->order(); });
    return list;
}

QVariant WatchedFolder::sqlValue(int column) const
{
    switch (column) {
    case fPath: return storeText(m_path);
    case fIsPaused: return storeBoolean(m_isPaused);
    case fAddedAt: return storeDate(m_addedAt);
    case fUuid: return storeUuid(m_uuid);
    case fHandledData: return storeBytes(m_handledData);
    case fBookmark: return storeOptionalBytes(m_bookmark);
    case fDelaySeconds: return QVariant(m_delaySeconds);
    case fIncludesSubfolders: return storeBoolean(m_includesSubfolders);
    }
    // Reached only for a column without a case. An invalid value is bound as NULL, so a new column
    // needs its case here as well as in loadValue().
    return {};
}

// Writes the members directly and not through the setters, so that loading is not recorded as a
// change and sent back to the store.
void WatchedFolder::loadValue(int column, const QVariant& value)
{
    switch (column) {
    case fPath: m_path = readText(value); break;
    case fIsPaused: m_isPaused = readBoolean(value); break;
    case fAddedAt: m_addedAt = readDate(value); break;
    case fUuid: m_uuid = readUuid(value); break;
    case fHandledData: m_handledData = readBytes(value); break;
    case fBookmark: m_bookmark = readOptionalBytes(value); break;
    case fDelaySeconds: m_delaySeconds = readInteger(value); break;
    case fIncludesSubfolders: m_includesSubfolders = readBoolean(value); break;
    }
    // A reload of the row may come with changed rules, so the next rules() asks for the rows
    // again. m_rules itself stays, and the contains() check there prevents double entries.
    m_rulesLoaded = false;
}

// Rule

Rule::Rule(const QString& name, WatchedFolder* folder, const QList<Engine::Condition>& conditions,
    const QString& destinationPath)
    : m_name(name)
    , m_conditionsData(QByteArray("", 0))
    , m_destinationPath(destinationPath)
    , m_subfolderRaw(QStringLiteral("none"))
    , m_actionRaw(QStringLiteral("move"))
    , m_renamePattern(QLatin1String(""))
    , m_dateSourceRaw(QStringLiteral("added"))
    , m_tagsRaw(QLatin1String(""))
    , m_uuid(QUuid::createUuid())
{
    // A null array is replaced by an empty one, here as in setConditions(), because Qt tells the
    // two apart and the column should hold empty bytes.
    m_conditionsData = Engine::encodeConditions(conditions);
    if (m_conditionsData.isNull())
        m_conditionsData = QByteArray("", 0);
    // Comes last, because it can insert the rule into the folder's context, and every field must
    // have its value by then.
    setFolder(folder);
}

// Uses m_folder and not folder(), which could load a folder from the store in the middle of the
// destruction.
Rule::~Rule()
{
    if (m_folder)
        m_folder->m_rules.removeOne(this);
}

// Resolves the row number read by loadValue() on first use. If the folder cannot be had,
// m_folderRow is kept, so a later call tries again and sqlValue() still writes the old row.
WatchedFolder* Rule::folder() const
{
    if (!m_folder && m_folderRow != 0 && context()) {
        m_folder = context()->record<WatchedFolder>({ Model::watchedFolder, m_folderRow });
        if (m_folder)
            m_folderRow = 0;
    }
    return m_folder;
}

// Changes both ends of the link: the rule's pointer and the rule lists of the old and the new
// folder. A null folder detaches the rule.
void Rule::setFolder(WatchedFolder* folder)
{
    // A deleted folder has no rules; the rule would point at no stored row.
    if (folder && folder->isDeleted())
        folder = nullptr;
    WatchedFolder* previous = this->folder();
    // The second test matters when a stored folder could not be resolved. With m_folderRow 7 and a
    // null pointer, setFolder(nullptr) finds both folders null but still has to go on, so that the
    // 7 is cleared and NULL stored.
    if (previous == folder && m_folderRow == 0)
        return;
    if (previous) {
        // The list is completed before the rule is taken out, so the removal works on all the
        // folder's rules and not on a list that is yet to be filled.
        previous->ensureRulesLoaded();
        previous->m_rules.removeOne(this);
    }
    if (folder) {
        folder->ensureRulesLoaded();
        // Loading may just have brought in this rule from its stored row.
        if (!folder->m_rules.contains(this))
            folder->m_rules.append(this);
    }
    // Set before either insert below, since an insert may read the link through sqlValue().
    m_folder = folder;
    m_folderRow = 0;
    // A relationship between a stored and an unstored record stores both.
    if (context() && folder && !folder->context())
        context()->insert(folder);
    else if (!context() && folder && folder->context())
        folder->context()->insert(this);
    // Follows the inserts because sqlValue() takes the row from the folder's id, and a row of 0
    // would be stored as NULL.
    fieldWritten(rFolder);
}

void Rule::setName(const QString& name) { assign(m_name, name, rName); }
void Rule::setOrder(qint64 order) { assign(m_order, order, rOrder); }
void Rule::setEnabled(bool enabled) { assign(m_isEnabled, enabled, rIsEnabled); }
void Rule::setMatchAll(bool matchAll) { assign(m_matchAll, matchAll, rMatchAll); }
void Rule::setConditionsData(const QByteArray& data) { assign(m_conditionsData, data, rConditionsData); }
void Rule::setDestinationPath(const QString& path) { assign(m_destinationPath, path, rDestinationPath); }
void Rule::setSubfolderRaw(const QString& raw) { assign(m_subfolderRaw, raw, rSubfolderRaw); }
void Rule::setActionRaw(const QString& raw) { assign(m_actionRaw, raw, rActionRaw); }
void Rule::setRenamePattern(const QString& pattern) { assign(m_renamePattern, pattern, rRenamePattern); }
void Rule::setDateSourceRaw(const QString& raw) { assign(m_dateSourceRaw, raw, rDateSourceRaw); }
void Rule::setTagsRaw(const QString& tags) { assign(m_tagsRaw, tags, rTagsRaw); }
void Rule::setUuid(const QUuid& uuid) { assign(m_uuid, uuid, rUuid); }
void Rule::setFillsMissingDate(bool fills) { assign(m_fillsMissingDate, fills, rFillsMissingDate); }

// Decodes the stored bytes on every call, so a loop is better served by keeping the result.
QList<Engine::Condition> Rule::conditions() const
{
    return Engine::decodeConditions(m_conditionsData);
}

void Rule::setConditions(const QList<Engine::Condition>& conditions)
{
    const QByteArray data = Engine::encodeConditions(conditions);
    setConditionsData(data.isNull() ? QByteArray("", 0) : data);
}

// Only the text is kept and it is decoded anew each time, so a stored value that has no match in
// the enum goes back to the store unchanged.
Engine::RuleAction Rule::action() const
{
    return decodeRaw<Engine::RuleAction>(m_actionRaw);
}

Engine::SubfolderPattern Rule::subfolder() const
{
    return decodeRaw<Engine::SubfolderPattern>(m_subfolderRaw);
}

// Copies the rule into a plain value, with the raw texts decoded, for use apart from the record.
// Later changes to the rule do not reach a spec already made.
Engine::RuleSpec Rule::spec() const
{
    Engine::RuleSpec spec;
    spec.name = m_name;
    spec.isEnabled = m_isEnabled;
    spec.conditions = conditions();
    spec.destination = m_destinationPath;
    spec.matchAll = m_matchAll;
    spec.subfolder = subfolder();
    spec.renamePattern = m_renamePattern;
    spec.dateSource = decodeRaw<Engine::DateSource>(m_dateSourceRaw);
    spec.tags = splitTags(m_tagsRaw);
    spec.action = action();
    // The option counts only when the date source is the taken date. With any other source the
    // spec says false while the record keeps its setting, which applies again once the source is
    // switched back. dateSource has to be filled in before this line.
    spec.fillsMissingDate = spec.dateSource == Engine::DateSource::taken && m_fillsMissingDate;
    return spec;
}

// Empty and blank pieces are dropped, order and duplicates are kept: "a, ,b,a," gives a, b, a. A
// tag can therefore hold no comma.
QStringList Rule::splitTags(const QString& text)
{
    QStringList tags;
    for (const QString& piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString tag = Engine::Text::trimmed(piece);
        if (!tag.isEmpty())
            tags.append(tag);
    }
    return tags;
}

QVariant Rule::sqlValue(int column) const
{
    switch (column) {
    case rName: return storeText(m_name);
    case rFolder: {
        const qint64 row = m_folder ? m_folder->id().row : m_folderRow;
        // Works without loading the folder: a rule with a null pointer and m_folderRow 7 writes 7.
        // No folder at all becomes a NULL of integer type, not a 0.
        return row != 0 ? QVariant(row) : QVariant(QMetaType::fromType<qint64>());
    }
    case rOrder: return QVariant(m_order);
    case rIsEnabled: return storeBoolean(m_isEnabled);
    case rMatchAll: return storeBoolean(m_matchAll);
    case rConditionsData: return storeBytes(m_conditionsData);
    case rDestinationPath: return storeText(m_destinationPath);
    case rSubfolderRaw: return storeText(m_subfolderRaw);
    case rActionRaw: return storeText(m_actionRaw);
    case rRenamePattern: return storeText(m_renamePattern);
    case rDateSourceRaw: return storeText(m_dateSourceRaw);
    case rTagsRaw: return storeText(m_tagsRaw);
    case rUuid: return storeUuid(m_uuid);
    case rFillsMissingDate: return storeBoolean(m_fillsMissingDate);
    }
    return {};
}

void Rule::loadValue(int column, const QVariant& value)
{
    switch (column) {
    case rName: m_name = readText(value); break;
    // Keeps only the row, so loading a rule does not load its folder as well; folder() does that
    // when asked. NULL becomes 0, which stands for no folder.
    case rFolder: m_folder = nullptr; m_folderRow = value.isNull() ? 0 : readInteger(value); break;
    case rOrder: m_order = readInteger(value); break;
    case rIsEnabled: m_isEnabled = readBoolean(value); break;
    case rMatchAll: m_matchAll = readBoolean(value); break;
    case rConditionsData: m_conditionsData = readBytes(value); break;
    case rDestinationPath: m_destinationPath = readText(value); break;
    case rSubfolderRaw: m_subfolderRaw = readText(value); break;
    case rActionRaw: m_actionRaw = readText(value); break;
    case rRenamePattern: m_renamePattern = readText(value); break;
    case rDateSourceRaw: m_dateSourceRaw = readText(value); break;
    case rTagsRaw: m_tagsRaw = readText(value); break;
    case rUuid: m_uuid = readUuid(value); break;
    case rFillsMissingDate: m_fillsMissingDate = readBoolean(value); break;
    }
}

// MoveRecord

MoveRecord::MoveRecord(const QString& fileName, const QString& sourcePath, const QString& destinationPath,
    const QString& ruleName)
    : m_fileName(fileName)
    , m_sourcePath(sourcePath)
    , m_destinationPath(destinationPath)
    , m_ruleName(ruleName)
    , m_date(now())
    , m_statusRaw(QStringLiteral("moved"))
    , m_note(QLatin1String(""))
    , m_uuid(QUuid::createUuid())
    , m_tagsAdded(QLatin1String(""))
    , m_setID(QLatin1String(""))
    , m_skipReasonRaw(QLatin1String(""))
    , m_dateFillBackup(QLatin1String(""))
    , m_dateFillDigest(QLatin1String(""))
    , m_journalID(QLatin1String(""))
    , m_dateFillBackupDigest(QLatin1String(""))
{
}

// Passes the record itself, so the context can read the values it holds at that moment. A record
// outside a context has nobody to tell.
void MoveRecord::factWillChange()
{
    if (Context* owner = context())
        owner->moveFactsWillChange(*this);
}

void MoveRecord::setFileName(const QString& name) { assign(m_fileName, name, mFileName); }
// Five fields go through assignFact() and not assign(): source path, rule name, date, status and
// skip reason.
void MoveRecord::setSourcePath(const QString& path) { assignFact(m_sourcePath, path, mSourcePath); }
void MoveRecord::setDestinationPath(const QString& path) { assign(m_destinationPath, path, mDestinationPath); }
void MoveRecord::setRuleName(const QString& name) { assignFact(m_ruleName, name, mRuleName); }
void MoveRecord::setDate(const QDateTime& date) { assignFact(m_date, date, mDate); }
void MoveRecord::setStatusRaw(const QString& raw) { assignFact(m_statusRaw, raw, mStatusRaw); }
void MoveRecord::setNote(const QString& note) { assign(m_note, note, mNote); }
void MoveRecord::setUuid(const QUuid& uuid) { assign(m_uuid, uuid, mUuid); }
void MoveRecord::setSmartNamed(bool smartNamed) { assign(m_isSmartNamed, smartNamed, mIsSmartNamed); }
void MoveRecord::setTagsAdded(const QString& tags) { assign(m_tagsAdded, tags, mTagsAdded); }
void MoveRecord::setSetID(const QString& setID) { assign(m_setID, setID, mSetID); }
void MoveRecord::setCopy(bool copy) { assign(m_isCopy, copy, mIsCopy); }
void MoveRecord::setSkipReasonRaw(const QString& raw) { assignFact(m_skipReasonRaw, raw, mSkipReasonRaw); }
void MoveRecord::setSeenSize(qint64 size) { assign(m_seenSize, size, mSeenSize); }
void MoveRecord::setDateFillBackup(const QString& path) { assign(m_dateFillBackup, path, mDateFillBackup); }
void MoveRecord::setDateFillDigest(const QString& digest) { assign(m_dateFillDigest, digest, mDateFillDigest); }
void MoveRecord::setDateFillOldCreated(const std::optional<QDateTime>& date) { assign(m_dateFillOldCreated, date, mDateFillOldCreated); }
void MoveRecord::setDateFillOldModified(const std::optional<QDateTime>& date) { assign(m_dateFillOldModified, date, mDateFillOldModified); }
void MoveRecord::setDateFillWroteInside(bool wroteInside) { assign(m_dateFillWroteInside, wroteInside, mDateFillWroteInside); }
void MoveRecord::setMovedFileID(qint64 fileID) { assign(m_movedFileID, fileID, mMovedFileID); }
void MoveRecord::setJournalID(const QString& journalID) { assign(m_journalID, journalID, mJournalID); }
void MoveRecord::setDateFillBackupDigest(const QString& digest) { assign(m_dateFillBackupDigest, digest, mDateFillBackupDigest); }

QVariant MoveRecord::sqlValue(int column) const
{
    switch (column) {
    case mFileName: return storeText(m_fileName);
    case mSourcePath: return storeText(m_sourcePath);
    case mDestinationPath: return storeText(m_destinationPath);
    case mRuleName: return storeText(m_ruleName);
    case mDate: return storeDate(m_date);
    case mStatusRaw: return storeText(m_statusRaw);
    case mNote: return storeText(m_note);
    case mUuid: return storeUuid(m_uuid);
    case mIsSmartNamed: return storeBoolean(m_isSmartNamed);
    case mTagsAdded: return storeText(m_tagsAdded);
    case mSetID: return storeText(m_setID);
    case mIsCopy: return storeBoolean(m_isCopy);
    case mSkipReasonRaw: return storeText(m_skipReasonRaw);
    case mSeenSize: return QVariant(m_seenSize);
    case mDateFillBackup: return storeText(m_dateFillBackup);
    case mDateFillDigest: return storeText(m_dateFillDigest);
    // This date and the next are optional, and are read back with readOptionalDate(), so that an
    // absent date stays absent; m_date is always expected to be there.
    case mDateFillOldCreated: return storeDate(m_dateFillOldCreated);
    case mDateFillOldModified: return storeDate(m_dateFillOldModified);
    case mDateFillWroteInside: return storeBoolean(m_dateFillWroteInside);
    case mMovedFileID: return QVariant(m_movedFileID);
    case mJournalID: return storeText(m_journalID);
    case mDateFillBackupDigest: return storeText(m_dateFillBackupDigest);
    }
    return {};
}

// Sets the members directly, so that filling a record from its row calls neither factWillChange()
// nor fieldWritten().
void MoveRecord::loadValue(int column, const QVariant& value)
{
    switch (column) {
    case mFileName: m_fileName = readText(value); break;
    case mSourcePath: m_sourcePath = readText(value); break;
    case mDestinationPath: m_destinationPath = readText(value); break;
    case mRuleName: m_ruleName = readText(value); break;
    case mDate: m_date = readDate(value); break;
    case mStatusRaw: m_statusRaw = readText(value); break;
    case mNote: m_note = readText(value); break;
    case mUuid: m_uuid = readUuid(value); break;
    case mIsSmartNamed: m_isSmartNamed = readBoolean(value); break;
    case mTagsAdded: m_tagsAdded = readText(value); break;
    case mSetID: m_setID = readText(value); break;
    case mIsCopy: m_isCopy = readBoolean(value); break;
    case mSkipReasonRaw: m_skipReasonRaw = readText(value); break;
    case mSeenSize: m_seenSize = readInteger(value); break;
    case mDateFillBackup: m_dateFillBackup = readText(value); break;
    case mDateFillDigest: m_dateFillDigest = readText(value); break;
    case mDateFillOldCreated: m_dateFillOldCreated = readOptionalDate(value); break;
    case mDateFillOldModified: m_dateFillOldModified = readOptionalDate(value); break;
    case mDateFillWroteInside: m_dateFillWroteInside = readBoolean(value); break;
    case mMovedFileID: m_movedFileID = readInteger(value); break;
    case mJournalID: m_journalID = readText(value); break;
    case mDateFillBackupDigest: m_dateFillBackupDigest = readText(value); break;
    }
}

// Tally

Tally::Tally()
    : m_since(now())
{
}

// Count and start date are separate columns and separate writes; setting one leaves the other as
// it is, so starting afresh takes both calls.
void Tally::setSorted(qint64 sorted) { assign(m_sorted, sorted, tSorted); }
void Tally::setSince(const QDateTime& since) { assign(m_since, since, tSince); }

QVariant Tally::sqlValue(int column) const
{
    switch (column) {
    case tSorted: return QVariant(m_sorted);
    case tSince: return storeDate(m_since);
    }
    return {};
}

// A column number other than these two leaves the fields as they were.
void Tally::loadValue(int column, const QVariant& value)
{
    switch (column) {
    case tSorted: m_sorted = readInteger(value); break;
    case tSince: m_since = readDate(value); break;
    }
}

} // namespace Store
