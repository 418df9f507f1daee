// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dravena.h"

#include "assets.h"
#include "core/notebook_file.h"
#include "core/path_rules.h"
#include "core/private_data.h"
#include "core/secure_memory.h"
#include "core/text_encoding.h"
#include "platform/screen_info.h"
#include "platform/session_end.h"
#include "platform/window_front.h"
#include "ui/accessibility.h"
#include "ui/contents_edit.h"
#include "ui/contents_stack.h"
#include "ui/design_scale.h"
#include "ui/dialog_support.h"
#include "ui/folder_list_model.h"
#include "ui/list_popup.h"
#include "ui/message_boxes.h"
#include "ui/open_data_dlg.h"
#include "ui/pictures.h"

#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>

#include <utility>

namespace zelvo::ui {

namespace {

// The wake-up request: show the main window and bring it, or its open modal dialog, to the front.
QEvent::Type wakeUpEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// The platform's fonts standing for the designed ones.
QFont systemFont(int pixels) { // "System", bold
    QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    f.setBold(true);
    f.setPixelSize(pixels);
    return f;
}
// Explicitly not bold, so that the window's bold font is not inherited.
QFont fixedsysFont(int pixels) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setBold(false);
    f.setPixelSize(pixels);
    return f;
}
QFont sansFont(int pixels) { // "MS Sans Serif"
    QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    f.setBold(false);
    f.setPixelSize(pixels);
    return f;
}

// A button caption keeps its underlined letter, but its Alt key belongs to a hidden menu item that
// carries the same command (two owners of one key would make Qt ignore it); screen readers still hear
// that key as the button's.
void dropMnemonicShortcut(QPushButton* button) {
    reportCommandKey(button, button->shortcut());
    button->setShortcut(QKeySequence());
}

} // namespace

// Ends a local event loop once its window is exposed.
class ExposeWait : public QObject {
    Q_OBJECT
public:
    ExposeWait(QWindow* window, QEventLoop& loop) : m_window(window), m_loop(loop) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == m_window && e->type() == QEvent::Expose && m_window->isExposed())
            m_loop.quit();
        return false;
    }

private:
    QWindow* m_window;
    QEventLoop& m_loop;
};

namespace {

// Shows a window and paints it at once. The window system maps a window asynchronously and nothing
// can be painted before it is exposed, so wait for that first (briefly, taking no user input), or the
// start-up's empty window and the load's progress text would never be seen. The exposure itself paints
// the window; it is painted again only where it came before the window was shown or did not come.
void showAndPaintNow(QWidget* w) {
    w->show();
    QWindow* window = w->windowHandle();
    if (!window || window->isExposed()) {
        w->repaint();
        return;
    }
    QEventLoop loop;
    const ExposeWait wait(window, loop);
    QTimer::singleShot(500, &loop, &QEventLoop::quit); // a window system that never exposes it
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!window->isExposed())
        w->repaint();
}

// The main window is a window to screen readers (a plain widget would be a "filler").
QAccessibleInterface* mainWindowAccessible(const QString&, QObject* object) {
    auto* window = qobject_cast<TDravena*>(object);
    return window ? new QAccessibleWidget(window, QAccessible::Window) : nullptr;
}

} // namespace

TDravena::TDravena(const TDravenaOptions& options)
    : QWidget(nullptr), m_tray(&options.tray), m_sound(&options.sound), m_screen(&options.screen),
      m_folders(std::make_unique<FolderListModel>()), m_openDlg(std::make_unique<OpenDataDlg>()) {
    assets::InitAssets(); // the glyphs and the tray picture
    setObjectName(QStringLiteral("Dravena"));
    static const bool accessibleWindow = (QAccessible::installFactory(mainWindowAccessible), true);
    Q_UNUSED(accessibleWindow);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(kAppTitle);
    ProgramDir = options.programDir;
    setFont(systemFont(scaled(17)));
    createControls();
    createMenus();
    setFixedSize(scaled(542), scaled(416));
    m_layouts = std::make_unique<LayoutSwitcher>(
        LayoutSwitcher::Controls{
            this,
            Folders,
            [this] { return Contents(); },
            QuitBtn,
            {FolderLabel, AddBtn, NameEditBtn, DeleteBtn, FindBtn, SaveBtn, PasswordBtn, AboutBtn, QuitBtn},
            {FoldersMnuLine, AddFolderMnu, EditFolderMnu, DeleteFolderMnu},
            LittleBigZelvoMnu1,
            LittleBigZelvoMnu2,
            AlwaysOnTopMnu,
            AlwaysOnTopMnu2,
            &m_systemMenu},
        *m_screen);
    createTrayIcon();
    m_idle = new IdleTimer(this);
    connect(m_idle, &IdleTimer::idle, this, &TDravena::LockNotebook);

    qApp->installEventFilter(this); // key preview: the window sees keys before its controls
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { MyOnMessage(state == Qt::ApplicationActive); });
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        platform::QtSessionEnd end(manager);
        commitData(end);
    });
    connect(&m_watcher, &platform::FileWatcher::changed, this, &TDravena::fileChanged);
}

TDravena::~TDravena() { qApp->removeEventFilter(this); }

void TDravena::passwordGiven(QByteArrayView password) {
    if (!password.isEmpty() && !core::KeepMemoryPrivate())
        qWarning("Zelvo: cannot keep the notes out of core dumps");
    updateLockItem();
}

int TDravena::captionHeight() const { return m_screen->captionHeight(this); }

int TDravena::scaled(int designPixels) const { return m_scale(designPixels); }

void TDravena::createControls() {
    const auto place = [this](QWidget* w, const char* name, int left, int top, int width, int height) {
        w->setObjectName(QString::fromLatin1(name));
        w->setGeometry(scaled(left), scaled(top), scaled(width), scaled(height));
    };
    const auto button = [&](const char* name, const QString& caption, const QString& hint, int left, int top, int width,
                            const char* glyph) {
        auto* b = new QPushButton(caption, this);
        place(b, name, left, top, width, 26);
        b->setToolTip(hint);
        b->setFont(sansFont(scaled(13)));
        if (glyph)
            b->setIcon(Glyph(glyph));
        return b;
    };

    FolderLabel = new QLabel(QStringLiteral("Folder:"), this);
    place(FolderLabel, "FolderLabel", 10, 11, 52, 20);
    FolderLabel->setFont(sansFont(scaled(17)));
    // Our sans font is wider than the designed one: keep the designed gap before the folder list, taking
    // the room from the left margin first, then from the font's size.
    const int labelRight = scaled(70 - 8);
    for (QFont f = FolderLabel->font(); f.pixelSize() > 8; f.setPixelSize(f.pixelSize() - 1)) {
        FolderLabel->setFont(f);
        if (FolderLabel->fontMetrics().horizontalAdvance(FolderLabel->text()) <= labelRight - scaled(2))
            break;
    }
    const int labelWidth = std::max(scaled(52), FolderLabel->fontMetrics().horizontalAdvance(FolderLabel->text()) + 1);
    FolderLabel->setGeometry(std::max(scaled(2), std::min(FolderLabel->x(), labelRight - labelWidth)), FolderLabel->y(),
                             std::min(labelWidth, labelRight - scaled(2)), FolderLabel->height());

    Folders = new QComboBox(this);
    place(Folders, "Folders", 70, 7, 256, 28);
    Folders->setModel(m_folders.get());
    Folders->setToolTip(QStringLiteral("List of folders"));
    Folders->setMaxVisibleItems(16);
    Folders->setEditable(false);
    UseListPopup(*Folders);
    Folders->setFont(systemFont(scaled(17)));
    connect(Folders, &QComboBox::activated, this, [this] { FoldersChange(); });

    AddBtn = button("AddBtn", QStringLiteral("&Add"), QStringLiteral("Add new folder"), 340, 8, 49, nullptr);
    NameEditBtn =
        button("NameEditBtn", QStringLiteral("&Name"), QStringLiteral("Rename current folder"), 407, 8, 54, nullptr);
    DeleteBtn =
        button("DeleteBtn", QStringLiteral("&Delete"), QStringLiteral("Remove current folder"), 476, 8, 57, nullptr);

    m_contents = std::make_unique<ContentsStack>(this);
    place(Contents(), "Contents", 8, 44, 525, 331);
    Contents()->setFont(fixedsysFont(scaled(18)));

    FindBtn = button("FindBtn", QStringLiteral("&Find"),
                     QStringLiteral("Find text in the current folder or in all folders"), 49, 384, 73, "find");
    SaveBtn = button("SaveBtn", QStringLiteral("&Save all"), QStringLiteral("Save all folders to disk"), 142, 384, 90,
                     "save");
    PasswordBtn = button("PasswordBtn", QStringLiteral("&Change password"),
                         QStringLiteral("Change password for encoding data"), 251, 384, 147, "password");
    AboutBtn =
        button("AboutBtn", QStringLiteral("A&bout"),
               QStringLiteral("About Zelvo for Windows: version, credits and a little tune"), 415, 384, 77, "about");
    QuitBtn = button("QuitBtn", QString(), QStringLiteral("Exit Zelvo for Windows"), 508, 384, 25, "quit");
    QuitBtn->setFont(fixedsysFont(scaled(12)));
    for (QPushButton* b : {AddBtn, NameEditBtn, DeleteBtn, AboutBtn})
        dropMnemonicShortcut(b);
    nameField(Folders, QStringLiteral("Folder"), FolderLabel);
    reportValueApart(Folders);
    QuitBtn->setAccessibleName(QStringLiteral("Exit")); // a picture only

    connect(AddBtn, &QPushButton::clicked, this, &TDravena::AddBtnClick);
    connect(NameEditBtn, &QPushButton::clicked, this, &TDravena::NameEditBtnClick);
    connect(DeleteBtn, &QPushButton::clicked, this, &TDravena::DeleteBtnClick);
    connect(FindBtn, &QPushButton::clicked, this, &TDravena::FindBtnClick);
    connect(SaveBtn, &QPushButton::clicked, this, &TDravena::SaveAllClick);
    connect(PasswordBtn, &QPushButton::clicked, this, &TDravena::PasswordBtnClick);
    connect(AboutBtn, &QPushButton::clicked, this, &TDravena::AboutBtnClick);
    connect(QuitBtn, &QPushButton::clicked, this, &TDravena::QuitBtnClick);

    // Tab order: the text area first, then the bottom row, then the folder row.
    setTabOrder(Contents(), FindBtn);
    setTabOrder(FindBtn, SaveBtn);
    setTabOrder(SaveBtn, PasswordBtn);
    setTabOrder(PasswordBtn, AboutBtn);
    setTabOrder(AboutBtn, QuitBtn);
    setTabOrder(QuitBtn, Folders);
    setTabOrder(Folders, AddBtn);
    setTabOrder(AddBtn, NameEditBtn);
    setTabOrder(NameEditBtn, DeleteBtn);
}

QAction* TDravena::addItem(QMenu* menu, const char* name, const QString& caption, void (TDravena::*handler)()) {
    auto* action = new QAction(caption, menu);
    action->setObjectName(QString::fromLatin1(name));
    if (caption == QLatin1String("-")) {
        action->setSeparator(true);
        action->setText(QString()); // a style draws a separator's text beside its line
    }
    if (handler)
        connect(action, &QAction::triggered, this, handler);
    menu->addAction(action);
    return action;
}

QAction* TDravena::addHiddenItem(QMenu* menu, QWidget* carrier, const char* name, const QString& caption,
                                 const QKeySequence& key, void (TDravena::*handler)()) {
    // Never shown: the item belongs to the menu but is not in its list, and its shortcut lives on the
    // carrier widget (an invisible action's shortcut would not work).
    auto* action = new QAction(caption, menu);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(key);
    action->setShortcutContext(carrier == this ? Qt::WindowShortcut : Qt::WidgetShortcut);
    connect(action, &QAction::triggered, this, handler);
    carrier->addAction(action);
    return action;
}

void TDravena::createMenus() {
    // The text area's menu: its shortcuts act while the text area has the focus.
    ContentsPopupMenu = new QMenu(this);
    ContentsPopupMenu->setObjectName(QStringLiteral("ContentsPopupMenu"));
    QMenu* m = ContentsPopupMenu;
    addItem(m, "UndoMnu", QStringLiteral("&Undo"), &TDravena::UndoMnuClick);
    addItem(m, "N1", QStringLiteral("-"), nullptr);
    addItem(m, "CopyMnu", QStringLiteral("&Copy"), &TDravena::CopyMnuClick);
    addItem(m, "CutMnu", QStringLiteral("Cu&t"), &TDravena::CutMnuClick);
    addItem(m, "PasteMnu", QStringLiteral("&Paste"), &TDravena::PasteMnuClick);
    addItem(m, "DeleteMnu", QStringLiteral("&Delete"), &TDravena::DeleteMnuClick);
    addItem(m, "SelectAllMnu2", QStringLiteral("Select Al&l"), &TDravena::SelectAllMnu2Click);
    m_contentsKeys << addHiddenItem(m, Contents(), "HiddenSelectAll", QStringLiteral("Hidden Select All"),
                                    QKeySequence(Qt::CTRL | Qt::Key_A), &TDravena::HiddenSelectAllClick);
    addItem(m, "N2", QStringLiteral("-"), nullptr);
    LittleBigZelvoMnu1 =
        addItem(m, "LittleBigZelvoMnu1", QStringLiteral("Show Little Zelvo"), &TDravena::LittleBigZelvoMnu1Click);
    AlwaysOnTopMnu = addItem(m, "AlwaysOnTopMnu", QStringLiteral("&Always On Top"), &TDravena::AlwaysOnTopMnuClick);
    addItem(m, "N3", QStringLiteral("-"), nullptr);
    QAction* find = addItem(m, "FindMnu", QStringLiteral("&Find"), &TDravena::FindMnuClick);
    QAction* findNext = addItem(m, "FindNextMnu", QStringLiteral("Find &Next"), &TDravena::FindNextMnuClick);
    addItem(m, "SaveAllMnu", QStringLiteral("&Save all"), &TDravena::SaveAllClick);
    addItem(m, "ChangePassMnu", QStringLiteral("C&hange Password"), &TDravena::PasswordBtnClick);
    QAction* open =
        addItem(m, "OpenDatabaseMnu2", QStringLiteral("&Open/create data file"), &TDravena::OpenDatabaseMnu2Click);
    addItem(m, "AboutMnu", QStringLiteral("A&bout"), &TDravena::AboutBtnClick);
    addItem(m, "N5", QStringLiteral("-"), nullptr);
    ShowAtStartupMnu1 =
        addItem(m, "ShowAtStartupMnu1", QStringLiteral("Show Zelvo at startup"), &TDravena::ShowAtStartupMnu1Click);
    addItem(m, "N4", QStringLiteral("-"), nullptr);
    QAction* exit1 = addItem(m, "ExitMnu", QStringLiteral("&Exit"), &TDravena::QuitBtnClick);
    find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    findNext->setShortcut(QKeySequence(Qt::Key_F3));
    for (QAction* a : {find, findNext}) {
        a->setShortcutContext(Qt::WidgetShortcut);
        m_contentsKeys << a;
    }
    // Ctrl+O and Alt+X are carried by the window's menu too, with the same command: shown here and
    // acted on there, so that no key has two owners (Qt would ignore it).
    showKeyBeside(open, QKeySequence(Qt::CTRL | Qt::Key_O));
    showKeyBeside(exit1, QKeySequence(Qt::ALT | Qt::Key_X));

    // The window's menu: its shortcuts act anywhere in the main window.
    FormPopupMenu = new QMenu(this);
    FormPopupMenu->setObjectName(QStringLiteral("FormPopupMenu"));
    m = FormPopupMenu;
    AlwaysOnTopMnu2 = addItem(m, "AlwaysOnTopMnu2", QStringLiteral("&Always On Top"), &TDravena::AlwaysOnTopMnuClick);
    LittleBigZelvoMnu2 =
        addItem(m, "LittleBigZelvoMnu2", QStringLiteral("Show &Little Zelvo"), &TDravena::LittleBigZelvoMnu2Click);
    FoldersMnuLine = addItem(m, "FoldersMnuLine", QStringLiteral("-"), nullptr);
    AddFolderMnu = addItem(m, "AddFolderMnu", QStringLiteral("Add &Folder"), &TDravena::AddBtnClick);
    EditFolderMnu = addItem(m, "EditFolderMnu", QStringLiteral("&Edit Folder name"), &TDravena::NameEditBtnClick);
    DeleteFolderMnu = addItem(m, "DeleteFolderMnu", QStringLiteral("&Delete Folder"), &TDravena::DeleteBtnClick);
    addItem(m, "N9", QStringLiteral("-"), nullptr);
    addItem(m, "ChangePassMnu2", QStringLiteral("Change &password"), &TDravena::PasswordBtnClick);
    QAction* save2 = addItem(m, "SaveAllMnu2", QStringLiteral("&Save all"), &TDravena::SaveAllClick);
    QAction* open2 =
        addItem(m, "OpenDataFileMnu", QStringLiteral("&Open/create data file"), &TDravena::OpenDataFileMnuClick);
    addItem(m, "AboutMnu2", QStringLiteral("A&bout"), &TDravena::AboutBtnClick);
    addItem(m, "N6", QStringLiteral("-"), nullptr);
    ShowAtStartupMnu2 =
        addItem(m, "ShowAtStartupMnu2", QStringLiteral("Show Zelvo at startup"), &TDravena::ShowAtStartupMnu2Click);
    addItem(m, "N10", QStringLiteral("-"), nullptr);
    QAction* exit2 = addItem(m, "ExitMnu2", QStringLiteral("&Exit"), &TDravena::QuitBtnClick);
    save2->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    open2->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    exit2->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));
    for (QAction* a : {save2, open2, exit2}) {
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
    }
    const struct {
        const char* name;
        const char* caption;
        QKeySequence key;
        void (TDravena::*handler)();
    } hidden[] = {
        {"ShowLittleZelvoHiddneMnu", "ShowLittleZelvoHiddenMnu", QKeySequence(Qt::CTRL | Qt::Key_L),
         &TDravena::ShowLittleZelvoHiddenMnuClick},
        {"ShowBigZelvoHiddenMnu", "ShowBigZelvoHiddenMnu", QKeySequence(Qt::CTRL | Qt::Key_R),
         &TDravena::ShowBigZelvoHiddenMnuClick},
        {"ChangePasswordHiddenMnu1", "ChangePasswordHiddenMnu", QKeySequence(Qt::CTRL | Qt::Key_P),
         &TDravena::ChangePasswordHiddenMnu1Click},
        {"AddFolderHiddenMnu", "AddFolderHiddenMnu", QKeySequence(Qt::ALT | Qt::Key_A), &TDravena::AddBtnClick},
        {"RenameFolderHiddenMnu", "RenameFolderHiddenMnu", QKeySequence(Qt::ALT | Qt::Key_N),
         &TDravena::NameEditBtnClick},
        {"DeleteFolderHiddenMnu", "DeleteFolderHiddenMnu", QKeySequence(Qt::ALT | Qt::Key_D),
         &TDravena::DeleteBtnClick},
        {"AboutHiddenMnu", "AboutHiddenMnu", QKeySequence(Qt::ALT | Qt::Key_B), &TDravena::AboutBtnClick},
        {"HelpHiddenMnu", "HelpHiddenMnu", QKeySequence(Qt::Key_F1), &TDravena::HelpHiddenMnuClick},
    };
    for (const auto& item : hidden)
        addHiddenItem(m, this, item.name, QString::fromLatin1(item.caption), item.key, item.handler);

    // The tray icon's menu; it opens only from the tray icon.
    TrayPopupMenu = new QMenu(this);
    TrayPopupMenu->setObjectName(QStringLiteral("TrayPopupMenu"));
    m = TrayPopupMenu;
    QAction* view = addItem(m, "ViewFormMnu", QStringLiteral("Show &Zelvo for Windows"), &TDravena::ViewFormMnuClick);
    addItem(m, "LittleZelvoMnu", QStringLiteral("Show &Little Zelvo"), &TDravena::LittleZelvoMnuClick);
    addItem(m, "AboutTrayMnu", QStringLiteral("A&bout"), &TDravena::AboutTrayMnuClick);
    LockMnu = addItem(m, "LockMnu", QStringLiteral("Loc&k"), &TDravena::LockMnuClick);
    LockMnu->setVisible(false); // a notebook with a password, once it is open
    addItem(m, "MenuItem7", QStringLiteral("&Exit"), &TDravena::QuitBtnClick);
    m->setDefaultAction(view);
    // A tray that draws menus itself shows one on every right click, also during the start-up wait: there
    // it holds one item, and opening it or choosing the item ends the wait like any other click.
    m_trayWaitMenu = new QMenu(this);
    m_trayWaitMenu->setObjectName(QStringLiteral("TrayWaitMenu"));
    m_trayWaitMenu->setDefaultAction(
        addItem(m_trayWaitMenu, "WaitViewFormMnu", view->text(), &TDravena::NotifyIconLeftClick));

    for (QAction* a : {AlwaysOnTopMnu, AlwaysOnTopMnu2, ShowAtStartupMnu1, ShowAtStartupMnu2})
        a->setCheckable(true);
    ShowAtStartupMnu1->setChecked(true);
    ShowAtStartupMnu2->setChecked(true);
    ContentsPopupMenu->setDefaultAction(AlwaysOnTopMnu);
    FormPopupMenu->setDefaultAction(AlwaysOnTopMnu2);
    for (QAction* a : {FoldersMnuLine, AddFolderMnu, EditFolderMnu, DeleteFolderMnu})
        a->setVisible(false);

    // Where there is no native system menu, Alt+Space opens ours.
    auto* systemMenuKey = new QAction(this);
    systemMenuKey->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Space));
    systemMenuKey->setShortcutContext(Qt::WindowShortcut);
    connect(systemMenuKey, &QAction::triggered, this, &TDravena::showSystemMenu);
    addAction(systemMenuKey);

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { FormPopupMenu->popup(mapToGlobal(pos)); });
    m_contents->setUpAreas([this](ContentsEdit& area) { setUpContents(area); });
    // The folder list has no menu of its own: the window's opens there, also in the compact window, where
    // the folder list and the text area cover all of it.
    Folders->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Folders, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { FormPopupMenu->popup(Folders->mapToGlobal(pos)); });
}

void TDravena::setUpContents(ContentsEdit& area) {
    connect(&area, &QPlainTextEdit::textChanged, this, &TDravena::ContentsChange);
    area.onKeyPress = [this](QKeyEvent& e) { return ContentsKeyPress(e); };
    area.onKeyUp = [this](QKeyEvent& e) { ContentsKeyUp(e); };
    area.onMouseUp = [this](QMouseEvent& e) { ContentsMouseUp(e); };
    area.copiesAreSecret = [this] { return m_hasPassword; };
    nameField(&area, QStringLiteral("Folder text"));
    for (QAction* key : m_contentsKeys)
        if (!area.actions().contains(key)) // the first text area carries Ctrl+A from its making
            area.addAction(key);
    // The menu opens on the press and takes the release: the selection is copied before, as a release of
    // any button copies it.
    connect(&area, &QWidget::customContextMenuRequested, this, [this, &area](const QPoint& pos) {
        area.copySelection();
        ContentsPopupMenu->popup(area.mapToGlobal(pos));
    });
}

ContentsEdit* TDravena::Contents() const { return m_contents->shown(); }

// ---- Start-up and lifecycle ----

bool TDravena::FormCreate() {
    if (ProgramDir.isEmpty())
        ProgramDir = core::NotesDir(core::ProgramDirFromExecutable(QCoreApplication::applicationFilePath()));
    LoadSettings();
    SetupSystemMenu();
    if (m_layouts->IsLittle)
        ApplyLittleLayout();
    else
        ApplyBigLayout();
    if (!waitInTray())
        return false;
    // Before the window shows: a notebook that another program holds is not opened a second time. The
    // session that loads it keeps the lock (LoadData).
    if (!holdFileLock(m_notebook, DataFilePath(), true))
        return false;
    showAndPaintNow(this);
    Q_EMIT firstPainted();
    if (!AskPassword(true))
        return false;
    ReallyClose = false;
    LoadData();
    // A window activated while it waited in the tray had no usable text area then: give it the focus
    // now, as an activation would.
    if (isActiveWindow() && Contents()->isEnabled())
        Contents()->setFocus(Qt::ActiveWindowFocusReason);
    showTrayMenu();
    return !m_terminated; // a termination signal may have come while the start-up showed its window
}

void TDravena::SetupSystemMenu() {
    m_systemMenu = SystemMenu::standard();
    for (int i = 0; i < 6; ++i)
        m_systemMenu.deleteByPosition(0);
    m_systemMenu.insert(0, {MenuCommand::Exit, QStringLiteral("&Exit Zelvo for Windows")});
    m_systemMenu.insert(0, {MenuCommand::None, QString(), true});
    m_systemMenu.insert(0, {MenuCommand::About, QStringLiteral("&About Zelvo for Windows")});
    m_systemMenu.insert(0, {MenuCommand::MinimizeWindow, QStringLiteral("Mi&nimize window")});
    m_systemMenu.insert(0, {MenuCommand::Move, QStringLiteral("&Move window")});
}

void TDravena::showSystemMenu() {
    QMenu menu(this);
    for (const SystemMenu::Entry& entry : m_systemMenu.entries()) {
        if (entry.separator) {
            menu.addSeparator();
            continue;
        }
        QAction* a = menu.addAction(QString());
        setCaptionWithKey(a, entry.text);
        a->setData(int(entry.id));
    }
    if (QAction* chosen = menu.exec(mapToGlobal(QPoint(0, 0))))
        SystemCommand(MenuCommand(chosen->data().toInt()));
}

void TDravena::SystemCommand(MenuCommand id) {
    switch (id) {
    case MenuCommand::Exit:
        QuitBtnClick();
        break;
    case MenuCommand::About:
        AboutBtnClick();
        break;
    case MenuCommand::MinimizeWindow:
        QMetaObject::invokeMethod(this, &QWidget::showMinimized, Qt::QueuedConnection);
        break;
    case MenuCommand::Move:
        if (windowHandle())
            windowHandle()->startSystemMove();
        break;
    case MenuCommand::Size:
        if (windowHandle())
            windowHandle()->startSystemResize(Qt::RightEdge | Qt::BottomEdge);
        break;
    case MenuCommand::Close:
        close();
        break;
    default:
        break;
    }
}

void TDravena::MyOnMessage(bool becameActive) {
    // Here the program also becomes active when one of its own questions or menus takes the focus while
    // the window is hidden (the save question of an exit from the tray, of the session's end): those
    // must not bring the window back.
    // Nor does a focus that reaches this window after it was hidden: the X server sent it before the hide
    // (a screen locker moving its keyboard grab does), it is no one turning to the program.
    if (becameActive && !isVisible() && !QApplication::activeModalWidget() && !QApplication::activePopupWidget() &&
        (!windowHandle() || QGuiApplication::focusWindow() != windowHandle()))
        PostWakeUp();
}

void TDravena::PostWakeUp() { QCoreApplication::postEvent(this, new QEvent(wakeUpEventType())); }

void TDravena::SecondStartWakeUp(const QByteArray& activationToken) {
    m_activationToken = activationToken;
    PostWakeUp();
    // A desktop that does not let the window come forward (no token from the launcher, focus-stealing
    // prevention) is asked to show that it wants attention instead: a flashing task bar entry, an urgent
    // window on sway.
    QTimer::singleShot(kAttentionAfterMs, this, [this] {
        QWidget* front = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : this;
        if (front->isVisible() && !front->isActiveWindow())
            QApplication::alert(front);
    });
}

void TDravena::WakeUp() {
    if (m_locked) {
        unlockAfterLock();
        return;
    }
    if (m_waitingInTray) // shown before the notebook is read (a second start)
        placeShownFromTheWait();
    // Shows the window and brings it, or the modal dialog it has open, to the front.
    platform::BringToFront(this, platform::Reveal::ShowHidden, std::exchange(m_activationToken, {}));
}

bool TDravena::event(QEvent* e) {
    if (e->type() == wakeUpEventType()) {
        WakeUp();
        return true;
    }
    if (e->type() == QEvent::WindowActivate && m_locked && !m_unlocking && isVisible() && !isMinimized())
        PostWakeUp(); // shown some other way (the task bar): the password comes first
    if (e->type() == QEvent::WindowActivate && Contents()->isEnabled())
        Contents()->setFocus(Qt::ActiveWindowFocusReason);
    return QWidget::event(e);
}

bool TDravena::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        // Each key once: at the widget that has the focus (or the window itself when nothing has).
        const QWidget* focus = QApplication::focusWidget();
        if (w->window() == this && (w == focus || (!focus && w == this)))
            return FormKeyDown(*static_cast<QKeyEvent*>(e));
    }
    return QWidget::eventFilter(watched, e);
}

bool TDravena::FormKeyDown(QKeyEvent& e) {
    if ((e.key() == Qt::Key_Tab || e.key() == Qt::Key_Backtab) && (e.modifiers() & Qt::ControlModifier)) {
        Folders->setCurrentIndex(store().leastRecent());
        FoldersChange();
        return true;
    }
    if (e.key() == Qt::Key_F6 && !(e.modifiers() & ~Qt::ShiftModifier))
        return m_panes.cycle(QApplication::focusWidget(), !(e.modifiers() & Qt::ShiftModifier));
    if (e.key() == Qt::Key_Escape)
        close();
    return false;
}

QList<QList<QWidget*>> TDravena::focusPanes() const {
    return {
        {Folders, AddBtn, NameEditBtn, DeleteBtn}, {Contents()}, {FindBtn, SaveBtn, PasswordBtn, AboutBtn, QuitBtn}};
}

void TDravena::closeEvent(QCloseEvent* e) {
    bool CanClose = true;
    FormCloseQuery(CanClose);
    if (!CanClose) {
        e->ignore();
        return;
    }
    e->accept();
    m_terminated = true;
    Q_EMIT terminated();
    QCoreApplication::quit();
}

void TDravena::FormCloseQuery(bool& CanClose) {
    if (!ReallyClose) {
        CanClose = false;
        hideToTray();
        return;
    }
    if (!settleSave()) { // the save in flight asks for a password: the exit waits for that answer
        CanClose = false;
        return;
    }
    if (Changed && m_loaded) { // before the load there is nothing of the notebook to save
        const auto answer = askYesNoCancel(this, QStringLiteral("Do you want to save changes?"));
        if (answer == QMessageBox::Cancel)
            CanClose = false;
        else if (answer == QMessageBox::Yes && !SaveBtnClick())
            CanClose = false; // the notes are not on disk: stay, rather than lose them
        else if (answer == QMessageBox::No)
            forgetUnsaved(DataFilePath());
    }
    if (CanClose) {
        if (const auto error = SaveSettings())
            showMessage(this, QStringLiteral("Unable to write file ") + ProgramDir + QStringLiteral("Zelvo.ini") +
                                  QStringLiteral(". \n\r") +
                                  QStringLiteral("Current Zelvo settings can not be saved."));
    }
}

void TDravena::QuitBtnClick() {
    ReallyClose = true;
    close();
    ReallyClose = false;
}

bool TDravena::QueryEndSession() {
    ReallyClose = true;
    bool CanClose = true;
    FormCloseQuery(CanClose);
    ReallyClose = false;
    return CanClose;
}

void TDravena::commitData(platform::SessionEnd& manager) {
    if (!manager.allowsInteraction()) {
        // No questions may be asked: keep the notes rather than drop them.
        SaveWithoutQuestions();
        return;
    }
    const bool goOn = QueryEndSession();
    manager.release();
    if (!goOn)
        manager.cancel();
}

void TDravena::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    if (!e->spontaneous())
        FormHide();
}

void TDravena::FormHide() {
    if (FindForm)
        FindForm->close();
}

// ---- Folder store ----

const core::FolderStore& TDravena::store() const { return m_folders->folders(); }

QByteArray TDravena::GetContentsText() const {
    // The raw text: toPlainText() would turn every no-break space into a plain one.
    return core::DisplayToStored(Contents()->rawText());
}

void TDravena::ShowFolderText(const std::optional<QByteArray>& text) { m_contents->showStored(text); }

void TDravena::StoreCurrentFolder() {
    // Unedited, the text area still shows the folder's stored bytes: nothing to convert or copy.
    if (CurFolder < 0 || !Contents()->isEdited())
        return;
    const QByteArray stored = GetContentsText();
    m_folders->setText(CurFolder, stored);
    Contents()->markStored(stored);
}

void TDravena::FoldersChange() {
    if (store().isEmpty())
        return;
    StoreCurrentFolder();
    const int i = Folders->currentIndex();
    if (i < 0)
        return;
    m_folders->moveToFront(i);
    Folders->setCurrentIndex(0);
    CurFolder = 0;
    ShowFolderText(store().text(0));
    Contents()->setFocus();
}

void TDravena::ContentsChange() {
    // Text typed while the start-up still waits is not the notebook's: the load replaces it.
    if (m_loaded)
        markChanged();
}

void TDravena::DiseableButtons() {
    m_contents->showText(QString());
    Folders->setCurrentIndex(-1);
    for (QWidget* w :
         {static_cast<QWidget*>(Folders), static_cast<QWidget*>(Contents()), static_cast<QWidget*>(NameEditBtn),
          static_cast<QWidget*>(DeleteBtn), static_cast<QWidget*>(FindBtn)})
        w->setEnabled(false);
}

void TDravena::EnableButtons() {
    for (QWidget* w :
         {static_cast<QWidget*>(Folders), static_cast<QWidget*>(Contents()), static_cast<QWidget*>(NameEditBtn),
          static_cast<QWidget*>(DeleteBtn), static_cast<QWidget*>(FindBtn)})
        w->setEnabled(true);
}

// ---- Notebook file ----

QString TDravena::DataFilePath() const { return core::DataFilePath(ProgramDir, DataFileName); }

void TDravena::LoadData() {
    const QString path = DataFilePath();
    if (!m_unlocked || m_unlocked->path() != path) {
        m_unlocked.emplace();
        if (m_unlocked->open(path))
            m_unlocked->unlock(password()); // a wrong one leaves the notebook locked: it is never saved over
    }
    m_notebook.continueWith(std::move(*m_unlocked));
    m_unlocked.reset();
    m_loaded = true;
    updateLockItem();
    m_watcher.watch(path);
    if (m_notebook.readStatus() == core::ReadStatus::CannotOpen ||
        m_notebook.readStatus() == core::ReadStatus::Incomplete)
        reportUnreadableFile(path, m_notebook.readReason());
    else if (const std::optional<qsizetype> line = m_notebook.damagedAtLine())
        showError(this, QStringLiteral("The data file %1 is damaged at line %2. The folders before it are shown; "
                                       "saving will ask before it writes over the file.")
                            .arg(wrappablePath(path))
                            .arg(*line));
    else if (const std::optional<QString>& rest = m_notebook.unreadRest())
        reportUnreadableFile(path, *rest);
    else if (!m_notebook.isUnlocked())
        reportUnreadableFile(path, QStringLiteral("the password does not open it"));
    if (const std::optional<QString> weak = m_notebook.weakKey())
        showMessage(this, QStringLiteral("The data file %1: %2.").arg(wrappablePath(path), *weak));
    if (m_notebook.folders().empty()) {
        CurFolder = -1;
        DiseableButtons();
        if (!m_layouts->IsLittle)
            AddBtn->setFocus();
        offerUnsavedNotes();
        mergeConflictCopies();
        return;
    }
    EnableButtons();
    m_contents->showText(QStringLiteral("Loading data file..."));
    Contents()->repaint();
    m_folders->assign(m_notebook.folders());
    Folders->setCurrentIndex(0);
    CurFolder = 0;
    ShowFolderText(store().text(0));
    Changed = false;
    offerUnsavedNotes();
    mergeConflictCopies();
}

void TDravena::reportUnreadableFile(const QString& path, const QString& reason) {
    showError(this, QStringLiteral("The data file %1 could not be read: %2\n\nThe notes shown may be incomplete. "
                                   "Zelvo will ask before saving over that file.")
                        .arg(wrappablePath(path), reason));
}

bool TDravena::saveQuestions() {
    const QString path = DataFilePath();
    // No is the default: a slip of the Enter key must not replace a file that was not read whole, nor
    // part a notebook from its other names.
    if (m_notebook.overwriteNeedsConfirmation() &&
        !confirm(this,
                 QStringLiteral("The data file %1 could not be read completely when it was opened.\n"
                                "Saving replaces it with the notes shown now. Save anyway?")
                     .arg(wrappablePath(path)),
                 QMessageBox::No))
        return false;
    if (const auto why = m_notebook.hardLinksNeedConfirmation();
        why && !confirm(this, *why + QStringLiteral("\nSave anyway?"), QMessageBox::No))
        return false;
    m_notebook.confirmOverwrite(); // for this save only, once every question was answered yes
    return true;
}

bool TDravena::SaveBtnClick() {
    if (!m_loaded)
        return false; // the folder list is not the notebook yet: never write it over the file
    // The save in flight first; then this one, waited for (the window takes no keys meanwhile).
    m_saveAgain = false;
    return settleSave() && startSave() && settleSave() && m_lastSaveWent;
}

void TDravena::SaveAllClick() {
    if (!m_loaded)
        return;
    if (QApplication::activeModalWidget()) {
        // The tray's Save while a dialog is open: saved and waited for, as the dialog's command finds the
        // notebook as it left it once the dialog closes.
        SaveBtnClick();
        return;
    }
    if (saving()) {
        m_saveAgain = true; // once the one in flight has landed
        return;
    }
    startSave();
}

bool TDravena::startSave() {
    if (!m_loaded || saving() || !saveQuestions())
        return false;
    // What stays on the window's thread: the text out of the document (the worker turns it into stored
    // bytes), and the folder list, whose texts are shared.
    SaveAside::Snapshot snapshot;
    snapshot.folders = store().toFolders();
    m_savedArea = nullptr;
    if (CurFolder >= 0 && Contents()->isEdited()) {
        snapshot.current = CurFolder;
        snapshot.currentText = Contents()->rawText();
        m_savedArea = Contents();
        m_savedAreaEdits = Contents()->editCount();
    }
    m_changesSaved = m_changes;
    m_lastSaveWent = false;
    return m_saves.start(m_notebook, std::move(snapshot),
                         [this](SaveAside::Outcome outcome) { saveLanded(std::move(outcome)); });
}

void TDravena::saveLanded(SaveAside::Outcome outcome) {
    if (!m_settling && QApplication::activeModalWidget()) {
        // A dialog open now may hold a position in the folder list (rename, delete), which a merge would
        // move: the landing waits until it has closed.
        m_pendingLanding = std::move(outcome);
        QTimer::singleShot(kLandingRetryMs, this, &TDravena::landPending);
        return;
    }
    const bool typedSince = m_changes != m_changesSaved;
    // The edited folder's stored bytes, made once by the save, are the folder's now, unless it was edited
    // again (or is no longer the one shown).
    if (outcome.current >= 0 && m_savedArea && m_savedArea == Contents() && CurFolder == outcome.current &&
        Contents()->isEdited() && Contents()->editCount() == m_savedAreaEdits) {
        const QByteArray& stored = outcome.folders[size_t(outcome.current)].text;
        m_folders->setText(CurFolder, stored);
        Contents()->markStored(stored);
    }
    m_savedArea = nullptr;
    if (outcome.error) {
        m_saveAgain = false;
        const QString text = QStringLiteral("The notes could not be saved to %1:\n%2\n\nThey are still here; "
                                            "the file on disk is as it was.")
                                 .arg(wrappablePath(outcome.error->path), outcome.error->reason);
        if (m_quietLanding)
            qWarning("Zelvo: %s", qPrintable(text));
        else
            showError(this, text);
    } else {
        m_lastSaveWent = true;
        saveWentThrough(typedSince, outcome.folders);
    }
    if (std::exchange(m_fileNoticeInSave, false)) // its own write is remembered now: only another's is a change
        fileChanged();
    if (Changed && !(m_recoveryTimer && m_recoveryTimer->isActive()))
        writeRecovery(); // the recovery file covers what the save did not take
    // A Save asked for during this one; a caller that waited for it (exit, lock) decides on its own.
    if (std::exchange(m_saveAgain, false) && Changed && !m_settling)
        SaveAllClick();
}

void TDravena::saveWentThrough(bool typedSince, const core::Folders& given) {
    const QString path = DataFilePath();
    if (m_notebook.passwordFromFile())
        passwordGiven(password());
    if (const std::optional<core::FolderMerge>& merge = m_notebook.lastMerge()) {
        if (typedSince) {
            // What came from the file joins what was typed during the save, which stays unsaved.
            StoreCurrentFolder();
            showFolders(core::MergeFolders(given, store().toFolders(), m_notebook.folders()).toFolders());
        } else {
            showNotebookFolders();
        }
        if (!m_quietLanding)
            showMerge(*merge, m_notebook.passwordFromFile());
    }
    reportVersionProblem(!m_quietLanding);
    if (typedSince)
        return;
    Changed = false;
    forgetUnsaved(path);
    if (!m_quietLanding && Contents()->isEnabled())
        Contents()->setFocus();
}

bool TDravena::settleSave(bool interactive) {
    const bool quiet = std::exchange(m_quietLanding, !interactive);
    const bool settling = std::exchange(m_settling, true);
    const bool settled = m_saves.wait(interactive);
    if (settled && m_pendingLanding)
        saveLanded(*std::exchange(m_pendingLanding, std::nullopt));
    m_settling = settling;
    m_quietLanding = quiet;
    return settled;
}

void TDravena::landPending() {
    if (m_pendingLanding && !QApplication::activeModalWidget())
        saveLanded(*std::exchange(m_pendingLanding, std::nullopt));
    else if (m_pendingLanding)
        QTimer::singleShot(kLandingRetryMs, this, &TDravena::landPending);
}

void TDravena::fileChanged() {
    notebookChangedElsewhere();
    mergeConflictCopies(); // after a reload
}

void TDravena::reportVersionProblem(bool interactive) {
    const std::optional<QString>& problem = m_notebook.versionProblem();
    if (!problem || std::exchange(m_versionProblemReported, true))
        return;
    const QString text = QStringLiteral("The notes were saved, but the file they replaced could not be kept as an "
                                        "earlier version: %1")
                             .arg(*problem);
    if (interactive)
        showError(this, text + QStringLiteral("\n\nZelvo will not say this again until it is started again."));
    else
        qWarning("Zelvo: %s", qPrintable(text));
}

} // namespace zelvo::ui

#include "dravena.moc"
