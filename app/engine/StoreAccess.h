/*
 * Converts between what the store keeps (raw strings, a byte array, plain numbers) and the typed
 * values the engine works with. The functions hold no state and write only to the record they are
 * given. Raw enum values of a rule that match nothing fall back to a default, so a rule can still
 * be turned into a spec. The two handled-file functions share one byte layout and must change
 * together.
 */
#pragma once

// The few derived values of stored records the engine reads and writes:
// a rule's engine form, a record's skip reason, its date-fill fields, the
// moved file's number and the short destination folder.

#include "app/store/Models.h"

#include "engine/Condition.h"
#include "engine/DateFillDone.h"
#include "engine/RawEnum.h"
#include "engine/RuleSpec.h"
#include "engine/SkipReason.h"
#include "engine/SorterFiles.h"
#include "engine/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QStringList>

#include <optional>

namespace Sort {

// A watched folder's state as the engine sees it; never stored.
enum class FolderStatus { watching, paused, noAccess, missing };

// The stored handled-file set: 8 little-endian bytes per number; an older form
// is a JSON array of numbers.
inline QByteArray handledDataFrom(const QSet<quint64>& numbers)
{
    QByteArray data;
    data.reserve(numbers.size() * 8);
    // Shifting gives the same byte order on every machine: 258 becomes 02 01 and six zero bytes.
    for (const quint64 n : numbers)
        for (int i = 0; i < 8; ++i)
            data.append(static_cast<char>((n >> (8 * i)) & 0xff));
    return data;
}

inline QSet<quint64> handledSetFrom(const QByteArray& data)
{
    QSet<quint64> set;
    if (data.isEmpty())
        return set;
    if (data.startsWith('[')) {
        const QJsonDocument doc = QJsonDocument::fromJson(data);
        for (const QJsonValue& v : doc.array())
            set.insert(static_cast<quint64>(v.toDouble()));
        return set;
    }
    // Stops when fewer than 8 bytes are left, so 20 bytes give two numbers and the last 4 are
    // ignored.
    for (qsizetype at = 0; at + 8 <= data.size(); at += 8) {
        quint64 n = 0;
        // Without the step through uchar, a byte of 0x80 or more could be sign-extended and set
        // all the higher bits.
        for (int i = 0; i < 8; ++i)
            n |= static_cast<quint64>(static_cast<uchar>(data.at(at + i))) << (8 * i);
        set.insert(n);
    }
    return set;
}

// Blank pieces are dropped, while order and duplicates stay: "a, ,b,a" gives a, b, a.
inline QStringList splitTags(const QString& raw)
{
    QStringList tags;
    for (const QString& piece : raw.split(QLatin1Char(',')))
        if (const QString tag = Engine::Text::trimmedWhitespace(piece); !tag.isEmpty())
            tags.append(tag);
    return tags;
}

inline Engine::RuleSpec ruleSpec(const Store::Rule& rule)
{
    Engine::RuleSpec spec;
    spec.name = rule.name();
    spec.isEnabled = rule.isEnabled();
    spec.conditions = Engine::decodeConditions(rule.conditionsData());
    spec.destination = rule.destinationPath();
    spec.matchAll = rule.matchAll();
    spec.subfolder = Engine::fromRaw<Engine::SubfolderPattern>(rule.subfolderRaw()).value_or(Engine::SubfolderPattern::none);
    spec.renamePattern = rule.renamePattern();
    spec.dateSource = Engine::fromRaw<Engine::DateSource>(rule.dateSourceRaw()).value_or(Engine::DateSource::added);
    spec.tags = splitTags(rule.tagsRaw());
    spec.action = Engine::fromRaw<Engine::RuleAction>(rule.actionRaw()).value_or(Engine::RuleAction::move);
    // Reads spec.dateSource, so it must come after that is decoded; an unknown source has become
    // added by then, which turns filling off.
    spec.fillsMissingDate = rule.fillsMissingDate() && spec.dateSource == Engine::DateSource::taken;
    return spec;
}

inline std::optional<Engine::SkipReason> skipReason(const Store::MoveRecord& record)
{
    return Engine::fromRaw<Engine::SkipReason>(record.skipReasonRaw());
}

inline void setSkipReason(Store::MoveRecord& record, std::optional<Engine::SkipReason> reason)
{
    record.setSkipReasonRaw(reason ? Engine::rawValue(*reason) : QString());
}

// Without a value all five fields are cleared, so nothing of an earlier fill stays on the record.
inline void setDateFillDone(Store::MoveRecord& record, const std::optional<Engine::DateFill::Done>& done)
{
    record.setDateFillBackup(done ? done->backupPath.value_or(QString()) : QString());
    record.setDateFillDigest(done ? done->writtenDigest : QString());
    record.setDateFillOldCreated(done ? done->oldCreated : std::nullopt);
    record.setDateFillOldModified(done ? done->oldModified : std::nullopt);
    record.setDateFillWroteInside(done ? done->wroteInside : false);
}

// Stores 0 when the path yields no file number.
inline void noteMovedFile(Store::MoveRecord& record, const QString& path)
{
    record.setMovedFileID(static_cast<qint64>(Engine::Sorter::fileNumber(path).value_or(0)));
}

// Drops the last part and keeps up to two folders above it: /a/b/c/x.jpg gives b/c, /a/x.jpg gives
// a, /x.jpg gives an empty string.
inline QString shortDestinationFolder(const Store::MoveRecord& record)
{
    const QStringList parts = record.destinationPath().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.mid(std::max<qsizetype>(0, parts.size() - 3), std::min<qsizetype>(2, parts.size() - 1))
        .join(QLatin1Char('/'));
}

} // namespace Sort
