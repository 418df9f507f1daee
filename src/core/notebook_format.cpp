#include "core/notebook_format.h"

namespace zelvo::core {

namespace {

struct KnownFormat {
    bool (*recognises)(QByteArrayView image);
    std::unique_ptr<NotebookFormat> (*make)();
};

template <typename Format>
std::unique_ptr<NotebookFormat> Make() {
    return std::make_unique<Format>();
}

// Asked in this order; a format with a mark of its own goes before the legacy one, which takes all.
constexpr KnownFormat kFormats[] = {
    {&LegacyLineCipher::Recognises, &Make<LegacyLineCipher>},
};

} // namespace

std::optional<DecodedNotebook> LegacyLineCipher::unlock(QByteArrayView image, QByteArrayView password) {
    return UnlockNotebook(image, password);
}

std::optional<FileError> LegacyLineCipher::write(const QString& path, const Folders& folders, QByteArrayView password,
                                                 const std::function<void(QByteArrayView piece)>& written) {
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

std::unique_ptr<NotebookFormat> DetectFormat(QByteArrayView image) {
    for (const KnownFormat& format : kFormats)
        if (format.recognises(image))
            return format.make();
    return Make<LegacyLineCipher>();
}

} // namespace zelvo::core
