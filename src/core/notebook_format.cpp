// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/notebook_format.h"

#include "core/atomic_file.h"
#include "core/key_stream.h"
#include "core/secure_memory.h"

namespace zelvo::core {

namespace {

struct KnownFormat {
    bool (*recognises)(QByteArrayView image);
    std::unique_ptr<NotebookFormat> (*make)();
};

template <typename Format> std::unique_ptr<NotebookFormat> Make() { return std::make_unique<Format>(); }

// Asked in this order; a format with a mark of its own goes before the legacy one, which takes all.
constexpr KnownFormat kFormats[] = {
    {&StrongFormat::Recognises, &Make<StrongFormat>},
    {&LegacyLineCipher::Recognises, &Make<LegacyLineCipher>},
};

} // namespace

std::optional<DecodedNotebook> LegacyLineCipher::unlock(QByteArrayView image, QByteArrayView password) {
    if (password.size() > kMaxPasswordBytes)
        return std::nullopt; // the key stream would use its first bytes alone
    return password.isEmpty() ? OpenPlain(image) : UnlockNotebook(image, password);
}

std::optional<FileError> LegacyLineCipher::write(const QString& path, const Folders& folders, QByteArrayView password,
                                                 std::uint64_t /*saveCounter: the line format has none*/,
                                                 const std::function<void(QByteArrayView piece)>& written) {
    if (password.size() > kMaxPasswordBytes) // never cut silently: the notebook would open with a part of it
        return FileError{path, LegacyPasswordTooLongText()};
    return WriteNotebookFile(path, folders, password, written);
}

Folders LegacyLineCipher::storedForm(Folders folders) const {
    // Lines are transformed as they are written, and every content line ends with CR LF.
    for (Folder& folder : folders) {
        folder.name = TransformLine(folder.name);
        QByteArray text;
        text.reserve(folder.text.size() + 2);
        for (const QByteArray& line : SplitContentLines(folder.text))
            text += TransformLine(line) + "\r\n";
        folder.text = std::move(text);
    }
    return folders;
}

std::optional<DecodedNotebook> StrongFormat::unlock(QByteArrayView image, QByteArrayView password) {
    if (password.isEmpty())
        return std::nullopt; // a strong notebook always has a password: no derivation spent on none
    std::optional<strong::Unlocked> unlocked;
    const std::optional<strong::Header> header = strong::ParseHeader(image);
    if (header && holdsKey(*header, password)) {
        // The key this object has is the file's: no derivation.
        if (std::optional<QByteArray> plain = strong::Open(image, *m_key))
            unlocked = strong::Unlocked{m_key->copy(), std::move(*plain), header->saveCounter};
    } else {
        unlocked = strong::Unlock(image, password);
    }
    if (!unlocked)
        return std::nullopt;
    std::optional<DecodedNotebook> notebook = UnlockNotebook(unlocked->plain, {});
    SecureWipe(unlocked->plain);
    if (!notebook)
        return std::nullopt; // authentic, but not what the program writes: taken as damaged
    notebook->saveCounter = unlocked->saveCounter;
    m_key = std::move(unlocked->key);
    m_keyPassword = SecretBytes(password);
    return notebook;
}

std::optional<FileError> StrongFormat::write(const QString& path, const Folders& folders, QByteArrayView password,
                                             std::uint64_t saveCounter,
                                             const std::function<void(QByteArrayView piece)>& written) {
    if (password.isEmpty())
        return WriteNotebookFile(path, folders, {}, written);
    if (!m_key || m_keyPassword.view() != password) {
        m_key = strong::Key::Create(password);
        if (!m_key)
            return FileError{path, QStringLiteral("There is not enough memory to derive the notebook's key (%1 MiB).")
                                       .arg(strong::DefaultLimits().memoryBytes >> 20)};
        m_keyPassword = SecretBytes(password);
    }
    QByteArray plain = EncodeNotebook(folders, {});
    const QByteArray image = strong::Seal(plain, *m_key, saveCounter);
    SecureWipe(plain);
    if (image.size() > kMaxNotebookBytes)
        return FileError{path, QStringLiteral("The notebook would take %1 MiB; Zelvo keeps notebooks of up to %2 MiB.")
                                   .arg(MebibytesText(image.size()), MebibytesText(kMaxNotebookBytes))};
    if (auto error = WriteFileAtomically(path, image))
        return error;
    if (written)
        written(image);
    return std::nullopt;
}

Folders StrongFormat::storedForm(Folders folders) const { return LegacyLineCipher().storedForm(std::move(folders)); }

std::optional<strong::KdfLimits> StrongFormat::keyLimits() const {
    return m_key ? std::optional(m_key->limits()) : std::nullopt;
}

void StrongFormat::offerKey(strong::Key key, QByteArrayView password) {
    m_key = std::move(key);
    m_keyPassword = SecretBytes(password);
}

bool StrongFormat::holdsKey(const strong::Header& header, QByteArrayView password) const {
    return m_key && m_keyPassword.view() == password && header.limits == m_key->limits() &&
           header.salt == m_key->salt();
}

void StrongFormat::reuseKeyOf(const NotebookFormat& other) {
    const auto* strong = dynamic_cast<const StrongFormat*>(&other);
    if (strong && strong != this && strong->m_key) {
        m_key = strong->m_key->copy();
        m_keyPassword = SecretBytes(strong->m_keyPassword.view());
    }
}

int MaxPasswordBytes(NotebookFormat::Kind kind) {
    return kind == NotebookFormat::Kind::Strong ? strong::kMaxPasswordBytes : kMaxPasswordBytes;
}

QString LegacyPasswordTooLongText() {
    return QStringLiteral("The legacy format takes passwords of at most %1 bytes; only the strong format takes "
                          "longer ones (up to %2 bytes).")
        .arg(kMaxPasswordBytes)
        .arg(strong::kMaxPasswordBytes);
}

std::unique_ptr<NotebookFormat> MakeFormat(NotebookFormat::Kind kind) {
    if (kind == NotebookFormat::Kind::Strong)
        return Make<StrongFormat>();
    return Make<LegacyLineCipher>();
}

std::unique_ptr<NotebookFormat> DetectFormat(QByteArrayView image) {
    for (const KnownFormat& format : kFormats)
        if (format.recognises(image))
            return format.make();
    return Make<LegacyLineCipher>();
}

} // namespace zelvo::core
