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

CopyMerge MergeConflictCopy(const Folders& notebook, const Folders& copy, QDate day) {
    CopyMerge merge;
    merge.folders = notebook;
    // Each folder of the notebook answers for one folder of the copy of the same name, in order, so
    // that names used twice pair up one by one.
    std::vector<bool> matched(notebook.size(), false);
    const auto hasName = [&](const QByteArray& name) {
        return std::any_of(merge.folders.begin(), merge.folders.end(),
                           [&](const Folder& folder) { return folder.name == name; });
    };
    const QByteArray suffix = " (conflict copy " + day.toString(Qt::ISODate).toUtf8() + ")";
    for (const Folder& theirs : copy) {
        qsizetype mine = -1;
        for (qsizetype i = 0; i < qsizetype(notebook.size()); ++i) {
            if (!matched[size_t(i)] && notebook[size_t(i)].name == theirs.name) {
                mine = i;
                break;
            }
        }
        if (mine < 0) {
            merge.folders.push_back(theirs);
            merge.added << theirs.name;
            continue;
        }
        matched[size_t(mine)] = true;
        if (notebook[size_t(mine)].text == theirs.text)
            continue;
        const auto sameCopy = std::find_if(merge.folders.begin(), merge.folders.end(), [&](const Folder& folder) {
            return folder.name.startsWith(theirs.name + suffix) && folder.text == theirs.text;
        });
        if (sameCopy != merge.folders.end())
            continue; // merged from this copy before
        QByteArray name = theirs.name + suffix;
        for (int n = 2; hasName(name); ++n)
            name = theirs.name + suffix + " " + QByteArray::number(n);
        merge.folders.push_back({name, theirs.text});
        merge.keptTwice << theirs.name;
    }
    return merge;
}

} // namespace zelvo::core
