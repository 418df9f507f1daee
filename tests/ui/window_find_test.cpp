// SPDX-License-Identifier: GPL-3.0-or-later
// Find, through the real main window and its Find dialog.
#include "ui/contents_edit.h"
#include "ui/find_dlg.h"
#include "ui/line_pieces.h"
#include "window_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>

using namespace zelvo;
using namespace zelvo::test;
using ui::TDravena;
using ui::TFindDlg;

namespace {

struct Selection {
    int start = 0;
    int end = 0;
    friend bool operator==(const Selection&, const Selection&) = default;
};

Selection selection(const TDravena& w) {
    const QTextCursor c = w.Contents()->textCursor();
    return {c.selectionStart(), c.selectionEnd()};
}

char* toString(const Selection& s) { return QTest::toString(QStringLiteral("%1..%2").arg(s.start).arg(s.end)); }

TFindDlg* findDialog(TDravena& w) { return w.FindForm; }

// Ctrl+F or F3 in the text area, as the user types them.
bool pressInContents(TDravena& w, QKeyCombination key) {
    if (!activate(w))
        return false;
    w.Contents()->setFocus();
    QTest::keyClick(w.Contents(), key.key(), key.keyboardModifiers());
    QCoreApplication::processEvents();
    return true;
}

// Opens the dialog with Ctrl+F and sets its text and options.
TFindDlg* openFind(TDravena& w, const QString& text, bool all = false, bool whole = false, bool matchCase = false) {
    if (!pressInContents(w, Qt::CTRL | Qt::Key_F))
        return nullptr;
    TFindDlg* d = findDialog(w);
    if (!d)
        return nullptr;
    d->TextToFind->setText(text);
    d->AllFoldersChk->setChecked(all);
    d->WholeWordsChk->setChecked(whole);
    d->CaseSensetiveChk->setChecked(matchCase);
    return d;
}

} // namespace

class WindowFindTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { closeLeftoverModals(); }

    void f3RepeatsWithTheDialogHidden();
    void findsWhatWasJustTyped();
    void f3WithEmptyTextShowsTheDialog();
    void notFoundMessage_data();
    void notFoundMessage();
    void matchInAnotherFolder_data();
    void matchInAnotherFolder();
    void firstPlacement_data();
    void firstPlacement();
    void searchAfterLastFolderDeleted();
    void matchOverTheBreaksOfALongLine();
    void dialogClosesWithTheMainWindow();
    void findAndSaveAddressTheTextAreaShown();
};

void WindowFindTest::f3RepeatsWithTheDialogHidden() {
    WindowFixture rig(WindowFixture::Screen::Large);
    rig.writeNotebook({{"Only", "abcabc"}}, "");
    QVERIFY(rig.restart());
    TDravena& w = rig.w();
    TFindDlg* d = openFind(w, QStringLiteral("abc"));
    QVERIFY(d);
    QVERIFY(d->isVisible());
    QCOMPARE(selection(w), Selection({0, 0}));
    d->FindBtn->click(); // "&Find Next"
    QCOMPARE(selection(w), Selection({0, 3}));
    d->CloseBtn->click();
    QVERIFY(!d->isVisible());

    QVERIFY(pressInContents(w, QKeyCombination(Qt::Key_F3)));
    QCOMPARE(selection(w), Selection({3, 6}));
    QVERIFY(!d->isVisible());
    QVERIFY(pressInContents(w, QKeyCombination(Qt::Key_F3))); // nothing after 4: wraps to the beginning
    QCOMPARE(selection(w), Selection({0, 3}));
    QVERIFY(!d->isVisible());
    QCOMPARE(d->TextToFind->text(), QStringLiteral("abc")); // kept while the program runs
}

void WindowFindTest::findsWhatWasJustTyped() {
    // The folder being edited is stored before the search, so the search sees the text as it is now.
    WindowFixture rig(WindowFixture::Screen::Large);
    rig.writeNotebook({{"One", "first\r\n"}, {"Two", "second\r\n"}}, "");
    QVERIFY(rig.restart());
    TDravena& w = rig.w();
    QVERIFY(activate(w));
    w.Contents()->moveCursor(QTextCursor::End);
    QTest::keyClicks(w.Contents(), QStringLiteral("zebra"));
    w.Contents()->moveCursor(QTextCursor::Start);
    TFindDlg* d = openFind(w, QStringLiteral("zebra"));
    QVERIFY(d);
    ModalAnswer none(Expected::any(), answerWithEscape()); // "not found" would be the fault; answered, so nothing hangs
    d->FindBtn->click();
    QVERIFY(noModalAppeared(none));
    QCOMPARE(w.Contents()->textCursor().selectedText(), QStringLiteral("zebra"));
    QCOMPARE(rig.storedText(0), QByteArray("first\r\nzebra"));
}

void WindowFindTest::f3WithEmptyTextShowsTheDialog() {
    WindowFixture rig(WindowFixture::Screen::Large);
    rig.writeNotebook({{"Only", "abc"}}, "");
    QVERIFY(rig.restart());
    TDravena& w = rig.w();
    QVERIFY(!w.FindForm);
    QVERIFY(pressInContents(w, QKeyCombination(Qt::Key_F3))); // before the dialog exists
    QVERIFY(w.FindForm);
    QVERIFY(w.FindForm->isVisible());
    QCOMPARE(selection(w), Selection({0, 0}));

    findDialog(w)->CloseBtn->click();
    ModalChain none;
    none.then(Expected::any(), pressButton(QMessageBox::Ok)).start();
    QVERIFY(pressInContents(w, QKeyCombination(Qt::Key_F3))); // the dialog exists, its text is empty
    QVERIFY(w.FindForm->isVisible());
    QVERIFY(!findDialog(w)->FindBtn->isEnabled());
    QCOMPARE(none.answered(), 0); // no search, so no message
}

void WindowFindTest::notFoundMessage_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("all");
    QTest::newRow("case folded, shown as typed") << "NoWhere" << false << false;
    QTest::newRow("case sensitive") << "ABC" << true << false;
    QTest::newRow("all folders") << "zzZ" << false << true;
    QTest::newRow("accented letter is not folded") << QString::fromUtf8("É") << false << true;
}

void WindowFindTest::notFoundMessage() {
    QFETCH(QString, typed);
    QFETCH(bool, matchCase);
    QFETCH(bool, all);
    WindowFixture rig(WindowFixture::Screen::Large);
    rig.writeNotebook({{"First", "abc \xc3\xa9"}, {"Second", "abc"}}, "");
    QVERIFY(rig.restart());
    TDravena& w = rig.w();
    TFindDlg* d = openFind(w, typed, all, false, matchCase);
    QVERIFY(d);
    QTextCursor c = w.Contents()->textCursor();
    c.setPosition(1);
    w.Contents()->setTextCursor(c);
    ModalChain chain;
    chain.then(kPlain, pressButton(QMessageBox::Ok)).start();
    d->FindBtn->click();
    QVERIFY(chain.finished());
    QCOMPARE(chain.texts.at(0), QStringLiteral("Search string '") + typed + QStringLiteral("' not found."));
    QCOMPARE(rig.names(), QStringList({"First", "Second"}));
    QCOMPARE(selection(w), Selection({1, 1}));
    QVERIFY(!w.Changed);
}

void WindowFindTest::matchInAnotherFolder_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<QString>("folder"); // the folder that becomes current
    QTest::addColumn<int>("start");      // the selection in the text area, in characters
    QTest::addColumn<QString>("selected");

    // "Old" holds: "line one\nčšž ünï\nfind me, find\n"
    const int third = 9 + 8; // after "line one\n" and "čšž ünï\n"
    QTest::newRow("after line breaks and accents") << "FIND ME" << false << "Old" << third << "find me";
    QTest::newRow("accented text itself")
        << QString::fromUtf8("ünï") << false << "Old" << 13 << QString::fromUtf8("ünï");
    QTest::newRow("whole word skips a part") << "one" << true << "Old" << 5 << "one";
    QTest::newRow("longest unused folder first") << "shared" << false << "Old" << third + 14 << "shared";
    QTest::newRow("before the caret: other folder first") << "start" << false << "Middle" << 0 << "start";
}

void WindowFindTest::matchInAnotherFolder() {
    QFETCH(QString, typed);
    QFETCH(bool, whole);
    QFETCH(QString, folder);
    QFETCH(int, start);
    QFETCH(QString, selected);
    WindowFixture rig(WindowFixture::Screen::Large);
    rig.writeNotebook(
        {{"Current", "start of the current text\r\n"},
         {"Middle", "start\r\nshared\r\n"},
         {"Old", "line one\r\n\xc4\x8d\xc5\xa1\xc5\xbe \xc3\xbcn\xc3\xaf\r\nfind me, find\r\nshared\r\n"}},
        "");
    QVERIFY(rig.restart());
    TDravena& w = rig.w();
    QTextCursor c = w.Contents()->textCursor();
    c.setPosition(3); // after the "start" at the beginning of the current folder
    w.Contents()->setTextCursor(c);
    TFindDlg* d = openFind(w, typed, true, whole);
    QVERIFY(d);
    d->FindBtn->click();
    QCOMPARE(rig.names().first(), folder);
    QCOMPARE(w.Folders->currentText(), folder);
    QCOMPARE(w.CurFolder, 0);
    QCOMPARE(selection(w), Selection({start, start + int(selected.size())}));
    QCOMPARE(w.Contents()->textCursor().selectedText(), selected);
    QVERIFY(!w.Changed); // a search changes nothing
}

void WindowFindTest::firstPlacement_data() {
    QTest::addColumn<int>("mainTop");
    QTest::addColumn<bool>("aboveText"); // false: bottom edge at the middle of the screen
    QTest::newRow("room above the text area") << 400 << true;
    QTest::newRow("window near the top") << 0 << false;
    QTest::newRow("window above the screen") << -200 << false;
}

void WindowFindTest::firstPlacement() {
    QFETCH(int, mainTop);
    QFETCH(bool, aboveText);
    WindowFixture rig(WindowFixture::Screen::Large);
    rig.writeNotebook({{"Only", "abc"}}, "");
    QVERIFY(rig.restart());
    TDravena& w = rig.w();
    w.move(100, mainTop);
    QVERIFY(openFind(w, QStringLiteral("abc")));
    TFindDlg* d = findDialog(w);
    // The outer size of the dialog as the window computes it before the first showing: its caption as
    // high as the screen service says.
    const QSize outer(d->width(), d->height() + rig.screen.caption);
    const int candidate = rig.screen.caption + w.Contents()->y() + w.frameGeometry().top() - outer.height();
    QCOMPARE(candidate > 0, aboveText);
    const int top = aboveText ? candidate : 1024 / 2 - outer.height();
    QCOMPARE(d->pos(), QPoint((1280 - outer.width()) / 2, top));

    // Later showings keep it where it is, also where the user put it.
    d->move(30, 40);
    d->CloseBtn->click();
    w.move(300, 500);
    w.FindMnuClick();
    QVERIFY(d->isVisible());
    QCOMPARE(d->pos(), QPoint(30, 40));
}

void WindowFindTest::searchAfterLastFolderDeleted() {
    WindowFixture rig(WindowFixture::Screen::Large);
    rig.writeNotebook({{"Only", "abc"}}, "");
    QVERIFY(rig.restart());
    TDravena& w = rig.w();
    TFindDlg* d = openFind(w, QStringLiteral("abc"));
    QVERIFY(d);
    ModalChain chain;
    chain.then(kConfirm, pressButton(QMessageBox::Yes)).then(kPlain, pressButton(QMessageBox::Ok)).start();
    w.DeleteBtnClick();
    QCOMPARE(w.store().count(), 0);
    QVERIFY(d->isVisible());
    d->FindBtn->click();
    QVERIFY(chain.finished());
    QCOMPARE(chain.texts.at(1), QStringLiteral("Search string 'abc' not found."));
    QCOMPARE(w.CurFolder, -1);
}

void WindowFindTest::matchOverTheBreaksOfALongLine() {
    // A line long enough to be held in pieces: a match over the break between two pieces is found, and
    // selected from its first letter to its last; the next search starts after it.
    QByteArray line = QByteArray("abcdefghij").repeated(1300);
    const int breakAt = ui::LinePieces::kPieceLength;
    line.replace(breakAt - 3, 6, "NEEDLE");
    line.replace(3 * breakAt - 3, 6, "NEEDLE");
    WindowFixture rig(WindowFixture::Screen::Large);
    rig.writeNotebook({{"Only", "first\r\n" + line + "\r\nlast"}}, "");
    QVERIFY(rig.restart());
    TDravena& w = rig.w();
    QVERIFY(ui::LinePieces::hasPieces(*w.Contents()->document()));
    TFindDlg* d = openFind(w, QStringLiteral("needle"));
    QVERIFY(d);
    for (const int at : {6 + breakAt - 3, 6 + 3 * breakAt - 3, 6 + breakAt - 3}) {
        d->FindBtn->click();
        const QTextCursor found = w.Contents()->textCursor();
        QCOMPARE(Selection({w.Contents()->textOffset(found.selectionStart()),
                            w.Contents()->textOffset(found.selectionEnd())}),
                 Selection({at, at + 6}));
        QCOMPARE(ui::LinePieces::selectedText(found), QStringLiteral("NEEDLE"));
    }
}

void WindowFindTest::dialogClosesWithTheMainWindow() {
    WindowFixture rig(WindowFixture::Screen::Large);
    rig.writeNotebook({{"Only", "abc"}}, "");
    QVERIFY(rig.restart());
    TDravena& w = rig.w();
    TFindDlg* d = openFind(w, QStringLiteral("b"), true, false, true);
    QVERIFY(d && d->isVisible());
    w.close(); // hides to the tray
    QVERIFY(!w.isVisible());
    QVERIFY(!d->isVisible());

    w.PostWakeUp();
    QCoreApplication::processEvents();
    w.FindMnuClick();
    QVERIFY(d->isVisible());
    // Its text and options stay.
    QCOMPARE(d->TextToFind->text(), QStringLiteral("b"));
    QVERIFY(d->AllFoldersChk->isChecked() && d->CaseSensetiveChk->isChecked() && !d->WholeWordsChk->isChecked());
    w.GoLittle(); // a layout switch hides the window for a moment
    QVERIFY(!d->isVisible());
    QCoreApplication::processEvents();
    QVERIFY(w.isVisible());
}

// Each folder shown last has a text area of its own (kept hidden while another is shown): Find searches
// what the shown one holds and selects in the one that shows the match, and Save stores the shown one.
void WindowFindTest::findAndSaveAddressTheTextAreaShown() {
    WindowFixture rig(WindowFixture::Screen::Large);
    rig.writeNotebook({{"One", "alpha\r\n"}, {"Two", "beta gamma\r\n"}, {"Three", "delta\r\n"}}, "");
    QVERIFY(rig.restart());
    TDravena& w = rig.w();
    QVERIFY(activate(w));
    ui::ContentsEdit* one = w.Contents();
    w.Folders->setFocus();
    QTest::keyClick(w.Folders, Qt::Key_Down); // "Two"; "One" kept
    ui::ContentsEdit* two = w.Contents();
    QVERIFY(two != one);
    QTest::keyClicks(two, QStringLiteral("new "));

    TFindDlg* d = openFind(w, QStringLiteral("alpha"), true);
    QVERIFY(d);
    d->FindBtn->click();
    QCOMPARE(rig.names(), QStringList({"One", "Two", "Three"}));
    QCOMPARE(w.Contents(), one);
    QVERIFY(one->isVisible() && !two->isVisible());
    QCOMPARE(selection(w), Selection({0, 5}));
    QCOMPARE(rig.storedText(1), QByteArray("new beta gamma\r\n"));

    d->TextToFind->setText(QStringLiteral("gamma"));
    d->FindBtn->click();
    QCOMPARE(w.Contents(), two);
    QCOMPARE(selection(w), Selection({9, 14}));
    d->CloseBtn->click();

    rig.type(QStringLiteral("!"));
    rig.key(Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!w.Changed);
    const core::Folders saved = core::UnlockNotebook(rig.readData(), {}).value_or(core::DecodedNotebook{}).folders;
    QCOMPARE(int(saved.size()), 3);
    QCOMPARE(saved[0].text, QByteArray("new beta !\r\n"));
    QCOMPARE(saved[1].text, QByteArray("alpha\r\n"));
}

QTEST_MAIN(WindowFindTest)
#include "window_find_test.moc"
