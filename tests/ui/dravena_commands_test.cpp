// SPDX-License-Identifier: GPL-3.0-or-later
// The folder commands (add, rename, delete, Ctrl+Tab) and the text commands of the main window, through
// the real window, its dialogs and its keys.
#include "core/text_encoding.h"
#include "ui/line_pieces.h"
#include "window_fixture.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTextBlock>

#include <algorithm>

using namespace zelvo;
using namespace zelvo::test;

namespace {

// Types `name` into the folder-name dialog and confirms it with OK.
std::function<void(QWidget*)> enterName(const QString& name, QString* title = nullptr, QString* shown = nullptr) {
    return [=](QWidget* modal) {
        auto* edit = modal->findChild<QLineEdit*>(QStringLiteral("FolderName"));
        if (title)
            *title = modal->windowTitle();
        if (shown)
            *shown = edit->text();
        edit->selectAll();
        if (name.isEmpty())
            QTest::keyClick(edit, Qt::Key_End);
        else
            QTest::keyClicks(edit, name);
        modal->findChild<QPushButton*>(QStringLiteral("OKBtn"))->click();
    };
}

} // namespace

class DravenaCommandsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;

    WindowFixture& started(const core::Folders& folders = kThree) {
        f = WindowFixture::started(folders);
        return *f;
    }
    QString shown() const { return f->contents()->toPlainText(); }
    static QString clipboard() { return QApplication::clipboard()->text(); }
    static void setClipboard(const QString& text) { QApplication::clipboard()->setText(text); }

    // The rows of a test that runs in the full window and in the compact one.
    static void bothLayouts() {
        QTest::addColumn<bool>("compact");
        QTest::newRow("full window") << false;
        QTest::newRow("compact window") << true;
    }

    void addFolder(const QString& name) {
        ModalAnswer answer(kFolderNameDialog, enterName(name));
        f->key(Qt::Key_A, Qt::AltModifier);
        QVERIFY(answer.answered());
    }

private Q_SLOTS:
    void cleanup() {
        closeLeftoverModals();
        f.reset();
    }

    // ---- Add ----

    void addToAnEmptyNotebook() {
        started({});
        QVERIFY(!f->contents()->isEnabled());
        QString title;
        ModalAnswer answer(kFolderNameDialog, enterName(QStringLiteral("Ideas"), &title));
        QTest::mouseClick(f->child<QPushButton>("AddBtn"), Qt::LeftButton);
        QVERIFY(answer.answered());
        QCOMPARE(title, QStringLiteral("Add new folder"));
        QCOMPARE(f->names(), QStringList{"Ideas"});
        QCOMPARE(f->w().CurFolder, 0);
        QCOMPARE(f->folders()->currentText(), QStringLiteral("Ideas"));
        QVERIFY(f->w().Changed);
        for (const char* name : {"Folders", "Contents", "NameEditBtn", "DeleteBtn", "FindBtn"})
            QVERIFY2(f->child(name)->isEnabled(), name);
        QVERIFY(shown().isEmpty());
        QCOMPARE(f->focused(), f->contents());
        f->type(QStringLiteral("a"));
        f->key(Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(f->readData(), QByteArray("[Ideas]\r\n a\r\n\r\n"));
    }

    void addStoresTheTextTypedSoFar() {
        started();
        f->type(QStringLiteral("typed "));
        addFolder(QStringLiteral("Four"));
        QCOMPARE(f->names(), (QStringList{"Four", "One", "Two", "Three"}));
        QCOMPARE(f->storedText(1), QByteArray("typed first\r\n"));
        QVERIFY(shown().isEmpty());
    }

    void cancelledAddChangesNothing() {
        started();
        ModalAnswer answer(kFolderNameDialog, answerWithEscape());
        f->key(Qt::Key_A, Qt::AltModifier);
        QVERIFY(answer.answered());
        QCOMPARE(f->names(), (QStringList{"One", "Two", "Three"}));
        QVERIFY(!f->w().Changed);
    }

    void duplicateNamesAreAccepted() {
        started();
        addFolder(QStringLiteral("Two"));
        QCOMPARE(f->names(), (QStringList{"Two", "One", "Two", "Three"}));
        ModalAnswer rename(kFolderNameDialog, enterName(QStringLiteral("Three")));
        f->key(Qt::Key_N, Qt::AltModifier);
        QVERIFY(rename.answered());
        QCOMPARE(f->names(), (QStringList{"Three", "One", "Two", "Three"}));
    }

    void okIsEnabledOnlyWithAName() {
        started();
        QStringList steps;
        ModalAnswer answer(kFolderNameDialog, [&](QWidget* modal) {
            auto* edit = modal->findChild<QLineEdit*>(QStringLiteral("FolderName"));
            auto* ok = modal->findChild<QPushButton*>(QStringLiteral("OKBtn"));
            steps << QStringLiteral("start %1").arg(ok->isEnabled());
            QTest::keyClick(edit, Qt::Key_Return); // Enter while OK is disabled: nothing
            steps << QStringLiteral("after Enter %1").arg(modal->isVisible());
            QTest::keyClick(edit, Qt::Key_X);
            steps << QStringLiteral("typed %1").arg(ok->isEnabled());
            QTest::keyClick(edit, Qt::Key_Backspace);
            steps << QStringLiteral("erased %1").arg(ok->isEnabled());
            QTest::keyClicks(edit, QStringLiteral("[ ]"));
            QTest::keyClick(edit, Qt::Key_Return);
        });
        f->key(Qt::Key_A, Qt::AltModifier);
        QVERIFY(answer.answered());
        QCOMPARE(steps, (QStringList{"start 0", "after Enter 1", "typed 1", "erased 0"}));
        QCOMPARE(f->names().first(), QStringLiteral("[ ]"));
    }

    // ---- Rename ----

    void renameWithoutAChangeStillSetsChanged() {
        started();
        QString title, offered;
        ModalAnswer answer(kFolderNameDialog, enterName(QString(), &title, &offered));
        QTest::mouseClick(f->child<QPushButton>("NameEditBtn"), Qt::LeftButton);
        QVERIFY(answer.answered());
        QCOMPARE(title, QStringLiteral("Edit current folder name"));
        QCOMPARE(offered, QStringLiteral("One"));
        QCOMPARE(f->names(), (QStringList{"One", "Two", "Three"}));
        QVERIFY(f->w().Changed);
        QCOMPARE(f->folders()->currentIndex(), 0);
    }

    void renameKeepsThePlaceAndTheText() {
        started();
        f->type(QStringLiteral("new "));
        ModalAnswer answer(kFolderNameDialog, enterName(QStringLiteral("Uno")));
        f->key(Qt::Key_N, Qt::AltModifier);
        QVERIFY(answer.answered());
        QCOMPARE(f->names(), (QStringList{"Uno", "Two", "Three"}));
        QCOMPARE(f->folders()->currentText(), QStringLiteral("Uno"));
        QCOMPARE(shown(), QStringLiteral("new first\n"));
    }

    void cancelledRenameChangesNothing() {
        started();
        ModalAnswer answer(kFolderNameDialog, answerWithEscape());
        f->key(Qt::Key_N, Qt::AltModifier);
        QVERIFY(answer.answered());
        QCOMPARE(f->names(), (QStringList{"One", "Two", "Three"}));
        QVERIFY(!f->w().Changed);
    }

    void renameAndDeleteOnAnEmptyNotebookDoNothing_data() {
        QTest::addColumn<QString>("how");
        for (const char* how :
             {"Alt+N", "Alt+D", "EditFolderMnu", "DeleteFolderMnu", "RenameFolderHiddenMnu", "DeleteFolderHiddenMnu"})
            QTest::newRow(how) << QString::fromLatin1(how);
    }
    void renameAndDeleteOnAnEmptyNotebookDoNothing() {
        QFETCH(QString, how);
        started({});
        ModalAnswer none(Expected::any(), answerWithEscape()); // answers one that should not come, so nothing hangs
        if (how == "Alt+N")
            f->key(Qt::Key_N, Qt::AltModifier);
        else if (how == "Alt+D")
            f->key(Qt::Key_D, Qt::AltModifier);
        else
            f->action(how.toLatin1().constData())->trigger();
        QVERIFY(noModalAppeared(none));
        QVERIFY(f->w().store().isEmpty());
        QCOMPARE(f->w().CurFolder, -1);
        QVERIFY(!f->w().Changed);
    }

    // ---- Delete ----

    void deleteShowsTheFolderUsedBefore() {
        started();
        f->key(Qt::Key_Tab, Qt::ControlModifier); // Three, One, Two
        f->type(QStringLiteral("doomed "));
        ModalAnswer confirm(kConfirm, pressButton(QMessageBox::Yes));
        f->key(Qt::Key_D, Qt::AltModifier);
        QVERIFY(confirm.answered());
        QCOMPARE(confirm.title(), QStringLiteral("Confirm"));
        QCOMPARE(confirm.text(), QStringLiteral("Do you want to delete current folder with all its information?"));
        QCOMPARE(f->names(), (QStringList{"One", "Two"}));
        QCOMPARE(shown(), QStringLiteral("first\n"));
        QCOMPARE(f->w().CurFolder, 0);
        QVERIFY(f->w().Changed);
        f->key(Qt::Key_S, Qt::ControlModifier);
        QVERIFY(!f->readData().contains("doomed"));
        QCOMPARE(f->readData(), core::EncodeNotebook(makeFolders({{"One", "first\r\n"}, {"Two", "second\r\n"}}), {}));
    }

    void deleteOfTheLastFolder() {
        started(makeFolders({{"Only", "text\r\n"}}));
        ModalAnswer confirm(kConfirm, pressButton(QMessageBox::Yes));
        QTest::mouseClick(f->child<QPushButton>("DeleteBtn"), Qt::LeftButton);
        QVERIFY(confirm.answered());
        QVERIFY(f->w().store().isEmpty());
        QCOMPARE(f->w().CurFolder, -1);
        QVERIFY(f->w().Changed);
        QVERIFY(shown().isEmpty());
        QVERIFY(f->folders()->currentText().isEmpty());
        for (const char* name : {"Folders", "Contents", "NameEditBtn", "DeleteBtn", "FindBtn"})
            QVERIFY2(!f->child(name)->isEnabled(), name);
        for (const char* name : {"AddBtn", "SaveBtn", "PasswordBtn", "AboutBtn", "QuitBtn"})
            QVERIFY2(f->child(name)->isEnabled(), name);
        f->key(Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(f->readData(), QByteArray("\r\n"));
    }

    void deleteAnsweredOtherwiseDeletesNothing_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("No") << "no";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("close box") << "close";
    }
    void deleteAnsweredOtherwiseDeletesNothing() {
        QFETCH(QString, answer);
        started();
        ModalAnswer confirm(kConfirm, [&](QWidget* modal) {
            if (answer == "no")
                pressButton(QMessageBox::No)(modal);
            else if (answer == "escape")
                QTest::keyClick(modal, Qt::Key_Escape);
            else
                modal->close();
        });
        f->key(Qt::Key_D, Qt::AltModifier);
        QVERIFY(confirm.answered());
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(f->names(), (QStringList{"One", "Two", "Three"}));
        QVERIFY(!f->w().Changed);
        QCOMPARE(shown(), QStringLiteral("first\n"));
    }

    // ---- Ctrl+Tab and the window's keys ----

    void ctrlTabRotates_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<QString>("focus");
        QTest::newRow("Ctrl+Tab in Contents") << int(Qt::Key_Tab) << int(Qt::ControlModifier) << "Contents";
        QTest::newRow("Ctrl+Tab in Folders") << int(Qt::Key_Tab) << int(Qt::ControlModifier) << "Folders";
        QTest::newRow("Ctrl+Shift+Tab") << int(Qt::Key_Backtab) << int(Qt::ControlModifier | Qt::ShiftModifier)
                                        << "Contents";
    }
    void ctrlTabRotates() {
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(QString, focus);
        started();
        f->child(focus.toLatin1().constData())->setFocus();
        const QList<QStringList> orders{{"Three", "One", "Two"}, {"Two", "Three", "One"}, {"One", "Two", "Three"}};
        for (const QStringList& order : orders) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(mods));
            QCOMPARE(f->names(), order);
            QCOMPARE(f->folders()->currentText(), order.first());
            QCOMPARE(f->focused(), f->contents());
        }
        QCOMPARE(shown(), QStringLiteral("first\n")); // no Tab reached the text
        QVERIFY(!f->w().Changed);
    }

    // Going back to a folder shown a moment ago shows its kept text area again; a folder left unedited is
    // not converted back, so its stored bytes stay the very ones read (even where the text area's
    // conversion would write them otherwise: the line separator becomes CR LF when edited).
    void switchingKeepsDocumentsAndStoresOnlyEditedFolders() {
        core::Folders folders;
        for (int i = 0; i < 6; ++i)
            folders.push_back({"F" + QByteArray::number(i), "line\r\nsep\xe2\x80\xa8here\r\n" + QByteArray(500, 'x')});
        started(folders);
        const auto buffer = [&](int i) { return f->w().store().text(i)->constData(); };
        const char* first = buffer(0);
        const QByteArray read = f->storedText(0);
        QTextDocument* firstDocument = f->contents()->document();
        f->contents()->moveCursor(QTextCursor::End);
        f->key(Qt::Key_Tab, Qt::ControlModifier); // F5 shown, F0 second
        QCOMPARE(buffer(1), first);
        f->folders()->setFocus();
        f->key(Qt::Key_Down); // F0 is the second item
        QCOMPARE(f->names().first(), QStringLiteral("F0"));
        QCOMPARE(f->contents()->document(), firstDocument);
        QCOMPARE(f->contents()->textCursor().position(), 0);
        QVERIFY(!f->contents()->document()->isUndoAvailable());
        for (int i = 0; i < 6; ++i)
            f->key(Qt::Key_Tab, Qt::ControlModifier);
        QVERIFY(f->w().contentsStack().keptCount() <= ui::ContentsStack::kMaxKept);
        QVERIFY(!f->w().Changed);
        QVERIFY(f->w().SaveBtnClick());
        const core::Folders saved = core::UnlockNotebook(f->readData(), {}).value_or(core::DecodedNotebook{}).folders;
        QCOMPARE(int(saved.size()), 6);
        for (const core::Folder& folder : saved)
            QCOMPARE(folder.text, read);
        // An edited folder is stored when it is left, and its document is then kept with the new bytes.
        QTextDocument* edited = f->contents()->document();
        f->type(QStringLiteral("more "));
        f->key(Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(f->storedText(1), "more line\r\nsep\r\nhere\r\n" + QByteArray(500, 'x') + "\r\n");
        f->folders()->setFocus();
        f->key(Qt::Key_Down);
        QCOMPARE(f->contents()->document(), edited);
        QCOMPARE(f->contents()->toPlainText().toUtf8(), "more line\nsep\nhere\n" + QByteArray(500, 'x') + "\n");
        QVERIFY(!f->contents()->isEdited());
    }

    // Each folder shown last keeps a text area of its own in the same place: going back shows it again
    // with its text (an edit was stored when it was left), from the start, with nothing to undo. Only the
    // shown one is visible, named and focused, in the tab order where the text area belongs; the kept
    // ones stay within their bounds, and those beyond them go.
    void eachFolderShownLastKeepsATextAreaOfItsOwn() {
        core::Folders folders;
        for (int i = 0; i < 7; ++i)
            folders.push_back({"F" + QByteArray::number(i), "text " + QByteArray::number(i) + "\r\nline\r\n"});
        started(folders);
        ui::ContentsEdit* first = f->contents();
        first->moveCursor(QTextCursor::End);
        f->type(QStringLiteral("typed"));
        f->key(Qt::Key_Tab, Qt::ControlModifier); // F6 shown, F0 second
        ui::ContentsEdit* other = f->contents();
        QVERIFY(other != first);
        QVERIFY(!first->isVisible());
        QVERIFY(other->isVisible());
        QCOMPARE(f->child("Contents"), static_cast<QWidget*>(other));
        QCOMPARE(f->focused(), static_cast<QWidget*>(other));
        QCOMPARE(other->geometry(), first->geometry());
        QCOMPARE(f->storedText(1), QByteArray("text 0\r\nline\r\ntyped"));
        QVERIFY(!first->document()->isUndoAvailable());

        other->moveCursor(QTextCursor::End);
        f->folders()->setFocus();
        f->key(Qt::Key_Down); // F0 again
        QCOMPARE(f->contents(), first);
        QVERIFY(first->isVisible() && !other->isVisible());
        QCOMPARE(shown(), QStringLiteral("text 0\nline\ntyped"));
        QCOMPARE(first->textCursor().position(), 0);
        QCOMPARE(first->verticalScrollBar()->value(), 0);
        QVERIFY(!first->document()->isUndoAvailable());
        QVERIFY(!first->isEdited());
        QCOMPARE(f->w().contentsStack().kept().front(), other);

        for (int i = 0; i < 7; ++i)
            f->key(Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(f->w().contentsStack().keptCount(), ui::ContentsStack::kMaxKept);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QList<ui::ContentsEdit*> areas = f->w().findChildren<ui::ContentsEdit*>();
        QVERIFY(areas.size() <= ui::ContentsStack::kMaxKept + 2); // the shown one and one spare
        QCOMPARE(std::count_if(areas.begin(), areas.end(), [](const QWidget* a) { return a->isVisible(); }), 1);
        QCOMPARE(f->w().findChildren<QWidget*>(QStringLiteral("Contents")), QList<QWidget*>{f->contents()});

        f->child("DeleteBtn")->setFocus();
        f->key(Qt::Key_Tab);
        QCOMPARE(f->focused(), static_cast<QWidget*>(f->contents()));
        f->child("FindBtn")->setFocus();
        f->key(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(f->focused(), static_cast<QWidget*>(f->contents()));
    }

    // A text area made for another folder is made as the first: the layout's font, colours and place,
    // the text area's menu, keys, handlers and name. One kept while the layout changed takes the new
    // layout's when it comes back.
    void everyTextAreaIsMadeAsTheFirst_data() { bothLayouts(); }
    void everyTextAreaIsMadeAsTheFirst() {
        QFETCH(bool, compact);
        started();
        const auto toggleLayout = [&](bool little) {
            if (little)
                f->w().GoLittle();
            else
                f->w().GoBig();
            QTRY_VERIFY(f->w().isVisible());
        };
        if (compact)
            toggleLayout(true);
        ui::ContentsEdit* first = f->contents();
        f->key(Qt::Key_Tab, Qt::ControlModifier); // "Three"
        ui::ContentsEdit* made = f->contents();
        QVERIFY(made != first);
        const auto sameDress = [](const ui::ContentsEdit* a, const ui::ContentsEdit* b) {
            QCOMPARE(a->font(), b->font());
            QCOMPARE(a->palette(), b->palette());
            QCOMPARE(a->geometry(), b->geometry());
            QCOMPARE(a->isEnabled(), b->isEnabled());
        };
        sameDress(made, first);
        QCOMPARE(made->actions(), first->actions());
        QCOMPARE(made->accessibleName(), QStringLiteral("Folder text"));
        QVERIFY(made->toolTip().isEmpty());
        QCOMPARE(made->lineWrapMode(), first->lineWrapMode());
        QCOMPARE(made->verticalScrollBarPolicy(), first->verticalScrollBarPolicy());
        QCOMPARE(made->horizontalScrollBarPolicy(), first->horizontalScrollBarPolicy());
        QVERIFY(!made->tabChangesFocus());
        const QPalette p = made->palette();
        QCOMPARE(p.color(QPalette::Inactive, QPalette::Highlight), p.color(QPalette::Active, QPalette::Highlight));

        // Its handlers and keys are the window's.
        QVERIFY(!f->w().Changed);
        f->key(Qt::Key_Tab);
        WindowFixture::settle();
        QCOMPARE(shown(), QStringLiteral("        third\n"));
        QVERIFY(f->w().Changed);
        QSignalSpy selectAll(f->action("HiddenSelectAll"), &QAction::triggered);
        f->key(Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(selectAll.count(), 1);
        QCOMPARE(made->textCursor().selectionEnd() - made->textCursor().selectionStart(), int(shown().size()));
        const QPoint at = made->viewport()->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, made->viewport()->mapToGlobal(at));
        QApplication::sendEvent(made->viewport(), &event);
        auto* menu = f->w().findChild<QMenu*>(QStringLiteral("ContentsPopupMenu"));
        QTRY_VERIFY(menu->isVisible());
        menu->close();
        QCOMPARE(clipboard(), shown()); // copied before the menu opened

        toggleLayout(!compact);
        f->folders()->setFocus();
        f->key(Qt::Key_Down); // "One", kept while the layout changed
        QCOMPARE(f->contents(), first);
        sameDress(first, made);
        QCOMPARE(f->storedText(1), QByteArray("        third\r\n"));
    }

    // The folder list drops down a list of 16 rows of one height, as wide as the list box, however many
    // folders there are and however long a name is; in either layout.
    void theFolderListDropsDownSixteenRows_data() { bothLayouts(); }
    void theFolderListDropsDownSixteenRows() {
        QFETCH(bool, compact);
        core::Folders folders;
        for (int i = 0; i < 40; ++i)
            folders.push_back({"Folder " + QByteArray::number(i), {}});
        folders[3].name = QByteArray(300, 'W');
        started(folders);
        if (compact)
            f->w().GoLittle();
        QComboBox* box = f->folders();
        box->showPopup();
        auto* list = qobject_cast<QListView*>(box->view());
        QVERIFY(list);
        QVERIFY(list->uniformItemSizes());
        QWidget* popup = list->window();
        QTRY_VERIFY(popup->isVisible());
        QCOMPARE(popup->width(), box->width());
        const int row = list->sizeHintForRow(0);
        QCOMPARE(list->viewport()->height() / row, 16);
        QVERIFY(popup->height() < 17 * row);
        box->hidePopup();
    }

    // The rows are all of one height (measuring every folder would be slow): a height that a folder named in
    // a taller script, listed below one in Latin letters, fits into.
    void aFolderInATallerScriptIsNotClipped_data() { bothLayouts(); }
    void aFolderInATallerScriptIsNotClipped() {
        QFETCH(bool, compact);
        started({{"Work", {}}, {QStringLiteral("مِلَفّ إِضَافِيّ").toUtf8(), {}}, {QStringLiteral("कार्यक्षेत्र").toUtf8(), {}}});
        if (compact)
            f->w().GoLittle();
        QComboBox* box = f->folders();
        box->showPopup();
        auto* list = qobject_cast<QListView*>(box->view());
        QTRY_VERIFY(list->window()->isVisible());
        QStyledItemDelegate measured; // what each row would need if measured on its own
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.font = list->font();
        for (int row = 1; row < 3; ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            QVERIFY2(list->visualRect(index).height() >= measured.sizeHint(option, index).height(),
                     qPrintable(index.data().toString()));
        }
        box->hidePopup();
    }

    // A folder with a long run of text without a space is wrapped anywhere (word wrapping would take
    // a time that grows with the square of the run); every other folder at word boundaries, also when
    // a kept text area comes back.
    void longRunsWithoutSpacesWrapAnywhere() {
        const QByteArray words = QByteArray("word ").repeated(2000) + "\r\n";
        started({{"Words", words}, {"Run", "start " + QByteArray(5000, 'x') + "\r\n"}, {"Short", "x\r\n"}});
        const auto wrap = [&] { return f->contents()->document()->defaultTextOption().wrapMode(); };
        QCOMPARE(wrap(), QTextOption::WrapAtWordBoundaryOrAnywhere);
        for (const auto& [shown, mode] : {std::pair{"Run", QTextOption::WrapAnywhere},
                                          std::pair{"Short", QTextOption::WrapAtWordBoundaryOrAnywhere},
                                          std::pair{"Run", QTextOption::WrapAnywhere},
                                          std::pair{"Words", QTextOption::WrapAtWordBoundaryOrAnywhere}}) {
            f->folders()->setCurrentIndex(int(f->names().indexOf(QLatin1String(shown))));
            f->w().FoldersChange();
            QCOMPARE(f->names().first(), QLatin1String(shown));
            QCOMPARE(wrap(), mode);
            QCOMPARE(f->contents()->wordWrapMode(), mode);
        }
    }

    // Each paragraph starts at the edge its direction starts from, also once typed into.
    void paragraphsAreAlignedByTheirDirection() {
        started({{"Mixed", QStringLiteral("مرحبا بالعالم\r\nhello\r\n").toUtf8()}});
        qreal width = 0; // the lines' width
        const auto firstLine = [&](int block) {
            const QTextBlock b = f->contents()->document()->findBlockByNumber(block);
            if (!b.layout() || b.layout()->lineCount() == 0)
                return QRectF();
            width = b.layout()->lineAt(0).width();
            return b.layout()->lineAt(0).naturalTextRect();
        };
        QTRY_VERIFY(!firstLine(1).isNull());
        QVERIFY(width > 100);
        QVERIFY2(firstLine(0).right() > width - 5, qPrintable(QString::number(firstLine(0).right())));
        QVERIFY2(firstLine(1).left() < 5, qPrintable(QString::number(firstLine(1).left())));
        f->contents()->moveCursor(QTextCursor::End);
        for (const QChar c : QStringLiteral("שלום")) { // typed: keys of text the test's keyboard does not have
            QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(f->contents(), &key);
        }
        QCOMPARE(f->contents()->document()->lastBlock().text(), QStringLiteral("שלום"));
        QTRY_VERIFY(!firstLine(2).isNull());
        QVERIFY2(firstLine(2).right() > width - 5, qPrintable(QString::number(firstLine(2).right())));
    }

    void aLongLineIsStoredAsTyped() {
        // The breaks between the pieces of a long line are no part of the text: what is typed beside one
        // is stored as typed, with no line break added or lost.
        const QByteArray line = QByteArray("0123456789").repeated(1300);
        started({{"Long", "first\r\n" + line + "\r\nlast\r\n"}, {"Short", "x\r\n"}});
        QVERIFY(ui::LinePieces::hasPieces(*f->contents()->document()));
        const int breakAt = 6 + ui::LinePieces::kPieceLength;
        f->contents()->selectOffsets(breakAt, breakAt); // the end of the first piece
        f->type(QStringLiteral("AB"));
        f->key(Qt::Key_Return);
        f->key(Qt::Key_Right);
        f->key(Qt::Key_Backspace);
        f->key(Qt::Key_Delete);
        f->key(Qt::Key_Return);
        f->w().StoreCurrentFolder();
        QByteArray expected = "first\r\n" + line + "\r\nlast\r\n";
        expected.replace(7 + ui::LinePieces::kPieceLength, 2, "AB\r\n\r\n");
        QCOMPARE(f->storedText(0), expected);
        QCOMPARE(f->contents()->textOffset(f->contents()->textCursor().position()), breakAt + 4);
    }

    void ctrlTabWithOneFolderStoresAndShowsIt() {
        started(makeFolders({{"Only", "text\r\n"}}));
        f->type(QStringLiteral("more "));
        f->key(Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(f->storedText(0), QByteArray("more text\r\n"));
        QCOMPARE(shown(), QStringLiteral("more text\n"));
    }

    void ctrlTabOnAnEmptyNotebookDoesNothing() {
        started({});
        f->key(Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(f->w().CurFolder, -1);
        QCOMPARE(f->focused(), f->child("AddBtn"));
    }

    void tabAloneElsewhereMovesTheFocus() {
        started();
        f->child("FindBtn")->setFocus();
        QStringList order;
        for (int i = 0; i < 9; ++i) {
            f->key(Qt::Key_Tab);
            order << f->focused()->objectName();
        }
        QCOMPARE(order, (QStringList{"SaveBtn", "PasswordBtn", "AboutBtn", "QuitBtn", "Folders", "AddBtn",
                                     "NameEditBtn", "DeleteBtn", "Contents"}));
        QCOMPARE(shown(), QStringLiteral("first\n"));
    }

    // F6 and Shift+F6 move between the panes, where Tab types into the text area; the compact window has two.
    void f6CyclesThroughThePanes_data() { bothLayouts(); }
    void f6CyclesThroughThePanes() {
        QFETCH(bool, compact);
        started();
        if (compact) {
            f->w().GoLittle();
            QTRY_VERIFY(f->w().isVisible());
            f->activate();
        }
        f->contents()->setFocus();
        const QStringList forward = compact ? QStringList{"Folders", "Contents", "Folders"}
                                            : QStringList{"FindBtn", "Folders", "Contents", "FindBtn"};
        const QStringList backward = compact ? QStringList{"Contents", "Folders", "Contents"}
                                             : QStringList{"Contents", "Folders", "FindBtn", "Contents"};
        const std::pair<Qt::KeyboardModifier, QStringList> runs[] = {{Qt::NoModifier, forward},
                                                                     {Qt::ShiftModifier, backward}};
        for (const auto& [mods, expected] : runs) {
            QStringList order;
            for (qsizetype i = 0; i < expected.size(); ++i) {
                f->key(Qt::Key_F6, mods);
                order << f->focused()->objectName();
            }
            QCOMPARE(order, expected);
        }
        // From a button of the folder row to the text area.
        if (!compact) {
            f->child("DeleteBtn")->setFocus();
            f->key(Qt::Key_F6);
            QCOMPARE(f->focused()->objectName(), QStringLiteral("Contents"));
        }
        QCOMPARE(shown(), QStringLiteral("first\n"));
        QVERIFY(!f->w().Changed);
    }

    // ---- Text commands ----

    void theTextAreaAndItsMenu() {
        started();
        ui::ContentsEdit* edit = f->contents();
        QCOMPARE(edit->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(edit->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QVERIFY(edit->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff);
        QVERIFY(!edit->tabChangesFocus());
        QVERIFY(edit->toolTip().isEmpty());
        const QPalette p = edit->palette();
        QCOMPARE(p.color(QPalette::Inactive, QPalette::Highlight), p.color(QPalette::Active, QPalette::Highlight));

        const QPoint at = edit->viewport()->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, edit->viewport()->mapToGlobal(at));
        QApplication::sendEvent(edit->viewport(), &event);
        auto* menu = f->w().findChild<QMenu*>(QStringLiteral("ContentsPopupMenu"));
        QTRY_VERIFY(menu->isVisible());
        QStringList items;
        for (QAction* a : menu->actions())
            if (a->isVisible())
                items << a->objectName();
        menu->close();
        QCOMPARE(items, (QStringList{"UndoMnu",
                                     "N1",
                                     "CopyMnu",
                                     "CutMnu",
                                     "PasteMnu",
                                     "DeleteMnu",
                                     "SelectAllMnu2",
                                     "N2",
                                     "LittleBigZelvoMnu1",
                                     "AlwaysOnTopMnu",
                                     "N3",
                                     "FindMnu",
                                     "FindNextMnu",
                                     "SaveAllMnu",
                                     "ChangePassMnu",
                                     "OpenDatabaseMnu2",
                                     "AboutMnu",
                                     "N5",
                                     "ShowAtStartupMnu1",
                                     "N4",
                                     "ExitMnu"}));
        QCOMPARE(menu->defaultAction()->objectName(), QStringLiteral("AlwaysOnTopMnu"));
    }

    void theLoadShowsItsProgressText() {
        f = std::make_unique<WindowFixture>();
        f->writeNotebook(kThree);
        f->construct();
        QStringList painted;
        struct Watch : QObject {
            QStringList* painted;
            ui::ContentsEdit* edit;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint)
                    *painted << edit->toPlainText();
                return false;
            }
        } watch;
        watch.painted = &painted;
        watch.edit = f->contents();
        f->contents()->viewport()->installEventFilter(&watch);
        QVERIFY(f->start());
        f->contents()->viewport()->removeEventFilter(&watch);
        QVERIFY2(painted.contains(QStringLiteral("Loading data file...")), qPrintable(painted.join(u'|')));
        QVERIFY(!f->w().Changed);
    }

    void tabEntersEightSpaces_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("result");
        QTest::newRow("column 0") << 0 << 0 << "        first\n";
        QTest::newRow("column 3") << 3 << 3 << "fir        st\n";
        QTest::newRow("over a selection") << 1 << 4 << "f        t\n";
        QTest::newRow("after a space") << 5 << 5 << "first        \n";
    }
    void tabEntersEightSpaces() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, result);
        started();
        QTextCursor c = f->contents()->textCursor();
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        f->contents()->setTextCursor(c);
        f->key(Qt::Key_Tab);
        WindowFixture::settle();
        QCOMPARE(shown(), result);
        QVERIFY(!shown().contains(QLatin1Char('\t')));
        QVERIFY(f->w().Changed);
        QCOMPARE(f->focused(), f->contents());
    }

    void selectAllFromTheMenuCopiesButCtrlADoesNot() {
        started();
        setClipboard(QStringLiteral("kept"));
        f->key(Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(f->contents()->textCursor().selectedText(), QStringLiteral("first\u2029"));
        QCOMPARE(clipboard(), QStringLiteral("kept"));
        f->contents()->moveCursor(QTextCursor::Start);
        f->action("SelectAllMnu2")->trigger();
        QCOMPARE(f->contents()->textCursor().selectedText(), QStringLiteral("first\u2029"));
        QCOMPARE(clipboard(), QStringLiteral("first\n"));
    }

    void copyOnMouseRelease() {
        started(makeFolders({{"One", "alpha beta\r\n"}}));
        ui::ContentsEdit* edit = f->contents();
        const auto at = [edit](int position) {
            QTextCursor c(edit->document());
            c.setPosition(position);
            return edit->cursorRect(c).center();
        };
        setClipboard(QStringLiteral("kept"));
        QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, at(3)); // the caret only
        QCOMPARE(clipboard(), QStringLiteral("kept"));
        QTest::mousePress(edit->viewport(), Qt::LeftButton, {}, at(6));
        QTest::mouseMove(edit->viewport(), at(8));
        QTest::mouseMove(edit->viewport(), at(10));
        QCOMPARE(clipboard(), QStringLiteral("kept")); // not before the release
        QTest::mouseRelease(edit->viewport(), Qt::LeftButton, {}, at(10));
        QCOMPARE(clipboard(), QStringLiteral("beta"));
        QVERIFY(!f->w().Changed);
    }

    // The right button's menu opens on the press and takes the release: the selection is on the clipboard
    // by the time the menu shows.
    void rightButtonCopiesBeforeItsMenuOpens() {
        started(makeFolders({{"One", "alpha beta\r\n"}}));
        ui::ContentsEdit* edit = f->contents();
        QTextCursor c = edit->textCursor();
        c.setPosition(6);
        c.setPosition(10, QTextCursor::KeepAnchor);
        edit->setTextCursor(c);
        setClipboard(QStringLiteral("kept"));
        const QPoint at = edit->cursorRect(c).center();
        QTest::mousePress(edit->viewport(), Qt::RightButton, {}, at);
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, edit->viewport()->mapToGlobal(at)); // on the press
        QApplication::sendEvent(edit->viewport(), &menu);
        QTRY_COMPARE(QApplication::activePopupWidget(), f->w().ContentsPopupMenu);
        QCOMPARE(clipboard(), QStringLiteral("beta"));
        f->w().ContentsPopupMenu->close();
    }

    // The folder list opens the window's menu, so that the folder items of the compact window can be reached
    // with the mouse there.
    void theFolderListOpensTheWindowsMenu_data() { bothLayouts(); }
    void theFolderListOpensTheWindowsMenu() {
        QFETCH(bool, compact);
        started();
        if (compact) {
            f->w().GoLittle();
            f->settle();
            f->activate();
        }
        QComboBox* list = f->folders();
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), list->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(list, &click);
        QTRY_COMPARE(QApplication::activePopupWidget(), f->w().FormPopupMenu);
        QCOMPARE(f->action("AddFolderMnu")->isVisible(), compact);
        f->w().FormPopupMenu->close();
    }

    // A separator is a line alone: the style would draw a text beside it.
    void separatorsHaveNoText() {
        started();
        for (QMenu* menu : {f->w().ContentsPopupMenu, f->w().FormPopupMenu, f->w().TrayPopupMenu}) {
            for (const QAction* a : menu->actions())
                QVERIFY2(!a->isSeparator() || a->text().isEmpty(), qPrintable(a->objectName()));
        }
    }

    void copyOnShiftKeyRelease() {
        started(makeFolders({{"One", "alpha beta\r\nnext\r\n"}}));
        setClipboard(QStringLiteral("kept"));
        QTextCursor c = f->contents()->textCursor();
        c.setPosition(6);
        f->contents()->setTextCursor(c);
        f->key(Qt::Key_End); // no Shift: nothing copied
        QCOMPARE(clipboard(), QStringLiteral("kept"));
        c.setPosition(6);
        f->contents()->setTextCursor(c);
        QTest::keyPress(f->contents(), Qt::Key_End, Qt::ShiftModifier);
        QCOMPARE(clipboard(), QStringLiteral("kept"));
        QTest::keyRelease(f->contents(), Qt::Key_End, Qt::ShiftModifier);
        QCOMPARE(clipboard(), QStringLiteral("beta"));
    }

    void undoAfterPasteAndTheSecondUndo_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("menu") << "menu";
        QTest::newRow("Ctrl+Z") << "ctrl+z";
        QTest::newRow("Alt+Backspace") << "alt+backspace";
    }
    void undoAfterPasteAndTheSecondUndo() {
        QFETCH(QString, how);
        started();
        setClipboard(QStringLiteral("PASTED "));
        f->action("PasteMnu")->trigger();
        QCOMPARE(shown(), QStringLiteral("PASTED first\n"));
        const auto undo = [&] {
            if (how == "menu") {
                const QString before = shown();
                f->action("UndoMnu")->trigger();
                QCOMPARE(shown(), before); // posted: it acts once the menu has gone, from the event loop
            } else if (how == "ctrl+z") {
                f->key(Qt::Key_Z, Qt::ControlModifier);
            } else {
                f->key(Qt::Key_Backspace, Qt::AltModifier);
            }
            WindowFixture::settle();
        };
        undo();
        QCOMPARE(shown(), QStringLiteral("first\n"));
        undo();
        QCOMPARE(shown(), QStringLiteral("PASTED first\n"));
        undo();
        QCOMPARE(shown(), QStringLiteral("first\n"));
    }

    // Data of no format is what a clipboard whose owner has ended gives; nothing is pasted, nothing is lost.
    void pasteOfAnEmptyClipboardPastesNothing_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("menu") << "menu";
        QTest::newRow("Ctrl+V") << "ctrl+v";
        QTest::newRow("Shift+Insert") << "shift+insert";
    }
    void pasteOfAnEmptyClipboardPastesNothing() {
        QFETCH(QString, how);
        started();
        QApplication::clipboard()->setMimeData(new QMimeData);
        if (how == "menu")
            f->action("PasteMnu")->trigger();
        else if (how == "ctrl+v")
            QTest::keyClick(f->contents(), Qt::Key_V, Qt::ControlModifier);
        else
            QTest::keyClick(f->contents(), Qt::Key_Insert, Qt::ShiftModifier);
        QCOMPARE(shown(), QStringLiteral("first\n"));
        QVERIFY(!f->window->Changed);
    }

    void theMenuUndoIsPosted() {
        started();
        f->type(QStringLiteral("x"));
        f->action("UndoMnu")->trigger();
        QCOMPARE(shown(), QStringLiteral("xfirst\n"));
        WindowFixture::settle();
        QCOMPARE(shown(), QStringLiteral("first\n"));
    }

    void aFolderSwitchLeavesNothingToUndo() {
        started();
        f->type(QStringLiteral("typed "));
        f->key(Qt::Key_Tab, Qt::ControlModifier);
        const QString third = shown();
        f->action("UndoMnu")->trigger();
        WindowFixture::settle();
        f->key(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(shown(), third);
        // Back in "One": its typed text is there, and undo does not take it away either.
        f->key(Qt::Key_Tab, Qt::ControlModifier);
        f->key(Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(shown(), QStringLiteral("typed first\n"));
        f->key(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(shown(), QStringLiteral("typed first\n"));
    }

    void everyTextEditSetsChanged_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("result");
        QTest::newRow("typing") << "type"
                                << "fxst\n";
        QTest::newRow("Backspace") << "backspace"
                                   << "fst\n";
        QTest::newRow("Cut") << "CutMnu"
                             << "fst\n";
        QTest::newRow("Paste") << "PasteMnu"
                               << "fCLIPst\n";
        QTest::newRow("Delete") << "DeleteMnu"
                                << "fst\n";
        QTest::newRow("Ctrl+V") << "ctrl+v"
                                << "fCLIPst\n";
        QTest::newRow("Tab") << "tab"
                             << "f        st\n";
        QTest::newRow("Enter") << "enter"
                               << "f\nst\n";
    }
    void everyTextEditSetsChanged() {
        QFETCH(QString, command);
        QFETCH(QString, result);
        started();
        setClipboard(QStringLiteral("CLIP"));
        QTextCursor c = f->contents()->textCursor();
        c.setPosition(1);
        c.setPosition(3, QTextCursor::KeepAnchor); // "ir"
        f->contents()->setTextCursor(c);
        QVERIFY(!f->w().Changed);
        if (command == "type")
            f->type(QStringLiteral("x"));
        else if (command == "backspace")
            f->key(Qt::Key_Backspace);
        else if (command == "ctrl+v")
            f->key(Qt::Key_V, Qt::ControlModifier);
        else if (command == "tab")
            f->key(Qt::Key_Tab);
        else if (command == "enter")
            f->key(Qt::Key_Return);
        else
            f->action(command.toLatin1().constData())->trigger();
        WindowFixture::settle();
        QCOMPARE(shown(), result);
        QVERIFY(f->w().Changed);
        if (command == "CutMnu")
            QCOMPARE(clipboard(), QStringLiteral("ir"));
    }

    void copyLeavesTheTextUnchanged() {
        started();
        QTextCursor c = f->contents()->textCursor();
        c.setPosition(0);
        c.setPosition(5, QTextCursor::KeepAnchor);
        f->contents()->setTextCursor(c);
        f->action("CopyMnu")->trigger();
        QCOMPARE(clipboard(), QStringLiteral("first"));
        QVERIFY(!f->w().Changed);
    }
};

QTEST_MAIN(DravenaCommandsTest)
#include "dravena_commands_test.moc"
