// Texts and values computed from records: rule summaries and change keys,
// a folder's name, and what the History shows and undo needs of a record.

#include "app/store/Models.h"

#include "engine/Text.h"
#include "engine/SorterFiles.h"

namespace Store {

namespace {

const QString separator = QStringLiteral(" \u00B7 ");
const QString arrow = QStringLiteral(" \u2192 ");

QString truth(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The folder that holds a file: the path without its last component.
QStringList folderComponents(const QString& path)
{
    // Skipping empty parts makes "/Docs//a.pdf" the two components Docs and a.pdf. A file directly
    // under the root leaves an empty list, which skipReasonText() shows as "/".
    QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!components.isEmpty())
        components.removeLast();
    return components;
}

// The last two components of the folder holding a file, "Documents/Invoices".
// Read from the end without splitting the path: a burst of sorted files asks
// it for each of them.
QString shortFolder(const QString& path)
{
    if (path.isEmpty())
        return {};
    // A view into `path` that each call of takeLast() shortens from the end, so no text is copied
    // before the result is put together. For "/Users/Documents/Invoices/a.pdf" the calls give
    // a.pdf, Invoices and Documents.
    QStringView rest(path);
    // The last component, doubled and trailing slashes skipped; empty once
    // none is left.
    const auto takeLast = [&rest]() -> QStringView {
        while (!rest.isEmpty() && rest.back() == QLatin1Char('/'))
            rest.chop(1);
        const qsizetype slash = rest.lastIndexOf(QLatin1Char('/'));
        const QStringView last = rest.mid(slash + 1);
        // With no slash left lastIndexOf() gives -1: mid(0) above takes all that remains, and the
        // bound of 0 empties `rest`, so the next call returns an empty view.
        rest.truncate(std::max<qsizetype>(slash, 0));
        return last;
    };
    (void)takeLast();
    const QStringView folder = takeLast();
    // "/a.pdf" ends here as "/"; "/Invoices/a.pdf" has one folder and becomes "/Invoices" below.
    if (folder.isEmpty())
        return QStringLiteral("/");
    const QStringView above = takeLast();
    if (above.isEmpty())
        return QLatin1Char('/') + folder;
    return above + QLatin1Char('/') + folder;
}

} // namespace

// Rule

QString Rule::destinationName() const
{
    return Engine::Text::lastComponent(m_destinationPath);
}

QString Rule::conditionsSummary(const QList<Engine::Condition>& conditions, bool matchAll)
{
    if (conditions.isEmpty())
        return {};
    const Engine::Condition& first = conditions.first();
    const bool oneTest = std::all_of(conditions.begin(), conditions.end(), [&](const Engine::Condition& c) {
        return c.field == first.field && c.comparison == first.comparison;
    });
    // Alternatives that differ only in their value share one heading: the values pdf and docx read
    // as the field, the comparison and "pdf, docx". Conditions that must all hold don't take this
    // form, as a plain list of values would read as a choice between them.
    if (conditions.size() >= 2 && !matchAll && oneTest) {
        QStringList values;
        for (const Engine::Condition& c : conditions)
            values.append(c.value);
        return Engine::title(first.field) + QLatin1Char(' ') + Engine::title(first.comparison) + QLatin1Char(' ')
            + values.join(QStringLiteral(", "));
    }
    QStringList parts;
    for (const Engine::Condition& c : conditions)
        parts.append(c.summary(true));
    return parts.join(matchAll ? QStringLiteral(" and ") : QStringLiteral(" or "));
}

QString Rule::summary() const
{
    const Engine::RuleAction ruleAction = action();
    QString target;
    switch (ruleAction) {
    case Engine::RuleAction::move: target = destinationName(); break;
    case Engine::RuleAction::copy: target = QStringLiteral("copy to ") + destinationName(); break;
    case Engine::RuleAction::keep: target = QStringLiteral("renamed in place"); break;
    }
    const Engine::SubfolderPattern pattern = subfolder();
    // A rule that keeps the file in place names no destination folder, so there is nothing for the
    // subfolder to be appended to.
    if (pattern != Engine::SubfolderPattern::none && ruleAction != Engine::RuleAction::keep)
        target += QLatin1Char('/') + Engine::label(pattern);
    const QStringList tags = splitTags(m_tagsRaw);
    if (!tags.isEmpty())
        target += separator + QStringLiteral("tagged ") + tags.join(QStringLiteral(", "));
    return conditionsSummary(conditions(), m_matchAll) + arrow + target;
}

// A text to compare a rule with its earlier self by. The conditions enter only through summary(),
// and the rule's name is not among the parts, so renaming a rule leaves its key as it was.
QString Rule::watchKey() const
{
    const WatchedFolder* owner = folder();
    const QStringList parts {
        summary(),
        truth(m_isEnabled),
        QString::number(m_order),
        m_renamePattern,
        m_dateSourceRaw,
        m_destinationPath,
        m_subfolderRaw,
        m_actionRaw,
        m_tagsRaw,
        truth(m_matchAll),
        truth(m_fillsMissingDate),
        owner ? owner->uuid().toString(QUuid::WithoutBraces).toUpper() : QString(),
    };
    // The control character keeps neighbouring parts apart: order 1 before the pattern "23" must
    // not read like order 12 before "3". A rule without a folder still adds an empty part.
    return parts.join(QChar(0x1F));
}

// WatchedFolder

QString WatchedFolder::displayName() const
{
    return Engine::Text::lastComponent(m_path);
}

// MoveRecord

MoveStatus MoveRecord::status() const
{
    return moveStatusFrom(m_statusRaw);
}

void MoveRecord::setStatus(MoveStatus status)
{
    setStatusRaw(Engine::rawValue(status));
}

std::optional<Engine::SkipReason> MoveRecord::skipReason() const
{
    if (m_skipReasonRaw.isEmpty())
        return std::nullopt;
    return Engine::fromRaw<Engine::SkipReason>(m_skipReasonRaw);
}

void MoveRecord::setSkipReason(std::optional<Engine::SkipReason> reason)
{
    // The column is NOT NULL, so the lack of a reason is an empty string that isn't a null one;
    // skipReason() turns it back into none.
    setSkipReasonRaw(reason ? Engine::rawValue(*reason) : QString(QLatin1String("")));
}

std::optional<QString> MoveRecord::skipReasonText() const
{
    const auto reason = skipReason();
    if (!reason)
        return std::nullopt;
    switch (*reason) {
    case Engine::SkipReason::noRule:
        return QStringLiteral("No rule fits this file.");
    case Engine::SkipReason::stillWriting:
        if (Engine::PartialDownload::isPartial(m_fileName))
            return QStringLiteral("Still downloading.");
        return QStringLiteral("Still copying. Tidewren tries again when it's done.");
    case Engine::SkipReason::destinationOffline:
        return QStringLiteral("The drive with ") + shortDestinationFolder()
            + QStringLiteral(" isn\u2019t connected. Tidewren tries again when it is.");
    case Engine::SkipReason::alreadyFiled: {
        const QStringList components = folderComponents(m_destinationPath);
        const QString folderName = components.isEmpty() ? QStringLiteral("/") : components.last();
        return QStringLiteral("An identical copy is already in ") + folderName + QLatin1Char('.');
    }
    case Engine::SkipReason::moveFailed:
        // The note is the message here. Even an empty one is returned as a text, since none means
        // that the record has no reason to show.
        return m_note.isNull() ? QString(QLatin1String("")) : m_note;
    }
    return std::nullopt;
}

std::optional<QString> MoveRecord::newName() const
{
    // A record without a destination has no name there.
    if (m_destinationPath.isEmpty())
        return std::nullopt;
    const QString name = Engine::Text::lastComponent(m_destinationPath);
    // One name can be spelled in two ways, with "é" as a single code point or as "e" and a
    // combining accent. Comparing the composed forms keeps such a pair from passing for a rename;
    // the name returned keeps the spelling of the path.
    if (name.normalized(QString::NormalizationForm_C) == m_fileName.normalized(QString::NormalizationForm_C))
        return std::nullopt;
    return name;
}

QString MoveRecord::shortDestinationFolder() const
{
    return shortFolder(m_destinationPath);
}

QString MoveRecord::shortSourceFolder() const
{
    return shortFolder(m_sourcePath);
}

QString MoveRecord::currentPath() const
{
    return status() == MoveStatus::moved ? m_destinationPath : m_sourcePath;
}

void MoveRecord::noteMovedFile(const QString& path)
{
    // 0 stands for a number that could not be had, and movedAgain() answers false for it.
    const auto number = Engine::Sorter::fileNumber(path);
    // The same 64 bits, read back as signed.
    setMovedFileID(number ? static_cast<qint64>(*number) : 0);
}

// True only when the numbers read at the destination don't match the one noted. Missing knowledge
// counts as not moved: no number was noted, or none can be read there now.
bool MoveRecord::movedAgain() const
{
    if (m_movedFileID == 0)
        return false;
    // Records written by earlier versions hold the number in its form.
    const auto numbers = Engine::Sorter::fileNumbers(m_destinationPath);
    if (!numbers)
        return false;
    // Undoes the cast in noteMovedFile(): a number of 2^64 - 1 is stored as -1 and becomes 2^64 -
    // 1 again here.
    return !numbers->match(static_cast<quint64>(m_movedFileID));
}

std::optional<Engine::DateFill::Done> MoveRecord::dateFillDone() const
{
    // The digest alone tells whether a date fill is recorded; without it the other fields are
    // ignored.
    if (m_dateFillDigest.isEmpty())
        return std::nullopt;
    Engine::DateFill::Done done;
    done.wroteInside = m_dateFillWroteInside;
    if (!m_dateFillBackup.isEmpty())
        done.backupPath = m_dateFillBackup;
    done.writtenDigest = m_dateFillDigest;
    done.oldCreated = m_dateFillOldCreated;
    done.oldModified = m_dateFillOldModified;
    if (!m_dateFillBackupDigest.isEmpty())
        done.backupDigest = m_dateFillBackupDigest;
    return done;
}

// Writes all six fields on each call, so passing none clears what an earlier fill left, and
// dateFillDone() then returns none. A fill is read back only if its written digest isn't empty.
void MoveRecord::setDateFillDone(const std::optional<Engine::DateFill::Done>& done)
{
    const QString empty = QLatin1String("");
    setDateFillBackup(done && done->backupPath ? *done->backupPath : empty);
    setDateFillDigest(done ? done->writtenDigest : empty);
    setDateFillOldCreated(done ? done->oldCreated : std::nullopt);
    setDateFillOldModified(done ? done->oldModified : std::nullopt);
    setDateFillWroteInside(done ? done->wroteInside : false);
    setDateFillBackupDigest(done && done->backupDigest ? *done->backupDigest : empty);
}

// Filters

Predicate statusIs(MoveStatus status)
{
    // The field goes by its column name in the schema. The column holds the raw text of a status,
    // so the enum value has to be converted before it is compared.
    return Predicate::equals(QStringLiteral("statusRaw"), Engine::rawValue(status));
}

Predicate statusIn(const QList<MoveStatus>& statuses)
{
    QVariantList raws;
    for (const MoveStatus status : statuses)
        raws.append(Engine::rawValue(status));
    return Predicate::isIn(QStringLiteral("statusRaw"), raws);
}

Predicate skipReasonIn(const QList<Engine::SkipReason>& reasons)
{
    QVariantList raws;
    for (const Engine::SkipReason reason : reasons)
        raws.append(Engine::rawValue(reason));
    return Predicate::isIn(QStringLiteral("skipReasonRaw"), raws);
}

} // namespace Store
