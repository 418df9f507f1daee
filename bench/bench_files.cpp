// Writes the sample files of the benchmarks, and enciphers a file of text lines as one whole process
// (the counterpart of `openssl enc` in the key stream comparison).
//
//   zelvo_bench_files notebook FILE [--plain]   the 10 MiB notebook of 1,000 folders (with its password)
//   zelvo_bench_files text FILE BYTES           BYTES of text lines with LF line ends, for the editors
//   zelvo_bench_files lines FILE BYTES          BYTES of text lines with CR LF line ends
//   zelvo_bench_files encipher IN OUT           every line of IN enciphered, written to OUT
#include "bench_data.h"
#include "core/key_stream.h"
#include "core/notebook_file.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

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

// Read, encipher, write: the same work as `openssl enc -in IN -out OUT`, with the notebook's cipher.
int Encipher(const char* in, const char* out) {
    const int fd = ::open(in, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        Fail("cannot open the input");
    QByteArray bytes;
    char chunk[1 << 16];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
        bytes.append(chunk, n);
    ::close(fd);
    core::KeyStream stream;
    stream.ComputeRandSeed(bench::kSamplePassword);
    char* const base = bytes.data();
    core::LineReader reader(bytes);
    while (!reader.atEnd()) {
        const QByteArrayView line = reader.readLineView();
        stream.Crypt(base + (line.data() - base), line.size(), true);
    }
    const int target = ::open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (target < 0 || ::write(target, bytes.constData(), size_t(bytes.size())) != bytes.size())
        Fail("cannot write the output");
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
    if (command == "encipher" && argc > 3)
        return Encipher(argv[2], argv[3]);
    Fail("usage: notebook FILE [--plain] | text FILE BYTES | lines FILE BYTES | encipher IN OUT");
}
