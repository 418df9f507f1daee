// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/atomic_file.h"
#include "core/file_identity.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace zelvo::core {

// What moment of the notebook file a version keeps.
enum class VersionMoment {
    Replaced, // the file as a save found it, just before the save replaced it
    Read,     // the file as this machine read it
    Written,  // the file as this machine wrote it
};

// One kept version of a notebook file.
struct Version {
    int number = 0;                                 // 1 is the newest
    QDateTime kept;                                 // when it was last kept, in UTC
    QDateTime since;                                // when it was first kept here (at the latest), in UTC
    QByteArray hash;                                // HashBytes of its bytes, as hex digits
    VersionMoment moment = VersionMoment::Replaced; // when it was first kept
    qint64 size = 0;
    QString path;
};

// The thinning rule over versions, newest first: every version of the last hour, the newest of each
// day (UTC) for the last 30 days and the newest of each week beyond; then, newest first, as many as fit
// in `limitBytes` together. Whether each version stays, in the same order.
struct VersionAge {
    QDateTime kept;
    qint64 size = 0;
};
std::vector<bool> VersionsToKeep(const std::vector<VersionAge>& newestFirst, const QDateTime& now, qint64 limitBytes);

// The earlier versions of one notebook file, in the notebook's private folder (NotebookDataDir + "/versions").
// A version is the file's bytes exactly as they were on disk: it is as strong as the notebook was, and
// holds no secret the file did not hold. Each is its own file, readable by the user alone, named by
// when it was kept and the hash of its bytes: the same bytes are never kept twice (keeping them again
// only makes them the newest). Every keep thins the versions by VersionsToKeep.
class VersionStore {
public:
    static constexpr int kDefaultLimitMiB = 200; // Settings::versionsSizeMiB
    using Clock = std::function<QDateTime()>;

    // The versions of the notebook at `notebookPath`, together at most `limitBytes` (0 keeps none).
    explicit VersionStore(const QString& notebookPath, qint64 limitBytes = qint64(kDefaultLimitMiB) << 20,
                          Clock clock = {});

    // The folder of the versions, made when missing; empty when it cannot be made.
    QString folder() const;
    qint64 limitBytes() const { return m_limit; }

    // Keeps `bytes`, the notebook file at the given moment, and thins the versions. Why it could not be
    // kept, or nothing. Keeping bytes kept before makes them the newest, and leaves when they were first
    // kept (Version::since: the version file's modification time, which a rename keeps) as it was.
    // `hash`: HashBytes of `bytes` when the caller has it already (a save hashes what it writes).
    std::optional<QString> keep(QByteArrayView bytes, VersionMoment moment, const QByteArray& hash = {});
    // The same for the file at `file` (the notebook a save has just written, of HashBytes `hash`), copied
    // in pieces so that nothing holds the whole of it in memory. A file that is no longer those bytes
    // (another program replaced it meanwhile) is kept as nothing: it is kept when it is read.
    std::optional<QString> keepFile(const QString& file, VersionMoment moment, const QByteArray& hash);
    // The versions, newest first, numbered from 1.
    std::vector<Version> list() const;
    // The version kept with this hash (hex digits), if any.
    std::optional<Version> find(QByteArrayView hash) const;
    // The bytes of one version.
    FileImage read(const Version& version) const;
    // What a version's bytes are as a notebook: "strong", "legacy" (with a password) or "plain".
    static QString formatOf(QByteArrayView bytes);
    // A small record that may go with a version; removed with it.
    QString metadataPath(const Version& version) const;

    // The file a save is about to replace, held from before the save (cheaply: the file is linked into
    // the store where it can be, so a large notebook is not copied on the save's way) until keepReplaced()
    // files it as a version once the save is done. Dropped without that, nothing is kept.
    class Replaced {
    public:
        Replaced() = default;
        Replaced(Replaced&& other) noexcept;
        Replaced& operator=(Replaced&& other) noexcept;
        ~Replaced();

        bool held() const { return m_fd >= 0; }
        // The file's identity when it was taken, before anything was done to it.
        const FileIdentity& identity() const { return m_identity; }

    private:
        friend class VersionStore;
        void drop();
        QByteArray readAll() const;
        // Makes the pending link the version named `name`: private to the user, renamed, made durable.
        bool settle(const QString& path);

        int m_fd = -1;
        FileIdentity m_identity;
        QString m_link; // the file's name in the store while the save runs; empty when it could not be linked
    };
    // Takes the file at `notebookFile` (a symbolic link is followed) as it is now: nothing is held when
    // there is none, it is no regular file, or the store keeps nothing.
    Replaced holdReplaced(const QString& notebookFile) const;
    // Keeps what `replaced` holds. `known`: the identity and hash of the file as the caller last saw it,
    // which spares reading it again when it is still that file.
    std::optional<QString> keepReplaced(Replaced& replaced, const std::optional<FileIdentity>& known);

private:
    // What keep() and keepFile() share: `write` puts the version's `size` bytes, of hex hash `hexHash`, at the
    // path it is given.
    std::optional<QString> keepAs(QByteArrayView hexHash, qint64 size, VersionMoment moment,
                                  const std::function<std::optional<FileError>(const QString& path)>& write);
    // When a version kept now is kept: the clock's time, or just after the newest version.
    QDateTime keepTime() const;
    QString pathFor(const QString& folder, QByteArrayView hexHash, VersionMoment moment, const QDateTime& at) const;
    // Makes a version that is kept already the newest.
    std::optional<QString> renew(const Version& version);
    void thin();

    QString m_notebook;
    qint64 m_limit;
    Clock m_clock;
};

} // namespace zelvo::core
