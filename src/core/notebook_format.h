// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/notebook_file.h"
#include "core/secret_bytes.h"
#include "core/strong_format.h"

#include <QByteArray>
#include <QByteArrayView>
#include <functional>
#include <memory>
#include <optional>

namespace zelvo::core {

// One way of storing a notebook in a file. A format is chosen by detection from the file's bytes
// (DetectFormat); the session keeps the object for the file's later saves, so a format may keep what
// it derived from the password between unlock() and encode(), until the session drops the object.
class NotebookFormat {
public:
    // The formats there are, as a user chooses between them.
    enum class Kind { Legacy, Strong };

    virtual ~NotebookFormat() = default;

    virtual Kind kind() const = 0;

    // The notebook `password` opens; nothing when it does not open the file. The empty password opens
    // exactly the files that need none (and should cost little on a file that needs one).
    virtual std::optional<DecodedNotebook> unlock(QByteArrayView image, QByteArrayView password) = 0;
    // Saves `folders` under `password` (empty: none) to `path` atomically; `written` sees every piece
    // of the file as it goes to the disk. A format that counts saves stores `saveCounter`.
    virtual std::optional<FileError> write(const QString& path, const Folders& folders, QByteArrayView password,
                                           std::uint64_t saveCounter,
                                           const std::function<void(QByteArrayView piece)>& written) = 0;
    // The folders as reading back their saved image gives them: what a save changes in a folder.
    virtual Folders storedForm(Folders folders) const = 0;

    // The limits of the key derived from the password, for a format that derives one (unlocked or written).
    virtual std::optional<strong::KdfLimits> keyLimits() const { return std::nullopt; }
    // Takes what `other` derived from the password, for an unlock of a file that has the same salt and
    // limits (another save of the same notebook): that unlock then derives nothing.
    virtual void reuseKeyOf(const NotebookFormat& /*other*/) {}
    // Takes a key derived elsewhere (on a worker thread) from `password`, for the unlock that follows.
    virtual void offerKey(strong::Key /*key*/, QByteArrayView /*password*/) {}
    // Whether unlocking the file of `header` with `password` derives nothing: the key is held already.
    virtual bool holdsKey(const strong::Header& /*header*/, QByteArrayView /*password*/) const { return false; }
};

// The original format: every line enciphered with the line cipher (plain without a password). It
// has no mark of its own, so it takes every file that no other format claims.
class LegacyLineCipher final : public NotebookFormat {
public:
    static bool Recognises(QByteArrayView) { return true; }

    Kind kind() const override { return Kind::Legacy; }
    std::optional<DecodedNotebook> unlock(QByteArrayView image, QByteArrayView password) override;
    std::optional<FileError> write(const QString& path, const Folders& folders, QByteArrayView password,
                                   std::uint64_t saveCounter,
                                   const std::function<void(QByteArrayView piece)>& written) override;
    Folders storedForm(Folders folders) const override;
};

// The strong format: the legacy plain serialization (so that every reading rule stays one rule) sealed
// with XChaCha20-Poly1305 under a key that Argon2id derives from the password (strong_format.h). The key
// is derived once for a password, salt and limits and kept in guarded memory for the saves that follow,
// each sealed with a fresh nonce, and for unlocking a later save of the same file. Without a password it
// writes the plain legacy file.
class StrongFormat final : public NotebookFormat {
public:
    static bool Recognises(QByteArrayView image) { return strong::LooksStrong(image); }

    Kind kind() const override { return Kind::Strong; }
    std::optional<DecodedNotebook> unlock(QByteArrayView image, QByteArrayView password) override;
    std::optional<FileError> write(const QString& path, const Folders& folders, QByteArrayView password,
                                   std::uint64_t saveCounter,
                                   const std::function<void(QByteArrayView piece)>& written) override;
    Folders storedForm(Folders folders) const override;
    std::optional<strong::KdfLimits> keyLimits() const override;
    void reuseKeyOf(const NotebookFormat& other) override;
    void offerKey(strong::Key key, QByteArrayView password) override;
    bool holdsKey(const strong::Header& header, QByteArrayView password) const override;

private:
    std::optional<strong::Key> m_key;
    SecretBytes m_keyPassword; // the password m_key was derived from
};

// The longest password that a format takes, in bytes.
int MaxPasswordBytes(NotebookFormat::Kind kind);
// What a user is told of a password longer than the legacy format takes.
QString LegacyPasswordTooLongText();

// The format of a file image: the first known format that recognises it.
std::unique_ptr<NotebookFormat> DetectFormat(QByteArrayView image);
// A new format object of that kind.
std::unique_ptr<NotebookFormat> MakeFormat(NotebookFormat::Kind kind);

} // namespace zelvo::core
