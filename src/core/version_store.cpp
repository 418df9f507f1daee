// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/version_store.h"

#include "core/notebook_file.h"
#include "core/path_rules.h"
#include "core/private_data.h"
#include "core/strong_format.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <map>

namespace zelvo::core {

namespace {

constexpr qint64 kHourSecs = 3600;
constexpr qint64 kDaySecs = 24 * kHourSecs;
constexpr qint64 kWeekSecs = 7 * kDaySecs;
constexpr qint64 kDailyForSecs = 30 * kDaySecs;

// "20261231T181500123Z-<64 hex digits>.replaced": the time it was kept, the hash of its bytes, the moment.
const QString kTimeFormat = QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'");

struct MomentName {
    VersionMoment moment;
    const char* name;
};
constexpr MomentName kMoments[] = {
    {VersionMoment::Replaced, "replaced"},
    {VersionMoment::Read, "read"},
    {VersionMoment::Written, "written"},
};

// Why a file of `size` bytes is kept as no version: alone it is more than the versions may take.
QString TooLargeToKeep(qint64 size, qint64 limit) {
    const auto mib = [](qint64 bytes) { return QString::number((bytes + (1 << 20) - 1) >> 20); };
    return QStringLiteral("it is %1 MiB, more than the %2 MiB that \"Versions size MiB\" in Zelvo.ini lets earlier "
                          "versions take")
        .arg(mib(size), mib(limit));
}

QString momentName(VersionMoment moment) {
    for (const MomentName& m : kMoments)
        if (m.moment == moment)
            return QString::fromLatin1(m.name);
    return {};
}

std::optional<Version> parseName(const QString& folder, const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^(\\d{8}T\\d{9}Z)-([0-9a-f]{64})\\.([a-z]+)$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    Version version;
    version.kept = QDateTime::fromString(match.captured(1), kTimeFormat);
    version.kept.setTimeSpec(Qt::UTC);
    if (!version.kept.isValid())
        return std::nullopt;
    version.hash = match.captured(2).toLatin1();
    const auto moment = std::find_if(std::begin(kMoments), std::end(kMoments),
                                     [&](const MomentName& m) { return match.captured(3) == QLatin1String(m.name); });
    if (moment == std::end(kMoments))
        return std::nullopt;
    version.moment = moment->moment;
    version.path = QDir(folder).filePath(name);
    return version;
}

} // namespace

std::vector<bool> VersionsToKeep(const std::vector<VersionAge>& newestFirst, const QDateTime& now, qint64 limitBytes) {
    std::vector<bool> keep(newestFirst.size(), false);
    std::map<qint64, bool> daysSeen, weeksSeen;
    qint64 total = 0;
    bool full = false;
    for (size_t i = 0; i < newestFirst.size(); ++i) {
        const qint64 secs = newestFirst[i].kept.toSecsSinceEpoch();
        const qint64 age = now.toSecsSinceEpoch() - secs;
        // Buckets counted from the epoch, not from now: the newest of a past day stays the newest of it.
        const bool newestOfDay = !std::exchange(daysSeen[secs / kDaySecs], true);
        const bool newestOfWeek = !std::exchange(weeksSeen[secs / kWeekSecs], true);
        const bool byRule = age < kHourSecs || (age < kDailyForSecs ? newestOfDay : newestOfWeek);
        if (!byRule || full)
            continue;
        total += newestFirst[i].size;
        full = total > limitBytes;
        keep[i] = !full;
    }
    return keep;
}

VersionStore::VersionStore(const QString& notebookPath, qint64 limitBytes, Clock clock)
    : m_notebook(notebookPath), m_limit(std::max<qint64>(limitBytes, 0)), m_clock(std::move(clock)) {
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTimeUtc(); };
}

QString VersionStore::folder() const {
    const QString notebookDir = NotebookDataDir(m_notebook);
    if (notebookDir.isEmpty())
        return {};
    const QString dir = QDir(notebookDir).filePath(QStringLiteral("versions"));
    return MakePrivateDir(dir) ? dir : QString();
}

QDateTime VersionStore::keepTime() const {
    const QDateTime now = m_clock().toUTC();
    const std::vector<Version> versions = list();
    // Two keeps within one millisecond (a save keeps what it replaced, then what it wrote) stay in order.
    return versions.empty() || versions.front().kept < now ? now : versions.front().kept.addMSecs(1);
}

QString VersionStore::pathFor(const QString& folder, QByteArrayView hexHash, VersionMoment moment,
                              const QDateTime& at) const {
    const QString name = at.toUTC().toString(kTimeFormat) + QLatin1Char('-') +
                         QString::fromLatin1(hexHash.data(), hexHash.size()) + QLatin1Char('.') + momentName(moment);
    return QDir(folder).filePath(name);
}

std::vector<Version> VersionStore::list() const {
    std::vector<Version> versions;
    const QString dir = folder();
    if (dir.isEmpty())
        return versions;
    for (const QFileInfo& file : QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        std::optional<Version> version = parseName(dir, file.fileName());
        if (!version || file.isSymLink())
            continue;
        version->size = file.size();
        version->since = std::min(file.lastModified().toUTC(), version->kept);
        versions.push_back(std::move(*version));
    }
    std::stable_sort(versions.begin(), versions.end(),
                     [](const Version& a, const Version& b) { return a.kept > b.kept; });
    for (size_t i = 0; i < versions.size(); ++i)
        versions[i].number = int(i + 1);
    return versions;
}

std::optional<Version> VersionStore::find(QByteArrayView hash) const {
    for (Version& version : list())
        if (version.hash == hash)
            return std::move(version);
    return std::nullopt;
}

FileImage VersionStore::read(const Version& version) const { return ReadNotebookFile(version.path); }

QString VersionStore::formatOf(QByteArrayView bytes) {
    if (strong::LooksStrong(bytes))
        return QStringLiteral("strong");
    return NeedsPassword(bytes) ? QStringLiteral("legacy") : QStringLiteral("plain");
}

QString VersionStore::metadataPath(const Version& version) const {
    return QFileInfo(version.path).dir().filePath(QString::fromLatin1(version.hash) + QStringLiteral(".meta"));
}

std::optional<QString> VersionStore::renew(const Version& version) {
    const QString renewed = pathFor(QFileInfo(version.path).path(), version.hash, version.moment, keepTime());
    if (renewed != version.path && !QFile::rename(version.path, renewed))
        return QStringLiteral("cannot rename %1").arg(QDir::toNativeSeparators(version.path));
    thin();
    return std::nullopt;
}

std::optional<QString> VersionStore::keep(QByteArrayView bytes, VersionMoment moment, const QByteArray& knownHash) {
    if (m_limit == 0) {
        thin();
        return std::nullopt;
    }
    const QByteArray hash = (knownHash.isEmpty() ? HashBytes(bytes) : knownHash).toHex();
    return keepAs(hash, bytes.size(), moment, [&](const QString& path) {
        return WriteFileAtomically(path, [&](const PieceSink& sink) { return sink(bytes); });
    });
}

std::optional<QString> VersionStore::keepFile(const QString& file, VersionMoment moment, const QByteArray& hash) {
    if (m_limit == 0) {
        thin();
        return std::nullopt;
    }
    FileReader reader(file, m_limit);
    if (reader.status() != ReadStatus::Ok) {
        if (const qint64 size = QFileInfo(file).size(); size > m_limit)
            return TooLargeToKeep(size, m_limit);
        return std::nullopt; // gone or replaced by something else meanwhile: nothing of this save to keep
    }
    bool other = false;
    const std::optional<QString> problem = keepAs(hash.toHex(), reader.size(), moment, [&](const QString& path) {
        return WriteFileAtomically(path, [&](const PieceSink& sink) {
            constexpr qsizetype kPiece = qsizetype(1) << 20;
            QByteArray buffer(kPiece, Qt::Uninitialized);
            BytesHasher check;
            for (qsizetype n; (n = reader.read(buffer.data(), kPiece)) != 0;) {
                if (n < 0)
                    return false;
                const QByteArrayView piece(buffer.constData(), n);
                check.add(piece);
                if (!sink(piece))
                    return false;
            }
            other = check.result() != hash;
            return !other; // never filed under a hash that is not its own
        });
    });
    return other ? std::nullopt : problem;
}

std::optional<QString> VersionStore::keepAs(QByteArrayView hexHash, qint64 size, VersionMoment moment,
                                            const std::function<std::optional<FileError>(const QString& path)>& write) {
    const QString dir = folder();
    if (dir.isEmpty())
        return QStringLiteral("cannot make the private folder of the notebook's versions");
    if (const std::optional<Version> kept = find(hexHash))
        return renew(*kept);
    if (size > m_limit)
        return TooLargeToKeep(size, m_limit); // would not stay
    const QDateTime at = keepTime();
    const QString path = pathFor(dir, hexHash, moment, at);
    if (const std::optional<FileError> error = write(path))
        return error->reason;
    // When it was first kept, by the store's clock, as its name tells when it was last kept.
    if (QFile file(path); file.open(QIODevice::ReadWrite))
        file.setFileTime(at, QFileDevice::FileModificationTime);
    thin();
    return std::nullopt;
}

std::optional<QString> VersionStore::keepReplaced(Replaced& replaced, const std::optional<FileIdentity>& known) {
    if (!replaced.held()) {
        if (m_limit == 0)
            thin();
        return std::nullopt;
    }
    const QString dir = folder();
    if (dir.isEmpty())
        return QStringLiteral("cannot make the private folder of the notebook's versions");
    const bool same = known && !known->hash.isEmpty() && known->sameStat(replaced.identity());
    std::optional<QByteArray> bytes;
    if (!same || replaced.m_link.isEmpty()) {
        bytes = replaced.readAll();
        if (bytes->size() != replaced.identity().size)
            return QStringLiteral("cannot read the file that the save replaced");
    }
    const QByteArray hash = (same ? known->hash : HashBytes(*bytes)).toHex();
    if (const std::optional<Version> kept = find(hash))
        return renew(*kept);
    if (replaced.m_link.isEmpty())
        return keep(*bytes, VersionMoment::Replaced);
    if (replaced.identity().size > m_limit)
        return TooLargeToKeep(replaced.identity().size, m_limit);
    if (!replaced.settle(pathFor(dir, hash, VersionMoment::Replaced, keepTime())))
        return QStringLiteral("cannot file the replaced notebook among its versions");
    thin();
    return std::nullopt;
}

void VersionStore::thin() {
    const std::vector<Version> versions = list();
    std::vector<VersionAge> ages;
    ages.reserve(versions.size());
    for (const Version& version : versions)
        ages.push_back({version.kept, version.size});
    const std::vector<bool> keep = VersionsToKeep(ages, m_clock(), m_limit);
    for (size_t i = 0; i < versions.size(); ++i)
        if (!keep[i]) {
            QFile::remove(versions[i].path);
            QFile::remove(metadataPath(versions[i]));
        }
}

VersionStore::Replaced::Replaced(Replaced&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_identity(std::move(other.m_identity)),
      m_link(std::exchange(other.m_link, QString())) {}

VersionStore::Replaced& VersionStore::Replaced::operator=(Replaced&& other) noexcept {
    if (this != &other) {
        drop();
        m_fd = std::exchange(other.m_fd, -1);
        m_identity = std::move(other.m_identity);
        m_link = std::exchange(other.m_link, QString());
    }
    return *this;
}

VersionStore::Replaced::~Replaced() { drop(); }

} // namespace zelvo::core
