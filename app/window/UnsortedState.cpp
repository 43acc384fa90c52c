/*
 * Turns folder surveys into the groups and English phrases that the Unsorted page displays,
 * without keeping any state between calls. ExtensionGroup::group buckets files first; the title,
 * names, closest-rule and help texts then each read one such bucket and depend on its file order.
 * hasSection judges one folder, and overlay applies it to all of them.
 */
#include "app/window/UnsortedState.h"

#include "app/theme/DesktopWords.h"
#include "engine/Text.h"
#include "engine/Words.h"

#include <QMap>

namespace Ui {

namespace {

QString s(const char* text)
{
    // Some literals hold the non-ASCII "·", which a Latin-1 conversion would split into two wrong
    // characters.
    return QString::fromUtf8(text);
}

// The text after the last period of the name; a name that starts with its
// only period has none, as the file manager sees it.
QString groupExtension(const QString& name)
{
    return Engine::Text::lower(Engine::Text::extension(name));
}

} // namespace

QList<ExtensionGroup> ExtensionGroup::group(const QList<Engine::Sorter::FileEntry>& unmatched)
{
    QList<ExtensionGroup> groups;
    // Maps an extension to its position in `groups`. Positions stay right when append reallocates
    // the list, but not after the sort below.
    QHash<QString, qsizetype> index;
    for (const Engine::Sorter::FileEntry& file : unmatched) {
        const QString ext = groupExtension(file.name);
        const auto found = index.constFind(ext);
        if (found == index.cend()) {
            index.insert(ext, groups.size());
            groups.append({ ext, { file } });
        } else {
            groups[*found].files.append(file);
        }
    }
    // Keys are unique, so the order is total: by count, then by the
    // canonically normalised extension, code point by code point.
    std::sort(groups.begin(), groups.end(), [](const ExtensionGroup& a, const ExtensionGroup& b) {
        if (a.files.size() != b.files.size())
            return a.files.size() > b.files.size();
        // An "é" stored as one code point or as "e" plus a combining accent becomes equal here;
        // the raw comparison at the end then keeps two such keys from tying.
        const QString left = a.ext.normalized(QString::NormalizationForm_C);
        const QString right = b.ext.normalized(QString::NormalizationForm_C);
        // QString's own order compares UTF-16 units, which puts characters beyond U+FFFF before
        // U+E000 to U+FFFF; UTF-32 avoids that. The empty extension sorts before all others.
        if (left != right)
            return left.toStdU32String() < right.toStdU32String();
        return a.ext < b.ext;
    });
    return groups;
}

namespace UnsortedState {

QString groupKey(const QUuid& folder, const QString& ext)
{
    return folder.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('/') + ext;
}

QString groupTitle(const ExtensionGroup& group)
{
    const qsizetype count = group.files.size();
    return (group.ext.isEmpty() ? s("No extension") : QLatin1Char('.') + group.ext) + s(" · ")
        + QString::number(count) + (count == 1 ? s(" file") : s(" files"));
}

QString namesLine(const ExtensionGroup& group)
{
    QStringList names;
    for (qsizetype i = 0; i < std::min<qsizetype>(3, group.files.size()); ++i)
        names << group.files.at(i).name;
    QString line = names.join(s(", "));
    // Three files give just their names; a fourth adds " and 1 more".
    if (group.files.size() > 3)
        line += s(" and ") + QString::number(group.files.size() - 3) + s(" more");
    return line;
}

std::optional<QString> closestRuleLine(const ExtensionGroup& group, const Sort::FolderSurvey& survey)
{
    if (group.files.isEmpty())
        return std::nullopt;
    // The first file speaks for the whole group; reasons of the later files are not looked at.
    const auto found = survey.missed.constFind(group.files.constFirst().path);
    if (found == survey.missed.cend() || !found->isClose)
        return std::nullopt;
    return s("Closest rule: ") + found->ruleName + s(" · ") + found->text;
}

QString showGroupHelp(const ExtensionGroup& group)
{
    if (group.files.size() == 1)
        return DesktopWords::showFileHelp();
    return DesktopWords::selectFilesHelp(Engine::Words::files(group.files.size()));
}

QString matchedText(qint64 count)
{
    return Engine::Words::files(count) + (count == 1 ? s(" matches") : s(" match")) + s(" a rule but ")
        + (count == 1 ? s("is") : s("are")) + s(" still here");
}

bool hasSection(const std::optional<Sort::FolderSurvey>& survey)
{
    return survey && (!survey->matched.isEmpty() || !survey->unmatched.isEmpty() || !survey->alreadyFiled.isEmpty());
}

Overlay overlay(const QList<std::optional<Sort::FolderSurvey>>& surveys, bool loading, bool anySurveys)
{
    if (surveys.isEmpty())
        return Overlay::noFolders;
    if (loading && !anySurveys)
        return Overlay::checking;
    // Folders without a survey count as having nothing, so this is also reached while loading,
    // once `anySurveys` is true.
    if (std::none_of(surveys.cbegin(), surveys.cend(), hasSection))
        return Overlay::nothingLeft;
    return Overlay::none;
}

} // namespace UnsortedState

} // namespace Ui
