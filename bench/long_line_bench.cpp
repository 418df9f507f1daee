// SPDX-License-Identifier: GPL-3.0-or-later
// A folder of one very long line, offscreen, in the text area (which holds such a line in pieces) and
// in a bare QPlainTextEdit of the same size and font holding it in one block, wrapped as the text area
// wrapped it before (anywhere in a run without spaces, at words otherwise). Prints one line a figure:
//   RESULT <name> zelvo_ms=<median> base_ms=<median> ratio=<zelvo/base>
// and, for a layout of our own under Qt's text area, the least it would redo after every edit: Qt's
// text area paints and moves the caret with the block's own QTextLayout, which itemizes the block's
// whole text again before its first line after an edit.
#include "bench_window.h"
#include "core/text_encoding.h"
#include "ui/contents_edit.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextLayout>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace zelvo;

// The text area's size and font in the window.
void likeTheWindow(QPlainTextEdit& edit) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(18);
    edit.setFont(font);
    edit.resize(525, 331);
    edit.show();
}

QByteArray Line(qsizetype bytes, bool spaces) {
    const QByteArray pattern = spaces ? QByteArray("word abc ") : QByteArray("x");
    QByteArray line = pattern.repeated(bytes / pattern.size() + 1);
    line.truncate(bytes);
    return line;
}

void Settle() { QApplication::processEvents(); }

double Keystroke(QPlainTextEdit& edit) {
    return bench::TimeMs([&] {
        QTest::keyClick(&edit, Qt::Key_Q);
        Settle();
    });
}

void Print(const char* name, double zelvo, double base) {
    std::printf("RESULT %s zelvo_ms=%.3f base_ms=%.3f ratio=%.3f\n", name, zelvo, base, zelvo / base);
    std::fflush(stdout);
}

void Measure(qsizetype mib, bool spaces, int runs) {
    const QByteArray stored = Line(mib << 20, spaces);
    const QString text = core::StoredToDisplay(stored);
    const QByteArray kind = QByteArray::number(mib) + "MiB_" + (spaces ? "spaces" : "nospaces");

    std::vector<double> open, start, middle;
    for (int run = 0; run < runs; ++run) {
        ui::SecretCopies secretCopies;
        ui::ContentsEdit contents(secretCopies, nullptr);
        likeTheWindow(contents);
        open.push_back(bench::TimeMs([&] {
            contents.showStored(stored);
            Settle();
        }));
        start.push_back(Keystroke(contents));
        const int half = int(text.size() / 2);
        contents.selectOffsets(half, half);
        contents.ensureCursorVisible();
        Settle();
        middle.push_back(Keystroke(contents));
    }

    // One block: seconds for every figure at 10 MiB, so fewer runs.
    std::vector<double> baseOpen, baseStart;
    const int baseRuns = mib >= 10 ? 1 : runs;
    for (int run = 0; run < baseRuns; ++run) {
        QPlainTextEdit bare;
        likeTheWindow(bare);
        bare.setWordWrapMode(spaces ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::WrapAnywhere);
        baseOpen.push_back(bench::TimeMs([&] {
            bare.setPlainText(text);
            Settle();
        }));
        for (int key = 0; key < 3; ++key)
            baseStart.push_back(Keystroke(bare));
    }
    Print(("open_" + kind).constData(), bench::Median(open), bench::Median(baseOpen));
    Print(("key_start_" + kind).constData(), bench::Median(start), bench::Median(baseStart));
    Print(("key_middle_" + kind).constData(), bench::Median(middle), bench::Median(baseStart));

    // The floor of a layout of our own: the block's QTextLayout to its first line.
    std::vector<double> itemize;
    for (int run = 0; run < runs; ++run) {
        QTextLayout layout(text, QFontDatabase::systemFont(QFontDatabase::FixedFont));
        itemize.push_back(bench::TimeMs([&] {
            layout.beginLayout();
            layout.createLine().setLineWidth(500);
            layout.endLayout();
        }));
    }
    Print(("own_layout_floor_" + kind).constData(), bench::Median(itemize), bench::Median(baseStart));
}

// The pieces' length: a bare QPlainTextEdit with the line split into lines of `piece` characters, the
// text area's way of holding a long line without the marks of its breaks.
void MeasurePieceLength(int piece, int runs) {
    const QString line = core::StoredToDisplay(Line(qsizetype(10) << 20, false));
    QString split;
    split.reserve(line.size() + line.size() / piece + 1);
    for (qsizetype at = 0; at < line.size(); at += piece) {
        if (at > 0)
            split += u'\n';
        split += QStringView(line).mid(at, piece);
    }
    std::vector<double> open, key;
    for (int run = 0; run < runs; ++run) {
        QPlainTextEdit bare;
        likeTheWindow(bare);
        bare.setWordWrapMode(QTextOption::WrapAnywhere);
        open.push_back(bench::TimeMs([&] {
            bare.setPlainText(split);
            Settle();
        }));
        key.push_back(Keystroke(bare));
    }
    const QByteArray name = "piece_" + QByteArray::number(piece) + "_10MiB_nospaces";
    Print(("open_" + name).constData(), bench::Median(open), bench::Median(key));
    Print(("key_" + name).constData(), bench::Median(key), bench::Median(open));
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    for (const qsizetype mib : {1, 10}) {
        for (const bool spaces : {true, false})
            Measure(mib, spaces, runs);
    }
    for (const int piece : {1024, 4096, 16384})
        MeasurePieceLength(piece, runs);
    return 0;
}
