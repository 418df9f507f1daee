// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/notebook.h"

#include "core/atomic_file.h"
#include "core/merge_ancestor.h"
#include "core/strong_format.h"

#include <algorithm>
#include <utility>

namespace zelvo::core {

Notebook::Notebook() : m_format(DetectFormat({})) {}
Notebook::~Notebook() = default;
Notebook::Notebook(Notebook&&) noexcept = default;
Notebook& Notebook::operator=(Notebook&&) noexcept = default;

void Notebook::setPassword(QByteArrayView password) {
    if (m_unlocked && !m_filePassword && password != m_password.view())
        m_filePassword = std::move(m_password);
    m_password = SecretBytes(password);
    m_sealedWith.reset(); // the file on disk is not this password's until it is saved
}

void Notebook::setFormat(NotebookFormat::Kind kind) {
    const std::optional<strong::KdfLimits> limits = m_format->keyLimits();
    if (kind != m_format->kind() || (limits && *limits != strong::DefaultLimits()))
        m_format = MakeFormat(kind);
}

std::optional<QString> Notebook::tooCostly() const {
    if (m_unlocked || !m_fileLimits || strong::JudgeCost(*m_fileLimits) != strong::Cost::TooHigh)
        return std::nullopt;
    return strong::TooCostlyText(*m_fileLimits);
}

std::optional<QString> Notebook::weakKey() const {
    const std::optional<strong::KdfLimits> limits = m_format->keyLimits();
    if (!m_unlocked || !limits || strong::JudgeCost(*limits) != strong::Cost::Weak)
        return std::nullopt;
    return strong::WeakKeyText(*limits);
}

void Notebook::reuseKeyOf(const Notebook& other) { m_format->reuseKeyOf(*other.m_format); }

std::optional<Notebook::KeyDerivation> Notebook::keyDerivation(QByteArrayView password) const {
    if (m_unlocked || format() != NotebookFormat::Kind::Strong || tooCostly())
        return std::nullopt;
    const std::optional<strong::Header> header = strong::ParseHeader(m_image);
    if (!header || (!password.isEmpty() && m_format->holdsKey(*header, password)))
        return std::nullopt;
    return KeyDerivation{header->limits, header->salt};
}

void Notebook::offerKey(strong::Key key, QByteArrayView password) { m_format->offerKey(std::move(key), password); }

void Notebook::noteSaveCounter(std::optional<std::uint64_t> counter) {
    m_saveCounter = counter;
    if (counter)
        m_highestSaveCounter = std::max(m_highestSaveCounter, *counter);
}

namespace {

// The salt and limits of a strong file's header, or nothing for a file of another format.
std::optional<Notebook::Sealing> SealedWith(QByteArrayView image) {
    if (const std::optional<strong::Header> header = strong::ParseHeader(image))
        return Notebook::Sealing{header->salt, header->limits};
    return std::nullopt;
}

} // namespace

void Notebook::noteFileLimits(QByteArrayView image) {
    const std::optional<strong::Header> header = strong::ParseHeader(image);
    m_fileLimits = header ? std::optional(header->limits) : std::nullopt;
}

void Notebook::remember(QByteArray image, std::optional<FileIdentity> identity) {
    m_image = std::move(image);
    m_identity = std::move(identity);
    if (m_identity)
        m_identity->hash = HashBytes(m_image);
}

void Notebook::restart(const QString& path) {
    FileLock lock = std::move(m_lock);
    const qint64 versionsLimit = m_versionsLimit;
    const NotebookRecord record = std::move(m_record);
    *this = Notebook();
    m_path = path;
    m_versionsLimit = versionsLimit;
    m_record = NotebookRecord(path);
    m_record.recall(record);
    if (lock.path() == NotebookLockPath(path))
        m_lock = std::move(lock);
}

bool Notebook::open(const QString& path) {
    restart(path);
    // The identity is taken before the bytes: a change while they are read then shows at the next save.
    std::optional<FileIdentity> identity = StatFile(path);
    FileImage image = ReadNotebookFile(path);
    m_status = image.status;
    m_reason = image.reason;
    m_confirmOverwrite = m_status == ReadStatus::CannotOpen || m_status == ReadStatus::Incomplete;
    m_format = DetectFormat(image.bytes);
    noteFileLimits(image.bytes);
    remember(std::move(image.bytes), std::move(identity));
    if (m_status != ReadStatus::Missing && m_status != ReadStatus::CannotOpen) {
        m_read = TraitsOfImage(m_image, true);
        m_knownWhenRead = m_record.last();
        m_readSeenHere = seenHere(m_identity ? m_identity->hash : HashBytes(m_image)); // before unlock() keeps it
    }
    m_needsPassword = !unlock({});
    if (m_read)
        m_read->password = m_needsPassword;
    return m_needsPassword;
}

void Notebook::replace(const QString& path) {
    restart(path);
    m_unlocked = true;
    m_replacing = true;
}

const FileLock& Notebook::holdLock(const QString& path, const QString& program, int waitMs) {
    if (!holdsLock(path))
        m_lock = LockNotebook(path, program, waitMs);
    return m_lock;
}

bool Notebook::holdsLock(const QString& path) const { return m_lock.held() && m_lock.path() == NotebookLockPath(path); }

void Notebook::continueWith(Notebook&& opened) {
    FileLock lock = std::move(m_lock); // let go only once the session goes on with the next file
    const qint64 versionsLimit = m_versionsLimit;
    const NotebookRecord record = std::move(m_record);
    *this = std::move(opened);
    m_versionsLimit = versionsLimit;
    m_record.recall(record);
    if (!m_knownWhenRead) // what an earlier session of the window remembered, where no record file is
        m_knownWhenRead = m_record.last();
    if (!m_lock.held() && lock.path() == NotebookLockPath(m_path))
        m_lock = std::move(lock);
    if (m_unlocked && m_read && weakerThanKnown().isEmpty())
        m_record.remember(*m_read);
}

std::optional<NotebookTraits> Notebook::knownTraits() const {
    std::optional<NotebookTraits> known = m_record.last();
    return known ? known : m_read;
}

QStringList Notebook::weakerThanKnown() const {
    const std::optional<NotebookTraits> known = m_knownWhenRead ? m_knownWhenRead : m_read;
    return m_read && known ? WeakerThan(*known, *m_read, m_readSeenHere) : QStringList();
}

bool Notebook::seenHere(const QByteArray& hash) const {
    if (m_versionsLimit == 0)
        return true;
    const VersionStore store(m_path, m_versionsLimit);
    return store.list().empty() || store.find(hash.toHex()).has_value();
}

void Notebook::acceptWeaker() {
    if (m_read)
        m_record.remember(*m_read);
    m_knownWhenRead = m_read;
}

std::optional<QString> Notebook::hardLinksNeedConfirmation() const {
    return m_replacing ? std::nullopt : SaveNeedsConfirmation(m_path);
}

bool Notebook::unlock(QByteArrayView password) {
    if (m_unlocked) // the file's bytes are no longer kept: the folders stay as they are
        return password == m_password.view();
    if ((password.isEmpty() && m_needsPassword) || tooCostly())
        return false;
    std::optional<DecodedNotebook> notebook = m_format->unlock(m_image, password);
    if (!notebook)
        return false;
    const QByteArray read = m_image; // shared, not copied: adopt() lets the notebook's own go
    adopt(std::move(*notebook), password);
    // What this machine read is an ancestor of what it writes next: kept for later merges (once).
    if (!read.isEmpty() && m_status == ReadStatus::Ok && !m_damagedAtLine && !m_unreadRest)
        VersionStore(m_path, m_versionsLimit)
            .keep(read, VersionMoment::Read, m_identity ? m_identity->hash : QByteArray());
    return true;
}

std::optional<Folders> Notebook::commonAncestor(const Folders& theirs, const QDateTime& theirsWritten,
                                                QByteArrayView theirsPassword) const {
    return commonAncestorJob(theirs, theirsWritten, theirsPassword)();
}

std::function<std::optional<Folders>()> Notebook::commonAncestorJob(const Folders& theirs,
                                                                    const QDateTime& theirsWritten,
                                                                    QByteArrayView theirsPassword) const {
    // Shared, so that the job can be copied; wiped when the last copy goes.
    auto passwords = std::make_shared<const std::pair<SecretBytes, SecretBytes>>(SecretBytes(m_password.view()),
                                                                                 SecretBytes(theirsPassword));
    // A copy of what this session last read or wrote (a sync tool kept the other machine's file under the
    // notebook's name, and this session's own save beside it) is what `mine` grew from.
    // The key the notebook derived opens a version of the same salt and limits: the job has its own copy.
    std::shared_ptr<NotebookFormat> keys = MakeFormat(m_format->kind());
    keys->reuseKeyOf(*m_format);
    return
        [path = m_path, passwords, keys = std::shared_ptr<const NotebookFormat>(std::move(keys)), unlocked = m_unlocked,
         last = m_format->storedForm(m_folders), theirs, theirsWritten]() -> std::optional<Folders> {
            if (unlocked && theirs == last)
                return theirs;
            std::vector<Folders> kept =
                KeptVersions(path, passwords->first.view(), passwords->second.view(), theirsWritten, keys.get());
            // Kept (written here) before the copy was written, and still what the notebook is here: the copy is its
            // sibling, for a copy that grew from it would have met no change here to conflict with.
            if (unlocked)
                std::erase(kept, last);
            // The notebook's own version, not the notes that took in other copies since: those would make a sibling
            // of this copy merged first look like the ancestor.
            const std::optional<size_t> at = ChooseAncestor(kept, last, theirs);
            return at ? std::optional<Folders>(std::move(kept[*at])) : std::nullopt;
        };
}

void Notebook::adopt(DecodedNotebook notebook, QByteArrayView password) {
    m_folders = std::move(notebook.folders);
    m_unreadRest = notebook.unreadRest();
    m_damagedAtLine = notebook.damagedAtLine;
    noteSaveCounter(notebook.saveCounter);
    m_confirmOverwrite = m_confirmOverwrite || m_unreadRest.has_value();
    setPassword(password);
    m_sealedWith = SealedWith(m_image);
    m_unlocked = true;
    // The folders hold the notes now; a copy of the whole file would only add to the program's memory
    // while the text area is filled (lock() reads the file again).
    m_image = QByteArray();
}

void Notebook::lock() {
    if (m_image.isEmpty() && m_identity) { // saved since it was read: unlock() opens what was saved
        m_image = ReadNotebookFile(m_path).bytes;
        if (const QByteArray hash = HashBytes(m_image); hash != m_identity->hash) { // another program's file
            m_read = TraitsOfImage(m_image, NeedsPassword(m_image));                // weighed like one read
            m_knownWhenRead = m_record.last();
            m_readSeenHere = seenHere(hash);
        }
    }
    m_format = DetectFormat(m_image); // a fresh object: whatever the format derived from the password goes
    noteFileLimits(m_image);
    m_password.clear();
    m_filePassword.reset();
    m_folders.clear();
    m_unlocked = false;
}

std::optional<FileImage> Notebook::readIfChanged() {
    std::optional<FileIdentity> now = StatFile(m_path);
    if (!now && !m_identity)
        return std::nullopt; // still no file
    if (now && m_identity && now->sameStat(*m_identity))
        return std::nullopt;
    FileImage image = ReadNotebookFile(m_path);
    if (now && m_identity && image.status == ReadStatus::Ok && HashBytes(image.bytes) == m_identity->hash) {
        now->hash = m_identity->hash; // touched, or copied back as it was
        m_identity = std::move(now);
        return std::nullopt;
    }
    return image;
}

bool Notebook::changedOnDisk() { return readIfChanged().has_value(); }

std::variant<Notebook::ChangedFile, FileError> Notebook::unlockChanged(const FileImage& image,
                                                                       const PasswordPrompt& prompt) {
    if (image.status == ReadStatus::CannotOpen || image.status == ReadStatus::Incomplete)
        return FileError{
            m_path,
            QStringLiteral("Another program changed the file, and it cannot be read now: %1").arg(image.reason)};
    const std::unique_ptr<NotebookFormat> format = DetectFormat(image.bytes);
    NotebookTraits traits = TraitsOfImage(image.bytes, true);
    if (const std::optional<strong::Header> header = strong::ParseHeader(image.bytes);
        header && strong::JudgeCost(header->limits) == strong::Cost::TooHigh)
        return FileError{
            m_path,
            QStringLiteral("Another program changed the file, and %1.").arg(strong::TooCostlyText(header->limits))};
    format->reuseKeyOf(*m_format); // a save of the same notebook elsewhere keeps its salt: nothing to derive
    // A file read only in part holds only a part of the notes: merged, the rest would count as deleted there.
    const auto theirs = [&](DecodedNotebook& opened) -> std::variant<ChangedFile, FileError> {
        if (opened.damagedAtLine)
            return FileError{m_path, QStringLiteral("Another program changed the file, and it is damaged at line %1 "
                                                    "now; it was not saved over, so that nothing in it is lost.")
                                         .arg(*opened.damagedAtLine)};
        if (const std::optional<QString> rest = opened.unreadRest())
            return FileError{m_path, QStringLiteral("Another program changed the file, and it cannot be read to its "
                                                    "end now (%1); it was not saved over, so that nothing in it is "
                                                    "lost.")
                                         .arg(*rest)};
        return ChangedFile{std::move(opened.folders), traits, seenHere(HashBytes(image.bytes))};
    };
    if (std::optional<DecodedNotebook> plain = format->unlock(image.bytes, {})) {
        traits.password = false;
        return theirs(*plain);
    }
    // The password the file was read with goes first: another program's change with it is no other password.
    if (!filePassword().isEmpty())
        if (std::optional<DecodedNotebook> opened = format->unlock(image.bytes, filePassword()))
            return theirs(*opened);
    if (m_filePassword && !m_password.empty())
        if (std::optional<DecodedNotebook> opened = format->unlock(image.bytes, m_password.view()))
            return theirs(*opened);
    // A strong file keeps its salt and limits while its password stays: one with those that the password
    // sealed the file with when it was last read or written is not another password's, but changed or damaged.
    if (const std::optional<strong::Header> now = strong::ParseHeader(image.bytes);
        now && m_sealedWith && now->salt == m_sealedWith->salt && now->limits == m_sealedWith->limits)
        return FileError{m_path, QStringLiteral("Another program changed the file, and it does not pass its check now: "
                                                "it was changed or damaged. It was not saved over, so that nothing "
                                                "in it is lost.")};
    for (bool again = false; prompt; again = true) {
        const std::optional<QByteArray> password = prompt(again);
        if (!password)
            break;
        if (std::optional<DecodedNotebook> opened = format->unlock(image.bytes, *password)) {
            // The file's password is the newer one, chosen where the file was changed: the merge keeps it,
            // so that nobody is locked out of the notes with the password they just chose.
            setPassword(*password);
            m_passwordFromFile = true;
            return theirs(*opened);
        }
    }
    return FileError{m_path, QStringLiteral("Another program changed the file and gave it another password; without "
                                            "that password its notes cannot be merged with these.")};
}

std::optional<FileError> Notebook::save(const Folders& folders, const PasswordPrompt& prompt) {
    m_lastMerge.reset();
    m_versionProblem.reset();
    m_passwordFromFile = false;
    const bool consented = std::exchange(m_overwriteConsent, false);
    if (!m_unlocked)
        return FileError{m_path, QStringLiteral("The notebook is locked.")};
    if (m_confirmOverwrite && !consented)
        return FileError{m_path,
                         QStringLiteral("The file could not be read completely; saving over it was not confirmed.")};
    if (const std::optional<QString> links = hardLinksNeedConfirmation(); links && !consented)
        return FileError{m_path, *links + QStringLiteral(" Saving over it was not confirmed.")};
    m_lastMergeWeaker.clear();
    m_lastSaveTookStrong = false;
    std::optional<FolderMerge> merge;
    if (!m_replacing) {
        if (!weakerThanKnown().isEmpty())
            return FileError{m_path, QStringLiteral("The file protects its notes less than when it was last seen here; "
                                                    "saving over it was not confirmed.")};
        if (const std::optional<FileImage> changed = readIfChanged();
            changed && changed->status != ReadStatus::Missing) {
            std::variant<ChangedFile, FileError> theirs = unlockChanged(*changed, prompt);
            if (const FileError* error = std::get_if<FileError>(&theirs))
                return *error;
            const ChangedFile& file = std::get<ChangedFile>(theirs);
            if (file.traits.saveCounter)
                m_highestSaveCounter = std::max(m_highestSaveCounter, *file.traits.saveCounter);
            if (const std::optional<NotebookTraits> known = knownTraits())
                m_lastMergeWeaker = WeakerThan(*known, file.traits, file.seenHere);
            // A file that anyone could have put there, or an older save put back, is a copy to add from:
            // never a base that deletes. Compared as the file stores them, so that what a save changes in
            // a text is no change.
            const Folders mine = m_format->storedForm(folders);
            const Folders base = m_lastMergeWeaker.isEmpty()
                                     ? SaveMergeBase(m_path, m_identity ? m_identity->hash : QByteArray(),
                                                     m_format->storedForm(m_folders), file.folders, filePassword(),
                                                     m_password.view(), *m_format)
                                     : Folders();
            merge = MergeFolders(base, mine, file.folders);
            // Another program made the file strong meanwhile: its format wins over this session's older one.
            using Kind = NotebookFormat::Kind;
            if (m_lastMergeWeaker.isEmpty() && file.traits.format == Kind::Strong && m_format->kind() == Kind::Legacy &&
                !m_password.empty()) {
                setFormat(Kind::Strong);
                m_lastSaveTookStrong = true;
            }
        }
    }
    if (merge) // the folders of the caller as they were given, not as they compared
        for (MergedFolder& merged : merge->folders)
            if (merged.source == MergeSource::Both || merged.source == MergeSource::Mine)
                merged.folder = folders[size_t(merged.index)];
    const Folders written = merge ? merge->toFolders() : folders;
    VersionStore versions(m_path, m_versionsLimit);
    VersionStore::Replaced replaced = versions.holdReplaced(m_path);
    BytesHasher hash;
    // Never less than this machine saw: a notebook taken back from an older copy is still newer than it.
    if (const std::optional<NotebookTraits> known = knownTraits(); known && known->saveCounter)
        m_highestSaveCounter = std::max(m_highestSaveCounter, *known->saveCounter);
    const std::uint64_t counter = m_highestSaveCounter + 1;
    QByteArray head; // the header of a strong file, which names its salt and limits
    if (auto error = m_format->write(m_path, written, m_password.view(), counter, [&](QByteArrayView piece) {
            hash.add(piece);
            if (head.size() < strong::kHeaderSize)
                head += piece.first(std::min(piece.size(), strong::kHeaderSize - head.size()));
        }))
        return error;
    m_sealedWith = SealedWith(head);
    const QByteArray writtenHash = hash.result();
    m_versionProblem = versions.keepReplaced(replaced, m_identity);
    // What is written, kept as a version too: the likeliest ancestor of the next merges. Copied from the file
    // rather than held while it is written, so that a big notebook is not in memory twice.
    if (!m_versionProblem)
        m_versionProblem = versions.keepFile(m_path, VersionMoment::Written, writtenHash);
    m_record.remember(TraitsOfImage(head, !m_password.empty()));
    m_read.reset(); // what this session wrote is what the notebook is
    m_filePassword.reset();
    // The file's bytes are not kept: lock() reads them back when it needs them.
    m_image.clear();
    m_identity = StatFile(m_path);
    if (m_identity)
        m_identity->hash = writtenHash;
    m_status = ReadStatus::Ok;
    m_reason.clear();
    m_replacing = false;
    m_confirmOverwrite = false;
    m_unreadRest.reset();
    m_damagedAtLine.reset();
    m_folders = written; // shares the texts; storedForm() gives what the file holds when that matters
    m_lastMerge = std::move(merge);
    if (m_password.empty())
        setFormat(NotebookFormat::Kind::Legacy); // what a save without a password wrote
    noteSaveCounter(format() == NotebookFormat::Kind::Strong ? std::optional(counter) : std::nullopt);
    m_fileLimits = m_password.empty() ? std::nullopt : m_format->keyLimits();
    return std::nullopt;
}

} // namespace zelvo::core
