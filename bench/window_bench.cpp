// SPDX-License-Identifier: GPL-3.0-or-later
// What the user waits for in the real main window (offscreen), each against its baseline measured in
// the same process, alternately: going back to a big folder against going back to a small one and
// against two bare text areas holding the same texts swapped by hide and show, leaving an unedited big
// folder, Save against dd conv=fsync of the same bytes, Save after an edit (a key typed, then Ctrl+S, until
// the file is replaced) against a plain atomic write and dd conv=fsync of the same bytes, Find Next with no
// match against the engine's search over the same bytes, and opening the folder list with many folders
// against few.
// Prints one line a figure:
//   RESULT <name> zelvo_ms=<median> base_ms=<median> ratio=<zelvo/base>
// Usage: zelvo_window_bench [RUNS] [FIGURE...]   (no figure: all)
#include "bench_data.h"
#include "bench_window.h"
#include "core/folder_store.h"
#include "core/text_encoding.h"
#include "core/text_search.h"
#include "ui/find_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace zelvo;

int gRuns = 7;

void Report(const QString& name, const std::vector<double>& zelvo, const std::vector<double>& base) {
    const double z = bench::Median(zelvo), b = bench::Median(base);
    std::printf("RESULT %s zelvo_ms=%.3f base_ms=%.3f ratio=%.3f\n", qPrintable(name), z, b, z / b);
    std::fflush(stdout);
}

QString MiB(qsizetype bytes) { return QString::number(bytes >> 20) + QStringLiteral("MiB"); }

// A window over a notebook of the given folders, started and active.
std::unique_ptr<bench::Window> Window(const core::Folders& folders) { return std::make_unique<bench::Window>(folders); }

// The user picks the second folder of the list (the one shown before) and the event loop runs.
void PickSecond(bench::Window& f) {
    QTest::keyClick(f.folders(), Qt::Key_Down);
    QApplication::processEvents();
}

// What a text editor that keeps every page it opened does to go back to one: two bare text areas in one
// window, in the same place with the window's font, one shown; going back hides one and shows the other.
class BareSwap {
public:
    BareSwap(const bench::Window& like, const core::Folders& folders) {
        m_window.resize(like.w().size());
        for (const core::Folder& folder : folders) {
            auto* area = new QPlainTextEdit(&m_window);
            area->setFont(like.contents()->font());
            area->setGeometry(like.contents()->geometry());
            area->setPlainText(core::StoredToDisplay(folder.text));
            area->setVisible(m_areas.empty());
            m_areas.push_back(area);
        }
        m_window.show();
        activate();
    }
    void activate() {
        m_window.activateWindow();
        QApplication::setActiveWindow(&m_window);
        m_areas[m_shown]->setFocus();
        QApplication::processEvents();
    }
    // Hides the one shown, shows the other and gives it the focus; the event loop runs.
    void swap() {
        QPlainTextEdit* from = m_areas[m_shown];
        m_shown = 1 - m_shown;
        m_areas[m_shown]->show();
        m_areas[m_shown]->setFocus();
        from->hide();
        QApplication::processEvents();
    }

private:
    QWidget m_window;
    std::vector<QPlainTextEdit*> m_areas; // children of m_window
    int m_shown = 0;
};

// Going back to a folder of `bytes` shown a moment ago, against going back to a 5 KiB one and against two
// bare text areas of the same texts swapped by hide and show; and leaving that folder unedited for a
// small one, against leaving a 5 KiB folder.
void Switching(qsizetype bytes) {
    const core::Folders bigFolders{{"Big", bench::TextLines(bytes, 1)}, {"Small", bench::TextLines(5 << 10, 2)}};
    const auto big = Window(bigFolders);
    const auto small = Window({{"Small", bench::TextLines(5 << 10, 3)}, {"Other", bench::TextLines(5 << 10, 4)}});
    BareSwap bare(*big, bigFolders);
    std::vector<double> backBig, backSmall, awayBig, awaySmall, bareBack;
    for (int run = 0; run < gRuns; ++run) {
        big->activate();
        awayBig.push_back(bench::TimeMs([&] { PickSecond(*big); })); // Big → Small
        backBig.push_back(bench::TimeMs([&] { PickSecond(*big); })); // Small → Big
        small->activate();
        awaySmall.push_back(bench::TimeMs([&] { PickSecond(*small); }));
        backSmall.push_back(bench::TimeMs([&] { PickSecond(*small); }));
        bare.activate();
        bare.swap(); // Big → Small
        bareBack.push_back(bench::TimeMs([&] { bare.swap(); }));
    }
    Report(QStringLiteral("switch_back_") + MiB(bytes), backBig, backSmall);
    Report(QStringLiteral("switch_away_") + MiB(bytes), awayBig, awaySmall);
    Report(QStringLiteral("switch_back_vs_swap_") + MiB(bytes), backBig, bareBack);
}

// Save with an unedited folder of `bytes`, against dd conv=fsync copying the file Save writes.
void Save(qsizetype bytes) {
    const auto f = Window({{"Big", bench::TextLines(bytes, 5)}});
    const QString copy = f->path(QStringLiteral("copy.zlv"));
    std::vector<double> save, dd;
    for (int run = 0; run < gRuns; ++run) {
        save.push_back(bench::TimeMs([&] {
            if (!f->w().SaveBtnClick())
                qFatal("the save failed");
        }));
        // dd replaces the copy of the run before, as Save replaces the file: both free the old file's blocks.
        dd.push_back(bench::TimeMs([&] {
            QProcess::execute(QStringLiteral("dd"),
                              {QStringLiteral("if=") + f->dataPath(), QStringLiteral("of=") + copy,
                               QStringLiteral("bs=4M"), QStringLiteral("conv=fsync"), QStringLiteral("status=none")});
        }));
    }
    Report(QStringLiteral("save_") + MiB(bytes), save, dd);
}

// The inode of the file at `path` (0: none): a save replaces the file, so a new one means it is replaced.
ino_t InodeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Save after an edit of a folder of `bytes`: one key typed into the text area, then Ctrl+S, until the file
// is replaced (the save runs in the background: its new file's inode is watched while the event loop runs);
// against a plain atomic write and dd conv=fsync of the same bytes, in the same run. Also how long of that
// the window's thread was taken (the key's handling: the text out of the document, the folder list) against
// the whole save.
void SaveEdited(qsizetype bytes) {
    const auto f = Window({{"Big", bench::TextLines(bytes, 7)}});
    const QString copy = f->path(QStringLiteral("copy.zlv"));
    f->contents()->setFocus();
    std::vector<double> save, window, atomic, dd;
    for (int run = 0; run < gRuns; ++run) {
        f->activate();
        QTest::keyClick(f->contents(), Qt::Key_X);
        const ino_t before = InodeOf(f->dataPath());
        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(f->contents(), Qt::Key_S, Qt::ControlModifier);
        window.push_back(double(clock.nsecsElapsed()) / 1e6);
        while (InodeOf(f->dataPath()) == before) {
            QApplication::processEvents();
            ::usleep(100);
        }
        save.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (!f->w().waitForSave() || f->w().Changed)
            qFatal("the save failed");
        QFile written(f->dataPath());
        if (!written.open(QIODevice::ReadOnly))
            qFatal("the saved file cannot be read");
        const QByteArray image = written.readAll();
        atomic.push_back(bench::TimeMs([&] {
            if (!bench::AtomicWriteFloor(QFile::encodeName(copy), image))
                qFatal("the atomic write failed");
        }));
        dd.push_back(bench::TimeMs([&] {
            QProcess::execute(QStringLiteral("dd"),
                              {QStringLiteral("if=") + f->dataPath(), QStringLiteral("of=") + copy,
                               QStringLiteral("bs=4M"), QStringLiteral("conv=fsync"), QStringLiteral("status=none")});
        }));
    }
    Report(QStringLiteral("save_edited_") + MiB(bytes), save, atomic);
    Report(QStringLiteral("save_edited_") + MiB(bytes) + QStringLiteral("_vs_dd"), save, dd);
    Report(QStringLiteral("save_edited_") + MiB(bytes) + QStringLiteral("_window_thread"), window, save);
}

// Closes the message box the moment it is shown, noting when that was.
class BoxWatch : public QObject {
public:
    QElapsedTimer clock;
    double shownMs = -1;
    BoxWatch() { qApp->installEventFilter(this); }
    ~BoxWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                shownMs = double(clock.nsecsElapsed()) / 1e6;
                QMetaObject::invokeMethod(
                    box, [box] { box->done(QMessageBox::Ok); }, Qt::QueuedConnection);
            }
        }
        return false;
    }
};

// Find Next for a word that does not occur, in a current folder of `bytes`, until "not found" shows;
// against the engine's search over the same bytes with the same options.
void FindNext(qsizetype bytes) {
    const auto f = Window({{"Big", bench::TextLines(bytes, 6)}});
    f->w().FindBtnClick();
    auto* dialog = static_cast<ui::TFindDlg*>(f->w().FindForm.data());
    const QString word = QStringLiteral("Quetzalcoatl");
    dialog->TextToFind->setText(word);
    std::vector<double> window, engine;
    for (int run = 0; run < gRuns; ++run) {
        BoxWatch watch;
        watch.clock.start();
        f->w().FindNextText();
        window.push_back(watch.shownMs);
        const std::vector<QByteArrayView> texts{QByteArrayView(*f->w().store().text(0))};
        const core::SearchOptions options{dialog->AllFoldersChk->isChecked(), dialog->WholeWordsChk->isChecked(),
                                          dialog->CaseSensetiveChk->isChecked()};
        engine.push_back(bench::TimeMs([&] {
            if (core::FindNextText(texts, 0, 0, word.toUtf8(), options))
                qFatal("the word occurs");
        }));
    }
    dialog->close();
    Report(QStringLiteral("find_next_") + MiB(bytes), window, engine);
}

// Opening the folder list with `count` folders, against opening it with 100.
void FolderList(int count) {
    const auto many = Window(bench::SampleNotebook(count, qsizetype(count) * 64));
    const auto few = Window(bench::SampleNotebook(100, 100 * 64));
    const auto open = [](bench::Window& f) {
        f.activate();
        return bench::TimeMs([&] {
            f.folders()->showPopup();
            QApplication::processEvents();
        });
    };
    std::vector<double> manyMs, fewMs;
    for (int run = 0; run < gRuns; ++run) {
        manyMs.push_back(open(*many));
        many->folders()->hidePopup();
        fewMs.push_back(open(*few));
        few->folders()->hidePopup();
        QApplication::processEvents();
    }
    Report(QStringLiteral("folder_list_") + QString::number(count), manyMs, fewMs);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QStringList figures = app.arguments().mid(1);
    if (!figures.isEmpty() && figures.first().toInt() > 0)
        gRuns = figures.takeFirst().toInt();
    const auto wanted = [&](const char* name) { return figures.isEmpty() || figures.contains(QLatin1String(name)); };
    for (const qsizetype mib : {1, 10, 100}) {
        if (wanted("switch"))
            Switching(mib << 20);
        if (wanted("save"))
            Save(mib << 20);
        if (wanted("save_edited"))
            SaveEdited(mib << 20);
        if (wanted("find"))
            FindNext(mib << 20);
    }
    for (const int count : {10000, 100000}) {
        if (wanted("folders"))
            FolderList(count);
    }
    return 0;
}
