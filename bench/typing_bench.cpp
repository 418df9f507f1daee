// SPDX-License-Identifier: GPL-3.0-or-later
// Typing and switching folders in the real main window (offscreen), against the same actions in a bare
// QPlainTextEdit in the same process with the same text, font and size. Prints one line a figure:
//   RESULT <name> zelvo_ms=<median> bare_ms=<median> ratio=<zelvo/bare>
#include "bench_data.h"
#include "bench_window.h"
#include "core/text_encoding.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace zelvo;

constexpr int kRuns = 7;
constexpr int kKeystrokes = 1000;
constexpr int kSwitches = 10;

// Each key as a user types it: pressed, released, and the event loop run (layout and painting).
void TypeInto(QWidget* target, const QString& text) {
    for (const QChar c : text) {
        QTest::keyClick(target, c.toLatin1());
        QApplication::processEvents();
    }
}

QString Keystrokes() {
    const QString words = QStringLiteral("typing a few words into a long page ");
    QString text;
    while (text.size() < kKeystrokes)
        text += words;
    return text.left(kKeystrokes);
}

// The window over a notebook of two folders of `bytes` bytes each, and the bare text area beside it.
struct Pair {
    std::unique_ptr<bench::Window> fixture;
    QWidget bareWindow;
    QPlainTextEdit* bare = nullptr;
    QString texts[2];

    explicit Pair(qsizetype bytes) {
        const core::Folders folders{{"First", bench::TextLines(bytes, 11)}, {"Second", bench::TextLines(bytes, 12)}};
        for (int i = 0; i < 2; ++i)
            texts[i] = core::StoredToDisplay(folders[std::size_t(i)].text);
        fixture = std::make_unique<bench::Window>(folders);
        ui::ContentsEdit* contents = fixture->contents();
        bare = new QPlainTextEdit(&bareWindow);
        bare->setFont(contents->font());
        bare->setGeometry(contents->geometry());
        bareWindow.resize(fixture->w().size());
        bare->setPlainText(texts[0]);
        bareWindow.show();
        QApplication::processEvents();
    }

    void focusZelvo() {
        fixture->activate();
        fixture->contents()->setFocus();
        QApplication::processEvents();
    }
    void focusBare() {
        bareWindow.activateWindow();
        QApplication::setActiveWindow(&bareWindow);
        bare->setFocus();
        QApplication::processEvents();
    }

    double typeZelvo() {
        focusZelvo();
        return bench::TimeMs([&] { TypeInto(fixture->contents(), Keystrokes()); });
    }
    double typeBare() {
        focusBare();
        return bench::TimeMs([&] { TypeInto(bare, Keystrokes()); });
    }
    // The user picks the other folder in the list (it is second: the one shown is moved to the top).
    double switchZelvo() {
        fixture->activate();
        return bench::TimeMs([&] {
            for (int i = 0; i < kSwitches; ++i) {
                QTest::keyClick(fixture->folders(), Qt::Key_Down);
                QApplication::processEvents();
            }
        });
    }
    // The same in a bare text area: keep the text shown, show the other one.
    double switchBare() {
        focusBare();
        int shown = 0;
        return bench::TimeMs([&] {
            for (int i = 0; i < kSwitches; ++i) {
                texts[shown] = bare->toPlainText();
                shown = 1 - shown;
                bare->setPlainText(texts[shown]);
                QApplication::processEvents();
            }
        });
    }
};

void Report(const char* name, std::vector<double> zelvo, std::vector<double> bare) {
    const double z = bench::Median(std::move(zelvo)), b = bench::Median(std::move(bare));
    std::printf("RESULT %s zelvo_ms=%.2f bare_ms=%.2f ratio=%.3f\n", name, z, b, z / b);
    std::fflush(stdout);
}

void Measure(qsizetype bytes, const char* typingName, const char* switchName) {
    Pair pair(bytes);
    std::vector<double> typeZ, typeB, switchZ, switchB;
    for (int run = 0; run < kRuns; ++run) {
        typeZ.push_back(pair.typeZelvo());
        typeB.push_back(pair.typeBare());
        if (switchName) {
            switchZ.push_back(pair.switchZelvo());
            switchB.push_back(pair.switchBare());
        }
    }
    Report(typingName, typeZ, typeB);
    if (switchName)
        Report(switchName, switchZ, switchB);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Measure(5 << 20, "typing_5MiB", "switching_5MiB");
    // The same typing in a small folder: a keystroke must cost the same whatever the folder's size.
    Measure(5 << 10, "typing_5KiB", nullptr);
    return 0;
}
