// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/conflict_copies.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace zelvo::core {

namespace {

// Stem and extension (with its dot, or empty) split at the last dot; a leading dot is no extension.
std::pair<QString, QString> SplitName(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {name, QString()};
    return {name.left(dot), name.mid(dot)};
}

std::optional<QDate> Day(const QString& year, const QString& month, const QString& day) {
    const QDate date(year.toInt(), month.toInt(), day.toInt());
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

bool SameName(const QString& a, const QString& b) {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return a.compare(b, Qt::CaseInsensitive) == 0;
#else
    return a == b;
#endif
}

} // namespace

std::optional<ConflictCopyName> ParseConflictCopyName(const QString& notebook, const QString& candidate) {
    const auto [stem, extension] = SplitName(notebook);
    if (candidate.size() <= notebook.size() || !SameName(candidate.left(stem.size()), stem) ||
        !SameName(candidate.right(extension.size()), extension))
        return std::nullopt;
    const QString middle = candidate.mid(stem.size(), candidate.size() - stem.size() - extension.size());
    static const QRegularExpression syncthing(
        QStringLiteral("^\\.sync-conflict-(\\d{4})(\\d{2})(\\d{2})-\\d{6}-[A-Z0-9]{7}$"));
    static const QRegularExpression nextcloud(
        QStringLiteral("^ \\(conflicted copy (\\d{4})-(\\d{2})-(\\d{2}) \\d{6}\\)$"));
    static const QRegularExpression dropbox(
        QStringLiteral("^ \\([^()/]+'s conflicted copy (\\d{4})-(\\d{2})-(\\d{2})(?: \\(\\d+\\))?\\)$"));
    for (const QRegularExpression* pattern : {&syncthing, &nextcloud, &dropbox}) {
        const QRegularExpressionMatch match = pattern->match(middle);
        if (!match.hasMatch())
            continue;
        if (const std::optional<QDate> day = Day(match.captured(1), match.captured(2), match.captured(3)))
            return ConflictCopyName{*day};
    }
    return std::nullopt;
}

QString SyncedNotebookPath(const QString& notebookPath) {
    const QFileInfo notebook(notebookPath);
    if (!notebook.isSymLink())
        return notebookPath;
    const QString target = notebook.canonicalFilePath();
    return target.isEmpty() ? notebook.symLinkTarget() : target; // a dangling link: where it points
}

QStringList FindConflictCopies(const QString& notebookPath) {
    const QFileInfo notebook(SyncedNotebookPath(notebookPath));
    const QDir folder = notebook.absoluteDir();
    QFileInfoList found;
    for (const QFileInfo& entry : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        if (ParseConflictCopyName(notebook.fileName(), entry.fileName()))
            found << entry;
    std::stable_sort(found.begin(), found.end(),
                     [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() < b.lastModified(); });
    QStringList paths;
    for (const QFileInfo& entry : found)
        paths << entry.absoluteFilePath();
    return paths;
}

QDate ConflictCopyDay(const QString& notebookPath, const QString& copyPath) {
    if (const auto name = ParseConflictCopyName(QFileInfo(SyncedNotebookPath(notebookPath)).fileName(),
                                                QFileInfo(copyPath).fileName()))
        return name->day;
    return QFileInfo(copyPath).lastModified().date();
}

bool CopyIsNewer(const QString& notebookPath, const QString& copyPath) {
    return QFileInfo(copyPath).lastModified() >= QFileInfo(SyncedNotebookPath(notebookPath)).lastModified();
}

QByteArray ConflictCopySuffix(QDate day) { return " (conflict copy " + day.toString(Qt::ISODate).toUtf8() + ")"; }

CopyMerge MergeConflictCopy(const Folders& mine, const Folders& copy, QDate day, const Folders& known,
                            const std::optional<Folders>& ancestor) {
    const QByteArray suffix = ConflictCopySuffix(day);
    if (ancestor) {
        const FolderMerge merge = MergeFolders(*ancestor, mine, copy, suffix);
        return {merge.toFolders(), merge.report()};
    }
    CopyMerge merge;
    merge.folders = mine;
    merge.report.withAncestor = false;
    // Each folder of mine answers for one folder of the copy of the same name, in order, so that names
    // used twice pair up one by one.
    std::vector<bool> matched(mine.size(), false);
    const auto taken = [&](const QByteArray& name) {
        return std::any_of(merge.folders.begin(), merge.folders.end(),
                           [&](const Folder& folder) { return folder.name == name; });
    };
    for (const Folder& theirs : copy) {
        if (std::any_of(known.begin(), known.end(),
                        [&](const Folder& k) { return k.name == theirs.name && k.text == theirs.text; }))
            continue; // what mine grew from: whatever mine made of it since wins
        qsizetype at = -1;
        for (qsizetype i = 0; i < qsizetype(mine.size()); ++i) {
            if (!matched[size_t(i)] && mine[size_t(i)].name == theirs.name) {
                at = i;
                break;
            }
        }
        if (at < 0) {
            merge.folders.push_back(theirs);
            merge.report.came << theirs.name;
            continue;
        }
        matched[size_t(at)] = true;
        if (mine[size_t(at)].text == theirs.text)
            continue;
        const QByteArray original = OriginalName(theirs.name);
        const bool sameCopy = std::any_of(merge.folders.begin(), merge.folders.end(), [&](const Folder& folder) {
            return folder.text == theirs.text && folder.name != theirs.name && OriginalName(folder.name) == original;
        });
        if (sameCopy)
            continue; // merged from this copy before
        const QByteArray name = KeptTwiceName(theirs.name, suffix, taken);
        merge.folders.push_back({name, theirs.text});
        merge.report.keptTwice << theirs.name;
        merge.report.copies << name;
    }
    return merge;
}

} // namespace zelvo::core
