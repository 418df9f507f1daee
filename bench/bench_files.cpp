// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the sample files of the benchmarks, and enciphers a file of text lines as one whole process
// (the counterpart of `openssl enc` in the key stream comparison).
//
//   zelvo_bench_files notebook FILE [--plain]   the 10 MiB notebook of 1,000 folders (with its password)
//   zelvo_bench_files folder FILE TEXT          a notebook of one folder holding the text file TEXT (LF line
//                                               ends, as the editors read it), with its password
//   zelvo_bench_files text FILE BYTES           BYTES of text lines with LF line ends, for the editors
//   zelvo_bench_files lines FILE BYTES          BYTES of text lines with CR LF line ends
//   zelvo_bench_files encipher IN OUT           every line of IN enciphered, written to OUT
//   zelvo_bench_files atomic IN OUT [RUNS]      the floor of a save: IN's bytes, read into memory first, written
//                                               over OUT as a careful program replaces a file (temporary file,
//                                               fsync, rename, fsync of the folder); prints the milliseconds
//                                               of each write, one a line
#include "bench_data.h"
#include "core/key_stream.h"
#include "core/notebook_file.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace zelvo;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "zelvo_bench_files: %s\n", what);
    std::exit(1);
}

void WriteAll(const char* path, const QByteArray& bytes) {
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        Fail("cannot write the file");
}

// Read, encipher, write: the same work as `openssl enc -in IN -out OUT`, with the notebook's cipher, and
// like it through one buffer of a fixed size (a line cut by the buffer's end moves to its start). The
// lines are the samples' own: CR LF ends, no byte 26.
int Encipher(const char* in, const char* out) {
    const int source = ::open(in, O_RDONLY | O_CLOEXEC);
    const int target = ::open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (source < 0 || target < 0)
        Fail("cannot open the files");
    core::KeyStream stream;
    stream.ComputeRandSeed(bench::kSamplePassword);
    std::vector<char> buffer(1 << 20);
    std::size_t filled = 0;
    const auto writeAll = [&](const char* data, std::size_t size) {
        if (::write(target, data, size) != ssize_t(size))
            Fail("cannot write the output");
    };
    for (;;) {
        const ssize_t n = ::read(source, buffer.data() + filled, buffer.size() - filled);
        if (n < 0)
            Fail("cannot read the input");
        const bool end = n == 0;
        filled += std::size_t(n);
        char* const data = buffer.data();
        std::size_t pos = 0;
        for (;;) {
            const void* cr = std::memchr(data + pos, '\r', filled - pos);
            if (!cr || (static_cast<const char*>(cr) + 1 == data + filled && !end))
                break; // the rest is a line still being read (or its CR's LF is)
            const std::size_t lineEnd = std::size_t(static_cast<const char*>(cr) - data);
            stream.Crypt(data + pos, qsizetype(lineEnd - pos), true);
            pos = lineEnd + 1;
            if (pos < filled && data[pos] == '\n')
                ++pos;
        }
        if (end) {
            stream.Crypt(data + pos, qsizetype(filled - pos), true);
            writeAll(data, filled);
            break;
        }
        writeAll(data, pos);
        std::memmove(data, data + pos, filled - pos);
        filled -= pos;
        if (filled == buffer.size())
            buffer.resize(buffer.size() * 2); // one line longer than the buffer
    }
    ::close(source);
    ::close(target);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const QByteArray command = argc > 2 ? argv[1] : "";
    if (command == "notebook") {
        const bool plain = argc > 3 && std::strcmp(argv[3], "--plain") == 0;
        const auto folders = bench::SampleNotebook(1000, 10 << 20);
        if (core::WriteNotebookFile(QString::fromLocal8Bit(argv[2]), folders, plain ? "" : bench::kSamplePassword))
            Fail("cannot write the notebook");
        return 0;
    }
    if ((command == "text" || command == "lines") && argc > 3) {
        const qsizetype size = std::atoll(argv[3]);
        QByteArray bytes = bench::TextLines(size + size / 8, 3);
        if (command == "text")
            bytes.replace("\r\n", "\n");
        bytes.truncate(size);
        WriteAll(argv[2], bytes);
        return 0;
    }
    if (command == "folder" && argc > 3) {
        QFile text(QString::fromLocal8Bit(argv[3]));
        if (!text.open(QIODevice::ReadOnly))
            Fail("cannot read the text");
        const core::Folders folders{{"Notes", text.readAll().replace("\n", "\r\n")}};
        if (core::WriteNotebookFile(QString::fromLocal8Bit(argv[2]), folders, bench::kSamplePassword))
            Fail("cannot write the notebook");
        return 0;
    }
    if (command == "encipher" && argc > 3)
        return Encipher(argv[2], argv[3]);
    if (command == "atomic" && argc > 3) {
        QFile in(QString::fromLocal8Bit(argv[2]));
        if (!in.open(QIODevice::ReadOnly))
            Fail("cannot read the input");
        const QByteArray bytes = in.readAll();
        const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1;
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer timer;
            timer.start();
            if (!bench::AtomicWriteFloor(argv[3], bytes))
                Fail("cannot write the output");
            std::printf("%.3f\n", double(timer.nsecsElapsed()) / 1e6);
        }
        return 0;
    }
    Fail("usage: notebook FILE [--plain] | folder FILE TEXT | text FILE BYTES | lines FILE BYTES | encipher IN OUT | "
         "atomic IN OUT [RUNS]");
}
