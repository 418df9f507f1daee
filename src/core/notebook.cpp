#include "core/notebook.h"

#include "core/atomic_file.h"

namespace zelvo::core {

Notebook::Notebook() : m_format(DetectFormat({})) {}
Notebook::~Notebook() = default;
Notebook::Notebook(Notebook&&) noexcept = default;
Notebook& Notebook::operator=(Notebook&&) noexcept = default;

void Notebook::remember(QByteArray image, std::optional<FileIdentity> identity) {
    m_image = std::move(image);
    m_identity = std::move(identity);
    if (m_identity)
        m_identity->hash = HashBytes(m_image);
}

bool Notebook::open(const QString& path) {
    *this = Notebook();
    m_path = path;
    // The identity is taken before the bytes: a change while they are read then shows at the next save.
    std::optional<FileIdentity> identity = StatFile(path);
    FileImage image = ReadNotebookFile(path);
    m_status = image.status;
    m_reason = image.reason;
    m_confirmOverwrite = m_status == ReadStatus::CannotOpen || m_status == ReadStatus::Incomplete;
    m_format = DetectFormat(image.bytes);
    remember(std::move(image.bytes), std::move(identity));
    if (needsPassword())
        return true;
    unlock({});
    return false;
}

void Notebook::replace(const QString& path) {
    *this = Notebook();
    m_path = path;
    m_unlocked = true;
}

bool Notebook::needsPassword() const { return m_format->needsPassword(m_image); }

bool Notebook::unlock(QByteArrayView password) {
    std::optional<Folders> folders = m_format->unlock(m_image, password);
    if (!folders)
        return false;
    m_folders = std::move(*folders);
    m_password = password.toByteArray();
    m_unlocked = true;
    return true;
}

void Notebook::lock() {
    m_format = DetectFormat(m_image); // a fresh object: whatever the format derived from the password goes
    m_password.clear();
    m_folders.clear();
    m_unlocked = false;
}

std::optional<FileError> Notebook::save(const Folders& folders) {
    if (!m_unlocked)
        return FileError{m_path, QStringLiteral("The notebook is locked.")};
    if (m_confirmOverwrite)
        return FileError{m_path, QStringLiteral("The file could not be read completely; saving over it was not confirmed.")};
    QByteArray image = m_format->encode(folders, m_password);
    if (auto error = WriteFileAtomically(m_path, image))
        return error;
    remember(std::move(image), StatFile(m_path));
    m_status = ReadStatus::Ok;
    m_reason.clear();
    m_folders = folders; // shares the texts; storedForm() gives what the file holds when that matters
    return std::nullopt;
}

} // namespace zelvo::core
