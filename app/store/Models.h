#pragma once

// The four stored models: watched folders with their rules, History records
// and the tally of sorted files. Records live on the GUI thread; each field
// read returns the stored value and each write goes to the store's context at
// once (visible to every fetch, saved with the context's next save).
// Records compare by identity only: two records with equal fields are two
// records.

#include "app/store/Query.h"
#include "app/store/Record.h"
#include "app/store/StoredEnums.h"
#include "engine/Condition.h"
#include "engine/DateFillDone.h"
#include "engine/RuleSpec.h"
#include "engine/SkipReason.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace Store {

class Context;
class Rule;

// Filters on a History record's status and skip reason, which are stored by
// their raw text; callers name the enumerations only.
Predicate statusIs(MoveStatus status);
Predicate statusIn(const QList<MoveStatus>& statuses);
Predicate skipReasonIn(const QList<Engine::SkipReason>& reasons);

// A folder the user watches.
class WatchedFolder : public Record {
    Q_OBJECT
public:
    static constexpr Model staticModel = Model::watchedFolder;

    // Not paused, added now, a new uuid, no rules, nothing handled, no
    // bookmark, no delay, subfolders not included.
    explicit WatchedFolder(const QString& path);
    ~WatchedFolder() override;

    Model model() const override { return staticModel; }

    QString path() const { return m_path; }
    void setPath(const QString& path);
    bool isPaused() const { return m_isPaused; }
    void setPaused(bool paused);
    QDateTime addedAt() const { return m_addedAt; }
    void setAddedAt(const QDateTime& addedAt);
    QUuid uuid() const { return m_uuid; }
    void setUuid(const QUuid& uuid);
    // The folder's rules in the relationship's order (the order in which they
    // joined it); see sortedRules() for matching order.
    QList<Rule*> rules() const;
    QByteArray handledData() const { return m_handledData; }
    void setHandledData(const QByteArray& data);
    std::optional<QByteArray> bookmark() const { return m_bookmark; }
    void setBookmark(const std::optional<QByteArray>& bookmark);
    qint64 delaySeconds() const { return m_delaySeconds; }
    void setDelaySeconds(qint64 seconds);
    bool includesSubfolders() const { return m_includesSubfolders; }
    void setIncludesSubfolders(bool includes);

    // The folder's own name: the last component of its path.
    QString displayName() const;
    // The rules in matching order: ascending `order`, ties in relationship order.
    QList<Rule*> sortedRules() const;

    // How a stored set's file numbers were made: with the device number, as
    // earlier versions made them, or with the volume's own identity.
    enum class FileNumbering { byDevice, byVolume };
    // The handled-file set in its stored form: 8 little-endian bytes per
    // number, after a header of a zero word (no file number is zero) and the
    // numbering. Numbers by device have no header, as earlier versions wrote
    // them; an empty set is empty.
    static QByteArray handledDataFrom(const QSet<quint64>& numbers,
                                      FileNumbering numbering = FileNumbering::byVolume);
    // Reads every stored form (with or without the header, and the older JSON
    // array); never fails.
    static QSet<quint64> handledSetFrom(const QByteArray& data);
    static FileNumbering handledNumbering(const QByteArray& data);

private:
    friend class Context;
    friend class Rule;
    WatchedFolder() = default;
    QVariant sqlValue(int column) const override;
    void loadValue(int column, const QVariant& value) override;
    void ensureRulesLoaded() const;

    QString m_path;
    bool m_isPaused = false;
    QDateTime m_addedAt;
    QUuid m_uuid;
    QByteArray m_handledData;
    std::optional<QByteArray> m_bookmark;
    qint64 m_delaySeconds = 0;
    bool m_includesSubfolders = false;

    mutable QList<Rule*> m_rules;
    mutable bool m_rulesLoaded = true;
};

// One rule of one folder.
class Rule : public Record {
    Q_OBJECT
public:
    static constexpr Model staticModel = Model::rule;

    // Order 0, on, match all, subfolder "none", action "move", no rename
    // pattern, date source "added", no tags, a new uuid, no date filling; then
    // the name, folder and destination given, and the conditions as JSON.
    Rule(const QString& name, WatchedFolder* folder, const QList<Engine::Condition>& conditions,
        const QString& destinationPath);
    // The same with no conditions (an empty JSON array).
    Rule(const QString& name, WatchedFolder* folder, const QString& destinationPath)
        : Rule(name, folder, {}, destinationPath)
    {
    }
    ~Rule() override;

    Model model() const override { return staticModel; }

    QString name() const { return m_name; }
    void setName(const QString& name);
    // Setting the folder moves the rule from its previous folder's rules.
    WatchedFolder* folder() const;
    void setFolder(WatchedFolder* folder);
    qint64 order() const { return m_order; }
    void setOrder(qint64 order);
    bool isEnabled() const { return m_isEnabled; }
    void setEnabled(bool enabled);
    bool matchAll() const { return m_matchAll; }
    void setMatchAll(bool matchAll);
    QByteArray conditionsData() const { return m_conditionsData; }
    void setConditionsData(const QByteArray& data);
    QString destinationPath() const { return m_destinationPath; }
    void setDestinationPath(const QString& path);
    QString subfolderRaw() const { return m_subfolderRaw; }
    void setSubfolderRaw(const QString& raw);
    QString actionRaw() const { return m_actionRaw; }
    void setActionRaw(const QString& raw);
    QString renamePattern() const { return m_renamePattern; }
    void setRenamePattern(const QString& pattern);
    QString dateSourceRaw() const { return m_dateSourceRaw; }
    void setDateSourceRaw(const QString& raw);
    QString tagsRaw() const { return m_tagsRaw; }
    void setTagsRaw(const QString& tags);
    QUuid uuid() const { return m_uuid; }
    void setUuid(const QUuid& uuid);
    bool fillsMissingDate() const { return m_fillsMissingDate; }
    void setFillsMissingDate(bool fills);

    // The conditions stored in `conditionsData`; bytes that do not decode
    // give no conditions. Writing stores them as a JSON array.
    QList<Engine::Condition> conditions() const;
    void setConditions(const QList<Engine::Condition>& conditions);
    // The raw texts decoded; a text outside the case table gives the first case.
    Engine::RuleAction action() const;
    Engine::SubfolderPattern subfolder() const;
    // The engine's form of the rule, enabled or not.
    Engine::RuleSpec spec() const;

    // The position in the case table that equals the text exactly, else the
    // first case.
    template <typename E>
    static E decodeRaw(const QString& raw)
    {
        return Engine::fromRaw<E>(raw).value_or(Engine::RawTable<E>::cases[0].value);
    }
    // A tags text to tag names: split at ",", pieces trimmed of spaces and
    // tabs, empty pieces left out, order and duplicates kept.
    static QStringList splitTags(const QString& text);

    // The rule in one line: "Extension is pdf → Invoices/Year · tagged work".
    QString summary() const;
    // The last path component of the destination.
    QString destinationName() const;
    // Changes whenever any setting of the rule changes (its name aside).
    QString watchKey() const;
    // "Extension is pdf, docx" for a match-any list of one field and
    // comparison; else each condition's text joined by " and " or " or ".
    static QString conditionsSummary(const QList<Engine::Condition>& conditions, bool matchAll);

private:
    friend class Context;
    friend class WatchedFolder;
    Rule() = default;
    QVariant sqlValue(int column) const override;
    void loadValue(int column, const QVariant& value) override;

    QString m_name;
    mutable WatchedFolder* m_folder = nullptr;
    // The stored folder row of a loaded rule until the folder is looked up.
    mutable qint64 m_folderRow = 0;
    qint64 m_order = 0;
    bool m_isEnabled = true;
    bool m_matchAll = true;
    QByteArray m_conditionsData;
    QString m_destinationPath;
    QString m_subfolderRaw;
    QString m_actionRaw;
    QString m_renamePattern;
    QString m_dateSourceRaw;
    QString m_tagsRaw;
    QUuid m_uuid;
    bool m_fillsMissingDate = false;
};

// One row of the History: what happened to one file.
class MoveRecord : public Record {
    Q_OBJECT
public:
    static constexpr Model staticModel = Model::moveRecord;

    // Dated now, status "moved", a new uuid, everything else empty, false or 0.
    MoveRecord(const QString& fileName, const QString& sourcePath, const QString& destinationPath,
        const QString& ruleName);

    Model model() const override { return staticModel; }

    QString fileName() const { return m_fileName; }
    void setFileName(const QString& name);
    QString sourcePath() const { return m_sourcePath; }
    void setSourcePath(const QString& path);
    QString destinationPath() const { return m_destinationPath; }
    void setDestinationPath(const QString& path);
    QString ruleName() const { return m_ruleName; }
    void setRuleName(const QString& name);
    QDateTime date() const { return m_date; }
    void setDate(const QDateTime& date);
    QString statusRaw() const { return m_statusRaw; }
    void setStatusRaw(const QString& raw);
    QString note() const { return m_note; }
    void setNote(const QString& note);
    QUuid uuid() const { return m_uuid; }
    void setUuid(const QUuid& uuid);
    bool isSmartNamed() const { return m_isSmartNamed; }
    void setSmartNamed(bool smartNamed);
    QString tagsAdded() const { return m_tagsAdded; }
    void setTagsAdded(const QString& tags);
    QString setID() const { return m_setID; }
    void setSetID(const QString& setID);
    bool isCopy() const { return m_isCopy; }
    void setCopy(bool copy);
    QString skipReasonRaw() const { return m_skipReasonRaw; }
    void setSkipReasonRaw(const QString& raw);
    qint64 seenSize() const { return m_seenSize; }
    void setSeenSize(qint64 size);
    QString dateFillBackup() const { return m_dateFillBackup; }
    void setDateFillBackup(const QString& path);
    QString dateFillDigest() const { return m_dateFillDigest; }
    void setDateFillDigest(const QString& digest);
    std::optional<QDateTime> dateFillOldCreated() const { return m_dateFillOldCreated; }
    void setDateFillOldCreated(const std::optional<QDateTime>& date);
    std::optional<QDateTime> dateFillOldModified() const { return m_dateFillOldModified; }
    void setDateFillOldModified(const std::optional<QDateTime>& date);
    bool dateFillWroteInside() const { return m_dateFillWroteInside; }
    void setDateFillWroteInside(bool wroteInside);
    qint64 movedFileID() const { return m_movedFileID; }
    void setMovedFileID(qint64 fileID);
    // The id of the move journal that this record's move was announced in;
    // empty when none was written (or before records named theirs).
    QString journalID() const { return m_journalID; }
    void setJournalID(const QString& journalID);
    // The digest of the backup as it was written (the photo's bytes before
    // its date was filled in); empty in records made before it was kept.
    QString dateFillBackupDigest() const { return m_dateFillBackupDigest; }
    void setDateFillBackupDigest(const QString& digest);

    // `statusRaw` read; any other text is `moved`.
    MoveStatus status() const;
    void setStatus(MoveStatus status);
    // `skipReasonRaw` read; empty or unknown text is no reason. Writing none
    // stores the empty text.
    std::optional<Engine::SkipReason> skipReason() const;
    void setSkipReason(std::optional<Engine::SkipReason> reason);
    // The sentence shown for a skipped record; none without a reason.
    std::optional<QString> skipReasonText() const;
    // The name at the destination when it differs from the name found.
    std::optional<QString> newName() const;
    // The last two components of the folder holding the destination or source.
    QString shortDestinationFolder() const;
    QString shortSourceFolder() const;
    // Where the file is now: the destination of a moved record, else the source.
    QString currentPath() const;
    // Notes the file number of the file just placed at `path` (0 when unreadable).
    void noteMovedFile(const QString& path);
    // Whether the file now at the destination is another file than the one
    // sorted there. Reads the disk.
    bool movedAgain() const;
    // The undo information of a written photo date, kept in the six
    // date-fill fields; an empty digest means none.
    std::optional<Engine::DateFill::Done> dateFillDone() const;
    void setDateFillDone(const std::optional<Engine::DateFill::Done>& done);

private:
    friend class Context;
    MoveRecord() = default;
    QVariant sqlValue(int column) const override;
    void loadValue(int column, const QVariant& value) override;
    // A write of one of the fields the History's figures look at: the
    // context keeps what they were as last saved.
    template <typename V>
    void assignFact(V& member, const V& value, int column)
    {
        if (member == value)
            return;
        factWillChange();
        assign(member, value, column);
    }
    void factWillChange();

    QString m_fileName;
    QString m_sourcePath;
    QString m_destinationPath;
    QString m_ruleName;
    QDateTime m_date;
    QString m_statusRaw;
    QString m_note;
    QUuid m_uuid;
    bool m_isSmartNamed = false;
    QString m_tagsAdded;
    QString m_setID;
    bool m_isCopy = false;
    QString m_skipReasonRaw;
    qint64 m_seenSize = 0;
    QString m_dateFillBackup;
    QString m_dateFillDigest;
    std::optional<QDateTime> m_dateFillOldCreated;
    std::optional<QDateTime> m_dateFillOldModified;
    bool m_dateFillWroteInside = false;
    qint64 m_movedFileID = 0;
    QString m_journalID;
    QString m_dateFillBackupDigest;
};

// The running count of sorted files.
class Tally : public Record {
    Q_OBJECT
public:
    static constexpr Model staticModel = Model::tally;

    // Sorted 0, since now.
    Tally();

    Model model() const override { return staticModel; }

    qint64 sorted() const { return m_sorted; }
    void setSorted(qint64 sorted);
    QDateTime since() const { return m_since; }
    void setSince(const QDateTime& since);

private:
    friend class Context;
    struct Loading { };
    explicit Tally(Loading) { }
    QVariant sqlValue(int column) const override;
    void loadValue(int column, const QVariant& value) override;

    qint64 m_sorted = 0;
    QDateTime m_since;
};

} // namespace Store
