// SPDX-License-Identifier: GPL-3.0-or-later
// The notebook engine against its floors, in one binary: the key stream against memcpy, the notebook's
// read and write against plain file I/O of the same bytes, the search over all folders against memmem.
#include "bench_data.h"
#include "core/key_stream.h"
#include "core/notebook_file.h"
#include "core/text_encoding.h"
#include "core/text_search.h"

#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace zelvo;

constexpr qsizetype kStreamBytes = 64 << 20;
constexpr qsizetype kNotebookBytes = 10 << 20;
constexpr int kNotebookFolders = 1000;
// The word the search looks for; it occurs in one folder only.
constexpr char kWord[] = "Quetzalcoatl";
// The folder searched last when searching all folders from the first (the search goes from the last
// folder up to the second): the whole notebook is read before the word is found.
constexpr int kWordFolder = 1;

// The bytes of 64 MiB of text lines and where each line is (without its CR LF).
struct Lines {
    QByteArray bytes;
    std::vector<std::pair<qsizetype, qsizetype>> spans;
};

const Lines& StreamLines() {
    static const Lines lines = [] {
        Lines l{bench::TextLines(kStreamBytes, 7), {}};
        core::LineReader reader(l.bytes);
        while (!reader.atEnd()) {
            const QByteArrayView line = reader.readLineView();
            l.spans.emplace_back(line.data() - l.bytes.constData(), line.size());
        }
        return l;
    }();
    return lines;
}

void BM_Memcpy(benchmark::State& state) {
    const QByteArray& source = StreamLines().bytes;
    QByteArray target(source.size(), Qt::Uninitialized);
    for (auto _ : state) {
        std::memcpy(target.data(), source.constData(), size_t(source.size()));
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * source.size());
}
BENCHMARK(BM_Memcpy)->Name("stream/memcpy")->Unit(benchmark::kMillisecond);

// One pass over every line, in place, as the notebook file is enciphered.
void BM_KeyStream(benchmark::State& state) {
    const bool encipher = state.range(0) != 0;
    const Lines& lines = StreamLines();
    QByteArray work = lines.bytes;
    for (auto _ : state) {
        core::KeyStream stream;
        stream.ComputeRandSeed(bench::kSamplePassword);
        char* const base = work.data();
        for (const auto& [at, size] : lines.spans)
            stream.Crypt(base + at, size, encipher);
        benchmark::DoNotOptimize(work.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * work.size());
}
BENCHMARK(BM_KeyStream)->Name("stream/encipher")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyStream)->Name("stream/decipher")->Arg(0)->Unit(benchmark::kMillisecond);

// The sample notebook written once with and once without password, and its file image.
struct NotebookFiles {
    core::Folders folders;
    QString dir;
    QString plainPath;
    QString lockedPath;
    QByteArray plainImage;
    QByteArray lockedImage;
};

const NotebookFiles& Notebooks() {
    static const NotebookFiles files = [] {
        NotebookFiles f;
        f.folders = bench::SampleNotebook(kNotebookFolders, kNotebookBytes, kWord, kWordFolder);
        // On the disk the program's files live on (the build tree), not a memory file system.
        f.dir = QDir::currentPath() + QStringLiteral("/bench-files");
        QDir().mkpath(f.dir);
        f.plainPath = f.dir + QStringLiteral("/plain.zlv");
        f.lockedPath = f.dir + QStringLiteral("/locked.zlv");
        f.plainImage = core::EncodeNotebook(f.folders, {});
        f.lockedImage = core::EncodeNotebook(f.folders, bench::kSamplePassword);
        if (core::WriteNotebookFile(f.plainPath, f.folders, {}) ||
            core::WriteNotebookFile(f.lockedPath, f.folders, bench::kSamplePassword))
            std::abort();
        return f;
    }();
    return files;
}

QByteArrayView PasswordFor(bool locked) { return locked ? QByteArrayView(bench::kSamplePassword) : QByteArrayView(); }

void BM_NotebookRead(benchmark::State& state) {
    const bool locked = state.range(0) != 0;
    const NotebookFiles& files = Notebooks();
    const QString& path = locked ? files.lockedPath : files.plainPath;
    for (auto _ : state) {
        const core::FileImage image = core::ReadNotebookFile(path);
        std::optional<core::DecodedNotebook> notebook = core::UnlockNotebook(image.bytes, PasswordFor(locked));
        benchmark::DoNotOptimize(notebook);
        if (!notebook || notebook->folders.size() != std::size_t(kNotebookFolders))
            state.SkipWithError("wrong folder count");
    }
    state.SetBytesProcessed(state.iterations() * (locked ? files.lockedImage : files.plainImage).size());
}
BENCHMARK(BM_NotebookRead)->Name("notebook/read")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor of reading: the file's bytes read() into one buffer of its size (from the page cache, as
// the notebook's own read is: both read a file that was just written or read).
void BM_PlainRead(benchmark::State& state) {
    const NotebookFiles& files = Notebooks();
    const QByteArray path = QFile::encodeName(files.lockedPath);
    for (auto _ : state) {
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        QByteArray bytes(files.lockedImage.size(), Qt::Uninitialized);
        qsizetype filled = 0;
        while (filled < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
            if (n <= 0)
                break;
            filled += n;
        }
        ::close(fd);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * files.lockedImage.size());
}
BENCHMARK(BM_PlainRead)->Name("notebook/plain_read")->Unit(benchmark::kMillisecond);

void BM_NotebookWrite(benchmark::State& state) {
    const bool locked = state.range(0) != 0;
    const NotebookFiles& files = Notebooks();
    const QString path = files.dir + QStringLiteral("/write.zlv");
    for (auto _ : state) {
        if (core::WriteNotebookFile(path, files.folders, PasswordFor(locked)))
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(state.iterations() * (locked ? files.lockedImage : files.plainImage).size());
}
BENCHMARK(BM_NotebookWrite)->Name("notebook/write")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Making the file's bytes alone, without writing them: what a save costs before the disk.
void BM_NotebookEncode(benchmark::State& state) {
    const bool locked = state.range(0) != 0;
    const NotebookFiles& files = Notebooks();
    for (auto _ : state)
        benchmark::DoNotOptimize(core::EncodeNotebook(files.folders, PasswordFor(locked)));
    state.SetBytesProcessed(state.iterations() * (locked ? files.lockedImage : files.plainImage).size());
}
BENCHMARK(BM_NotebookEncode)->Name("notebook/encode")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor of writing: the same bytes written the way any careful program replaces a file: a
// temporary file beside it, written, fsync'ed, renamed over the old one, the folder fsync'ed.
void BM_PlainWrite(benchmark::State& state) {
    const NotebookFiles& files = Notebooks();
    const QByteArray target = QFile::encodeName(files.dir) + "/plain-write.bin";
    const QByteArray& bytes = files.lockedImage;
    for (auto _ : state) {
        if (!bench::AtomicWriteFloor(target, bytes))
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_PlainWrite)->Name("notebook/plain_write")->Unit(benchmark::kMillisecond)->UseRealTime();

qsizetype TextBytes(const core::Folders& folders) {
    qsizetype total = 0;
    for (const core::Folder& folder : folders)
        total += folder.text.size();
    return total;
}

// All folders, case-insensitive, whole words, from the start of the first folder.
void BM_FindAllFolders(benchmark::State& state) {
    const core::Folders& folders = Notebooks().folders;
    std::vector<QByteArrayView> views;
    for (const core::Folder& folder : folders)
        views.emplace_back(folder.text);
    const core::SearchOptions options{.allFolders = true, .wholeWords = true, .caseSensitive = false};
    const QByteArray needle = QByteArray(kWord).toLower();
    for (auto _ : state) {
        const auto hit = core::FindNextText(views, 0, 0, needle, options);
        if (!hit || hit->folder != kWordFolder)
            state.SkipWithError("word not found where it was put");
        benchmark::DoNotOptimize(hit);
    }
    state.SetBytesProcessed(state.iterations() * TextBytes(folders));
}
BENCHMARK(BM_FindAllFolders)->Name("search/find_all_folders")->Unit(benchmark::kMillisecond);

// The floor: memmem (exact bytes, no word test) over the same texts in one buffer.
void BM_Memmem(benchmark::State& state) {
    const core::Folders& folders = Notebooks().folders;
    QByteArray all;
    all.reserve(TextBytes(folders));
    for (int i = 0; i < int(folders.size()); ++i)
        if (i != kWordFolder)
            all.append(folders[std::size_t(i)].text);
    all.append(folders[kWordFolder].text); // the word's folder last, as the search reaches it
    for (auto _ : state) {
        const void* found = ::memmem(all.constData(), size_t(all.size()), kWord, sizeof kWord - 1);
        if (!found)
            state.SkipWithError("word not found");
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(state.iterations() * all.size());
}
BENCHMARK(BM_Memmem)->Name("search/memmem")->Unit(benchmark::kMillisecond);

// The search text that makes a compare-every-candidate search quadratic: 2,000 "a" and "ba" in 4 MiB of
// "a" (no match), in either letter-case mode; against memmem of the same bytes.
const QByteArray& Repetitive() {
    static const QByteArray text(4 << 20, 'a');
    return text;
}
const QByteArray& RepetitiveNeedle() {
    static const QByteArray needle = QByteArray(2000, 'a') + "ba";
    return needle;
}

void BM_FindRepetitive(benchmark::State& state) {
    const std::vector<QByteArrayView> views{Repetitive()};
    const core::SearchOptions options{.allFolders = false, .wholeWords = false, .caseSensitive = state.range(0) != 0};
    for (auto _ : state) {
        const auto hit = core::FindNextText(views, 0, 0, RepetitiveNeedle(), options);
        if (hit)
            state.SkipWithError("a match that is not there");
        benchmark::DoNotOptimize(hit);
    }
    state.SetBytesProcessed(state.iterations() * Repetitive().size());
}
BENCHMARK(BM_FindRepetitive)->Name("search/repetitive")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MemmemRepetitive(benchmark::State& state) {
    for (auto _ : state) {
        const void* found = ::memmem(Repetitive().constData(), size_t(Repetitive().size()),
                                     RepetitiveNeedle().constData(), size_t(RepetitiveNeedle().size()));
        if (found)
            state.SkipWithError("a match that is not there");
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(state.iterations() * Repetitive().size());
}
BENCHMARK(BM_MemmemRepetitive)->Name("search/memmem_repetitive")->Unit(benchmark::kMillisecond);

// A folder's text converted for the text area and back, as switching folders does (5 MiB).
void BM_StoredToDisplay(benchmark::State& state) {
    const QByteArray stored = bench::TextLines(5 << 20, 5);
    for (auto _ : state) {
        QString text = core::StoredToDisplay(stored);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(state.iterations() * stored.size());
}
BENCHMARK(BM_StoredToDisplay)->Name("text/stored_to_display")->Unit(benchmark::kMillisecond);

void BM_DisplayToStored(benchmark::State& state) {
    const QByteArray stored = bench::TextLines(5 << 20, 5);
    const QString text = core::StoredToDisplay(stored);
    for (auto _ : state) {
        QByteArray bytes = core::DisplayToStored(text);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * stored.size());
}
BENCHMARK(BM_DisplayToStored)->Name("text/display_to_stored")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
