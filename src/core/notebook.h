// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/file_error.h"
#include "core/file_identity.h"
#include "core/file_lock.h"
#include "core/folder_merge.h"
#include "core/notebook_file.h"
#include "core/notebook_format.h"
#include "core/notebook_record.h"
#include "core/secret_bytes.h"
#include "core/strong_format.h"
#include "core/version_store.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace zelvo::core {

// One open notebook: the file it lives in (its image as last read or written, and its identity), the
// format detected from it, the password, whether a save over it needs the user's consent, and, for a
// session that writes the file, its advisory lock. The window and zelvo-cli both open, unlock, lock
// and save notebooks through it. It keeps the password in guarded memory, wiped when it goes.
class Notebook {
public:
    Notebook();
    ~Notebook();
    Notebook(Notebook&&) noexcept;
    Notebook& operator=(Notebook&&) noexcept;

    // Reads the file at `path` (a missing file is a new, empty notebook) and takes its format from
    // it; forgets what was open before, and lets go of the lock of another file. A notebook that needs
    // no password is unlocked at once. True when a password is needed.
    bool open(const QString& path);
    // A new, empty notebook that is to replace the file at `path` whatever that holds: nothing is read,
    // and a save needs no consent. The lock of another file is let go.
    void replace(const QString& path);

    // The advisory lock of the notebook file (NotebookLockPath), for a session that writes it: taken
    // before the file is read, so that no other program writes it unawares from the read to the last
    // save. open() and replace() of the same file keep it; the session lets it go when it goes, or
    // when it opens another file. Takes it for `program` (the name others are shown), waiting up to
    // `waitMs` while another holds it; a lock held before is let go, one of that file is kept.
    const FileLock& holdLock(const QString& path, const QString& program, int waitMs = 0);
    // Whether this session holds the lock of the file at `path`.
    bool holdsLock(const QString& path) const;
    // Goes on as `opened`, a session opened after this one: of the same file (read again, unlocked
    // again) or of another one. Takes what it read; the lock follows the file: this session's stays
    // when `opened` is of the same file and holds none, else `opened`'s replaces it.
    void continueWith(Notebook&& opened);

    const QString& path() const { return m_path; }
    ReadStatus readStatus() const { return m_status; }
    const QString& readReason() const { return m_reason; } // why, when the file could not be read whole
    // The file's bytes as last read or written; empty while the notebook is locked.
    QByteArrayView image() const { return m_image; }

    bool needsPassword() const { return m_needsPassword; }
    // Tries `password`; true when it opens the notebook: folders() then holds it. A notebook that needs
    // no password opens with the empty one only. Once unlocked, only the notebook's password is true,
    // and the folders stay as they are.
    bool unlock(QByteArrayView password);
    bool isUnlocked() const { return m_unlocked; }
    // Forgets the password and the folders; unlock() opens the notebook again.
    void lock();

    // The folders as last read, or as last saved.
    const Folders& folders() const { return m_folders; }
    QByteArrayView password() const { return m_password.view(); }
    // The password of the next save (empty: none).
    void setPassword(QByteArrayView password);
    // The format of the next saves: the file's, or the one chosen with setFormat(). A save without a
    // password always writes a plain legacy file, and the notebook has the legacy format from then on.
    // Choosing the strong format (again) means its default limits: a key derived with others is
    // derived again at the next save, with a new salt.
    NotebookFormat::Kind format() const { return m_format->kind(); }
    void setFormat(NotebookFormat::Kind kind);

    // A strong file whose header asks for more than Zelvo derives a key with (strong::Cost::TooHigh):
    // the message to show; no password is tried on it. Nothing for any other file.
    std::optional<QString> tooCostly() const;
    // Once a strong notebook is unlocked: the warning that its key is weak (strong::Cost::Weak).
    std::optional<QString> weakKey() const;
    // Takes the key that `other` (a session of the same notebook) derived from the password, so that
    // unlocking a later save of the file with the same password, salt and limits derives nothing.
    void reuseKeyOf(const Notebook& other);
    // The derivation that unlocking the file needs, for a caller that runs it elsewhere (the window, on
    // a worker thread): the salt and limits of a strong file's header; nothing when unlock() derives
    // nothing (another format, unlocked already, or a file that asks too much), nor when the key of
    // `password` is held already (reuseKeyOf, offerKey).
    struct KeyDerivation {
        strong::KdfLimits limits;
        std::array<unsigned char, strong::kSaltSize> salt{};
    };
    std::optional<KeyDerivation> keyDerivation(QByteArrayView password = {}) const;
    // Takes a key derived from `password` as keyDerivation() asked: unlock(password) then derives nothing.
    void offerKey(strong::Key key, QByteArrayView password);
    // The save counter of the strong file as last unlocked or saved (0: a file of the first strong
    // version, which has none), kept while the notebook is locked; nothing for a file of the line
    // format. Each save writes the highest counter this session has seen plus one, so a file put back
    // in place of a newer one can be told by its lower counter.
    std::optional<std::uint64_t> saveCounter() const { return m_saveCounter; }

    // Why the reading ended before the file did (a stray end-of-file mark, an empty first line with
    // text after it); nothing when the whole file was read.
    const std::optional<QString>& unreadRest() const { return m_unreadRest; }
    // The line at which an enciphered file that the password opens is damaged (see DecodedNotebook):
    // the folders are those of the lines before it, and unreadRest() says so too.
    std::optional<qsizetype> damagedAtLine() const { return m_damagedAtLine; }

    // A save over the file asks the user first when it would replace notes that were never shown, and
    // when the file has other names. confirmOverwrite() gives the consent for the next save, for every
    // reason that it needs one; without it that save is refused. Once a save succeeds, none is needed.
    //
    // The file was not read to its end (it could not be read, or a stray end-of-file mark cut it).
    bool overwriteNeedsConfirmation() const { return m_confirmOverwrite; }
    // Why, when the file has several hard links as it is now: a save puts a new file under this one
    // name, and the other names keep the old contents. Nothing for a notebook that replace() made.
    std::optional<QString> hardLinksNeedConfirmation() const;
    void confirmOverwrite() { m_overwriteConsent = true; }

    // Asked for the password of the file on disk when another program changed it and the notebook's
    // password does not open it; `again` after a password that did not open it either. Nothing: the
    // user declined.
    using PasswordPrompt = std::function<std::optional<QByteArray>(bool again)>;

    // Writes `folders` with the password and the format of the notebook, atomically. When another
    // program changed the file since it was last read or written, the file's folders are merged in
    // first (MergeFolders against SaveMergeBase: the folders last read or written when the file grew from
    // them, else the version both grew from; lastMerge() tells what came
    // from the file); a file whose password is not the notebook's needs `prompt`, and the password
    // that opens it is kept (passwordFromFile()). Refused while the
    // notebook is locked, a needed confirmation is missing, or the changed file cannot be read or
    // unlocked; on failure the file is as it was. Every save uses up the consent given for it.
    std::optional<FileError> save(const Folders& folders, const PasswordPrompt& prompt = {});
    // Each save first keeps the file it replaces as a version (VersionStore), at most `limitBytes` of
    // versions in all (0 keeps none); a version that cannot be kept never fails the save.
    void setVersionsLimit(qint64 limitBytes) { m_versionsLimit = limitBytes; }
    // Why the last save could not keep the file it replaced; nothing when it could, or there was none.
    const std::optional<QString>& versionProblem() const { return m_versionProblem; }
    // The merge of the last save; nothing when the file had not changed.
    const std::optional<FolderMerge>& lastMerge() const { return m_lastMerge; }
    // Whether the last save found the file changed with another password, given by `prompt`: that
    // password is the notebook's from then on (the one the file was written with, and password()).
    bool passwordFromFile() const { return m_passwordFromFile; }

    // The common ancestor of the notebook as this session last read or wrote it and `theirs` (a conflict
    // copy's folders, as its file stores them, last written at `theirsWritten`, opened with `theirsPassword`):
    // ChooseAncestor among the versions of the file that this machine kept before then and that either
    // password opens, in the form the file stores folders, other than the notebook's own. A copy that holds
    // that is itself the ancestor: the notes here grew from it. Nothing when none is known (a machine's
    // first sync, a cleared history).
    std::optional<Folders> commonAncestor(const Folders& theirs, const QDateTime& theirsWritten,
                                          QByteArrayView theirsPassword) const;
    // The same search as a job that holds copies of all it needs (the passwords in guarded memory), for a
    // caller that runs it on another thread: each version it tries may cost a key derivation.
    std::function<std::optional<Folders>()> commonAncestorJob(const Folders& theirs, const QDateTime& theirsWritten,
                                                              QByteArrayView theirsPassword) const;

    // Whether the file is no longer the one last read or written: its identity differs and so do its
    // bytes (a file only touched counts as the same, and is remembered so).
    bool changedOnDisk();

    // The salt and limits of the strong file that the password sealed, as last read or written.
    struct Sealing {
        std::array<unsigned char, strong::kSaltSize> salt{};
        strong::KdfLimits limits;
    };
    // What this machine remembers of the notebook (NotebookRecord) is its traits as last read or
    // written by a session that went on with it (continueWith) or saved it. A file that anyone able to
    // write it could have put there (no password, the legacy format, a cheaper key, an older save) is
    // never taken for the notebook without the user's word:
    //
    // How the file as read protects the notes less than the notebook did when last seen here (one
    // sentence for each way); empty when it does not. Such a file is not saved over before
    // acceptWeaker(), and is not remembered as what the notebook is.
    QStringList weakerThanKnown() const;
    // The user takes the file as it is now for what the notebook is.
    void acceptWeaker();
    // Takes what `earlier`, a session of the same notebook, remembered, for a machine where the record
    // cannot be kept in the private folder.
    void recall(const Notebook& earlier) { m_record.recall(earlier.m_record); }
    // How the file that the last save merged in was weaker than the notebook: its folders were added
    // as a conflict copy's are, none deleted on its word, and the notebook kept its format and password.
    // Empty when it was not, or nothing was merged.
    const QStringList& lastMergeWeaker() const { return m_lastMergeWeaker; }
    // Whether the last save wrote the strong format because another program had saved the file so,
    // where this session would have written the legacy one.
    bool lastSaveTookStrongFormat() const { return m_lastSaveTookStrong; }

private:
    // Forgets everything but the lock of the file at `path`, the one this session has from now on.
    void restart(const QString& path);
    void remember(QByteArray image, std::optional<FileIdentity> identity);
    // The file as it is now when another program changed it; nothing when it is still the one last
    // read or written.
    std::optional<FileImage> readIfChanged();
    // Takes what a format read as the notebook's.
    void adopt(DecodedNotebook notebook, QByteArrayView password);
    void noteFileLimits(QByteArrayView image);
    // Takes the save counter of a strong file that was read or written.
    void noteSaveCounter(std::optional<std::uint64_t> counter);
    // The changed file's folders and traits.
    struct ChangedFile {
        Folders folders;
        NotebookTraits traits;
        bool seenHere = true;
    };
    // The folders of the changed file, or why they cannot be merged.
    std::variant<ChangedFile, FileError> unlockChanged(const FileImage& image, const PasswordPrompt& prompt);
    // What the notebook was when last seen here: the record, else the file as this session read it.
    std::optional<NotebookTraits> knownTraits() const;
    // Whether the file of this hash (HashBytes) is one this machine read or wrote before, as its kept
    // versions tell; with no version kept (none yet, or keeping them turned off) every file counts as
    // seen, so that a lower save counter is then always taken for a step back.
    bool seenHere(const QByteArray& hash) const;
    // The password the file was last read or written with.
    QByteArrayView filePassword() const { return m_filePassword ? m_filePassword->view() : m_password.view(); }

    QString m_path;
    std::unique_ptr<NotebookFormat> m_format;
    QByteArray m_image;
    std::optional<FileIdentity> m_identity; // nothing: no file was there
    ReadStatus m_status = ReadStatus::Missing;
    QString m_reason;
    SecretBytes m_password;
    // The password the file was read or written with, while setPassword() has chosen another for the
    // next save: a change by another program with that password is still merged without asking.
    std::optional<SecretBytes> m_filePassword;
    Folders m_folders;
    bool m_unlocked = false;
    bool m_needsPassword = false;
    std::optional<QString> m_unreadRest;
    std::optional<qsizetype> m_damagedAtLine;
    std::optional<std::uint64_t> m_saveCounter;
    std::optional<strong::KdfLimits> m_fileLimits; // of the strong file's header as read
    std::uint64_t m_highestSaveCounter = 0;        // a save never writes less than this plus one
    bool m_confirmOverwrite = false;
    bool m_overwriteConsent = false;
    bool m_replacing = false; // the next save replaces the file without looking at it
    std::optional<FolderMerge> m_lastMerge;
    qint64 m_versionsLimit = qint64(VersionStore::kDefaultLimitMiB) << 20;
    std::optional<QString> m_versionProblem;
    std::optional<Sealing> m_sealedWith; // nothing: not a strong file, or not sealed with m_password
    bool m_passwordFromFile = false;
    QStringList m_lastMergeWeaker;
    bool m_lastSaveTookStrong = false;
    NotebookRecord m_record;
    // The traits of the file as read; nothing for no file, or one this session wrote.
    std::optional<NotebookTraits> m_read;
    bool m_readSeenHere = true; // the file read is one this machine read or wrote before (seenHere)
    // What this machine remembered of the notebook when the file was read. Another session of this machine
    // (zelvo-cli) that saves meanwhile moves the record on; the file read before is no weaker for that.
    std::optional<NotebookTraits> m_knownWhenRead;
    FileLock m_lock;
};

} // namespace zelvo::core
