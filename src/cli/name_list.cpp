// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/name_list.h"

#include "core/byte_scan.h"
#include "core/text_encoding.h"

#include <vector>

namespace zelvo::cli {

bool LineIsUtf8(QByteArrayView line) { return core::IsAscii(line) || core::IsValidUtf8(line); }

// One block's folders, in a worker thread: the names of the folders that begin in it, and whether their
// lines in the block, and those before the block's first header, are UTF-8.
class FolderEncodings::Block final : public core::BlockSink {
public:
    struct Begun {
        qsizetype nameEnd; // in m_names
        bool utf8;
    };

    explicit Block(FolderEncodings& owner) : m_owner(owner) {}

    void begin(bool /*startsFile*/) override {
        m_names.restart();
        m_folders.clear();
        m_utf8Before = true;
    }
    void beginFolder(QByteArrayView name) override {
        m_names.append(name);
        m_folders.push_back({m_names.size(), LineIsUtf8(name)});
    }
    void contentLine(QByteArrayView text) override {
        bool& utf8 = m_folders.empty() ? m_utf8Before : m_folders.back().utf8;
        utf8 = utf8 && LineIsUtf8(text);
    }
    bool handOn() override { return m_owner.take(*this); }

    bool utf8Before() const { return m_utf8Before; }
    const std::vector<Begun>& folders() const { return m_folders; }
    QByteArrayView names() const { return m_names.written(); }

private:
    FolderEncodings& m_owner;
    core::ByteBuffer m_names;
    std::vector<Begun> m_folders;
    bool m_utf8Before = true;
};

FolderEncodings::FolderEncodings(Folder folder) : m_folder(std::move(folder)) {}

FolderEncodings::~FolderEncodings() = default;

std::unique_ptr<core::BlockSink> FolderEncodings::makeBlock() { return std::make_unique<Block>(*this); }

bool FolderEncodings::endOpen() {
    if (!m_open)
        return true;
    m_open = false;
    return m_folder(m_name, m_openUtf8);
}

bool FolderEncodings::take(const Block& block) {
    m_openUtf8 = m_openUtf8 && block.utf8Before();
    qsizetype nameStart = 0;
    for (const Block::Begun& begun : block.folders()) {
        if (!endOpen())
            return false;
        m_name = block.names().sliced(nameStart, begun.nameEnd - nameStart).toByteArray();
        nameStart = begun.nameEnd;
        m_open = true;
        m_openUtf8 = begun.utf8;
    }
    return true;
}

bool FolderEncodings::finish() { return endOpen(); }

void NameList::beginFolder(QByteArrayView name) {
    m_name = name.toByteArray();
    m_utf8 = LineIsUtf8(name);
}

void NameList::contentLine(QByteArrayView text) { m_utf8 = m_utf8 && LineIsUtf8(text); }

void NameList::endFolder() { add(m_name, m_utf8); }

void NameList::add(QByteArrayView name, bool utf8) {
    if (utf8)
        m_names.append(name);
    else
        m_names.append(core::Cp1252ToUtf8(name));
    m_names.append('\n');
}

core::ReadingEnd ListReading(core::NotebookStream& stream, QByteArrayView password, QByteArray& names, int threads,
                             qsizetype blockBytes) {
    {
        NameList list;
        FolderEncodings blocks([&](QByteArrayView name, bool utf8) {
            list.add(name, utf8);
            return true;
        });
        const core::BlockReading reading = stream.readInBlocks(
            password, [&] { return blocks.makeBlock(); }, threads, blockBytes);
        if (reading == core::BlockReading::Whole && blocks.finish()) {
            names = list.names().toByteArray();
            return core::ReadingEnd::Opened;
        }
    }
    NameList list;
    const core::ReadingEnd end = stream.read(password, list);
    names = list.names().toByteArray();
    return end;
}

} // namespace zelvo::cli
