// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/file_error.h"
#include "core/folder_store.h"
#include "core/notebook.h"
#include "core/recovery_file.h"
#include "platform/file_watcher.h"
#include "ui/design_scale.h"
#include "ui/find_dlg.h"
#include "ui/focus_panes.h"
#include "ui/idle_timer.h"
#include "ui/layout_switcher.h"
#include "ui/save_aside.h"
#include "ui/system_menu.h"

#include <QByteArray>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;

namespace zelvo::platform {
class ScreenInfo;
class SessionEnd;
class SoundOutput;
class TrayShell;
} // namespace zelvo::platform

namespace zelvo::components {
class TNotifyIcon;
} // namespace zelvo::components

namespace zelvo::ui {

class ContentsEdit;
class ContentsStack;
class OpenDataDlg;
class FolderListModel;

// What the main window needs from outside: the platform services (the caller owns them and keeps them
// until the window is gone: the program its real ones, a test its fakes) and where the program lives.
struct TDravenaOptions {
    platform::TrayShell& tray;
    platform::SoundOutput& sound;
    platform::ScreenInfo& screen;
    QString programDir = {}; // empty: core::NotesDir() of the executable's folder
};

// The main window: the notebook's folders, the text area and every command of the program. Each
// handler is short; the folder store, the notebook file, the settings and the layouts do the work.
class TDravena : public QWidget {
    Q_OBJECT
public:
    explicit TDravena(const TDravenaOptions& options);
    ~TDravena() override;

    // The start-up sequence; false when the user gave up at the password prompt (the program ends).
    bool FormCreate();

    // Fields, in the order the program declares them.
    // The layouts' fields (BigRazmeri, LittleTop, LittleLeft, LittleWidth, LittleHeight, LittleOnTop and
    // IsLittle) belong to layouts().
    QString ProgramDir;
    int CurFolder = -1;
    bool Changed = false;
    // The notebook's password: the session keeps it, in guarded memory (empty: none).
    QByteArrayView password() const { return m_notebook.password(); }
    bool ReallyClose = false;
    QPointer<QWidget> AboutForm;
    QPointer<TFindDlg> FindForm;
    bool ShowRequested = false;
    QString DataFileName = QStringLiteral("Zelvo.zlv");

    // Controls.
    QLabel* FolderLabel = nullptr;
    QComboBox* Folders = nullptr;
    QPushButton* AddBtn = nullptr;
    QPushButton* NameEditBtn = nullptr;
    QPushButton* DeleteBtn = nullptr;
    // The text area shown: the current folder's (see ContentsStack).
    ContentsEdit* Contents() const;
    QPushButton* FindBtn = nullptr;
    QPushButton* SaveBtn = nullptr;
    QPushButton* PasswordBtn = nullptr;
    QPushButton* AboutBtn = nullptr;
    QPushButton* QuitBtn = nullptr;
    QMenu* ContentsPopupMenu = nullptr;
    QMenu* FormPopupMenu = nullptr;
    QMenu* TrayPopupMenu = nullptr;
    components::TNotifyIcon* NotifyIcon = nullptr;
    // Menu items the handlers change.
    QAction* LittleBigZelvoMnu1 = nullptr;
    QAction* LittleBigZelvoMnu2 = nullptr;
    QAction* AlwaysOnTopMnu = nullptr;
    QAction* AlwaysOnTopMnu2 = nullptr;
    QAction* ShowAtStartupMnu1 = nullptr;
    QAction* ShowAtStartupMnu2 = nullptr;
    QAction* FoldersMnuLine = nullptr;
    QAction* AddFolderMnu = nullptr;
    QAction* EditFolderMnu = nullptr;
    QAction* DeleteFolderMnu = nullptr;

    // The folders, most recently used first (the current one is item 0).
    const core::FolderStore& store() const;
    LayoutSwitcher& layouts() { return *m_layouts; }
    const LayoutSwitcher& layouts() const { return *m_layouts; }
    // The folder list as the combo box shows it; every change of the folders goes through it.
    FolderListModel& folderList() { return *m_folders; }
    const SystemMenu& systemMenu() const { return m_systemMenu; }
    // The text areas: the one shown and the kept ones.
    ContentsStack& contentsStack() { return *m_contents; }
    const ContentsStack& contentsStack() const { return *m_contents; }
    // The data file's full path by the location rule.
    QString DataFilePath() const;
    // Whether the notebook has been read; until then nothing writes the data file.
    bool notebookLoaded() const { return m_loaded; }

    // Folder store.
    QByteArray GetContentsText() const;
    void ShowFolderText(const std::optional<QByteArray>& text);
    void StoreCurrentFolder();
    void FoldersChange();
    void ContentsChange();
    void DiseableButtons();
    void EnableButtons();

    // Notebook file.
    void LoadData();
    // Saves and waits for the save: true when the notebook is on disk. For the commands that need the
    // answer before they go on (exit, lock, open another notebook, a conflict copy's merge); the Save button,
    // Ctrl+S and the tray's Save all save in the background (SaveAllClick).
    bool SaveBtnClick();
    // Saves off the window's thread: the window keeps painting and taking keys while the notebook is
    // written. What is typed meanwhile is part of the next save (Changed stays set); a request while a save
    // is in flight saves what is new once that one has landed.
    void SaveAllClick();
    // Whether a save is in flight; waits for it and takes its answer (the message of a failure too).
    bool saving() const { return m_saves.running() || m_pendingLanding.has_value(); }
    bool waitForSave() { return settleSave(); }
    // A save that is done while a dialog is open lands once it has closed; this often it looks.
    static constexpr int kLandingRetryMs = 200;

    // Lifecycle.
    void SetupSystemMenu();
    void QuitBtnClick();
    void FormCloseQuery(bool& CanClose);
    void FormHide();
    void PostWakeUp();
    // A later start asked to see the window; `activationToken` is its launcher's, or empty.
    void SecondStartWakeUp(const QByteArray& activationToken);
    // The system-menu commands, as the message hook dispatches them.
    void SystemCommand(MenuCommand id);
    // The end of the desktop session: true lets it go on.
    bool QueryEndSession();
    // The end of the session with no interaction allowed (SIGTERM, SIGHUP, SIGINT): the notes and the
    // settings are saved without a question or a message box, then the program ends.
    void EndSession();
    // The save of an end without interaction: the notes when changed, and the settings. A failure shows no
    // box: it goes to standard error, the file stays as it was, and the notes go to a file beside it
    // (".unsaved-<date>-<time>"). True when the notes are in the data file.
    bool SaveWithoutQuestions();
    // The desktop session's end as its manager asks (commitDataRequest): with questions allowed, the close
    // query, whose Cancel refuses the end; without, the notes and the settings are kept without a question.
    void commitData(platform::SessionEnd& end);

    // Folder commands and the window's keys.
    void AddBtnClick();
    void NameEditBtnClick();
    void DeleteBtnClick();

    // Text commands.
    void UndoMnuClick();
    void CopyMnuClick();
    void CutMnuClick();
    void PasteMnuClick();
    void DeleteMnuClick();
    void SelectAllMnu2Click();
    void HiddenSelectAllClick();
    bool ContentsKeyPress(QKeyEvent& e);
    void ContentsKeyUp(QKeyEvent& e);
    void ContentsMouseUp(QMouseEvent& e);

    // Password and notebook switching.
    // `session` opens the data file; a session that holds its lock brings it (Ctrl+O to another file).
    bool AskPassword(bool ShowOpenBtn, core::Notebook session = {});
    // The password prompt until `session` opens with the password typed (or Ctrl+O opened another file);
    // false when the user gave up.
    bool promptPassword(core::Notebook& session, bool ShowOpenBtn);
    // A file that protects the notes less than the notebook did when last seen here is opened only when
    // the user says so; No opens the notebook as it was locked, or ends the start-up. False: nothing opened.
    bool settleWeaker(core::Notebook& session);
    // Whether the user takes a file weaker in the ways `weaker` says for the notebook; `otherwise` says
    // what No does. No is the default.
    bool takeWeakerFile(const QStringList& weaker, const QString& otherwise);
    bool OpenDataFile(bool LoadIt);
    void ClearFolders();
    void PasswordBtnClick();
    void ChangePasswordHiddenMnu1Click() { PasswordBtnClick(); }
    void OpenDataFileMnuClick() { OpenDataFile(true); }
    void OpenDatabaseMnu2Click() { OpenDataFile(true); }

    // Find.
    void FindBtnClick();
    void FindMnuClick() { FindBtnClick(); }
    void FindNextMnuClick();
    void FindNextText();
    // Closes Find and wipes the text it looked for (at a lock); its place and choices stay.
    void forgetFind();

    // Settings and layouts.
    void LoadSettings();
    std::optional<core::FileError> SaveSettings();
    void ShowAtStartupMnu1Click();
    void ShowAtStartupMnu2Click() { ShowAtStartupMnu1Click(); }
    void SetOnTop(bool flag) { m_layouts->SetOnTop(flag); }
    void AlwaysOnTopMnuClick() { SetOnTop(!m_layouts->onTop()); }
    void SaveBigLayout() { m_layouts->SaveBigLayout(); }
    void SaveLittleLayout() { m_layouts->SaveLittleLayout(); }
    void ApplyLittleLayout() { m_layouts->ApplyLittleLayout(); }
    void ApplyBigLayout() { m_layouts->ApplyBigLayout(); }
    void GoLittle();
    void GoBig();
    void LittleZelvoBtnClick() { GoLittle(); }
    void LittleBigZelvoMnu1Click();
    void LittleBigZelvoMnu2Click() { LittleBigZelvoMnu1Click(); }
    void ShowLittleZelvoHiddenMnuClick() { GoLittle(); }
    void ShowBigZelvoHiddenMnuClick() { GoBig(); }
    void LittleZelvoMnuClick() { GoLittle(); }
    void FormResize() { m_layouts->FormResize(); }

    // About and help.
    void AboutBtnClick();
    void HelpHiddenMnuClick();

    // Tray.
    void NotifyIconLeftClick();
    void NotifyIconRightClick();
    void NotifyIconDblClick();
    void ViewFormMnuClick() { GoBig(); }
    void AboutTrayMnuClick() { AboutBtnClick(); }
    void LockMnuClick() { LockNotebook(); }

    // The lock of a password notebook (the tray's Lock item, the idle time of the settings, the screen's
    // lock): unsaved changes are saved (a failed save keeps the notebook open and says why), the texts and
    // the password are forgotten, the window hides. The next show asks for the password. True when locked.
    bool LockNotebook();
    // The desktop locked its screen: locks when the settings ask for locks (a lock time is set).
    void ScreenLocked();
    bool isLocked() const { return m_locked; }
    QAction* LockMnu = nullptr;

    // Sets ShowRequested, which ends the start-up's wait in the tray.
    void RequestShow();

Q_SIGNALS:
    void terminated();
    void showRequested();
    // The start-up's window is on the screen, painted: what need not come before that can be set up now.
    void firstPainted();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void createControls();
    void createMenus();
    // Gives a text area the window's handlers, the text area's menu and keys, and its accessible name.
    void setUpContents(ContentsEdit& area);
    QAction* addItem(QMenu* menu, const char* name, const QString& caption, void (TDravena::*handler)());
    QAction* addHiddenItem(QMenu* menu, QWidget* carrier, const char* name, const QString& caption,
                           const QKeySequence& key, void (TDravena::*handler)());
    void WakeUp();
    void MyOnMessage(bool becameActive);
    void showSystemMenu();
    bool FormKeyDown(QKeyEvent& e);
    // The questions before a save over a file that was not read whole, or that has other names: false
    // when one was answered No.
    bool saveQuestions();
    // Starts the save in the background; false when it did not start (not loaded, or a question said No).
    bool startSave();
    void saveLanded(SaveAside::Outcome outcome);
    // After a save that went through: the merge it made shown, the recovery file gone unless notes changed
    // since the save's snapshot. `typedSince`: they did.
    void saveWentThrough(bool typedSince, const core::Folders& given);
    // Waits for the save in flight and lands it (its prompts asked, or declined when not `interactive`: no box
    // is shown then). False when it cannot wait: the prompt of that save is open further up the stack.
    bool settleSave(bool interactive = true);
    void landPending();
    // A notice of the file watcher during a save is looked at once the save has landed.
    void fileChanged();
    void resizeEvent(QResizeEvent* e) override;
    int scaled(int designPixels) const;
    void reportUnreadableFile(const QString& path, const QString& reason);
    // Once a run: the last save could not keep the file it replaced as a version (the save itself went
    // through). `interactive`: in a message box, else on standard error.
    void reportVersionProblem(bool interactive);
    void rescueNotes(const core::FileError& error);
    // The recovery file (dravena_recovery.cpp). Sets Changed, and writes the unsaved notes a moment later.
    void markChanged();
    void writeRecovery();
    void recoveryWritten(const std::optional<QString>& problem);
    // The unsaved notes of that notebook are saved or given up: its recovery file goes.
    void forgetUnsaved(const QString& notebookPath);
    // Once for each notebook opened: notes it did not save, left by a run that ended without saving them.
    void offerUnsavedNotes();
    void offerUnsavedFile(const QString& file);
    // Takes the advisory lock of the notebook at `path` into `session`, the session that is to open it,
    // so that no other program writes the file while this window has it open. False when another program
    // holds it (the user is told). The open notebook's session keeps the lock of its own file.
    bool holdFileLock(core::Notebook& session, const QString& path, bool atStartUp);
    // A password was given: the process is kept out of core dumps, and the lock item follows.
    void passwordGiven(QByteArrayView password);
    // A notebook that another program changed (dravena_changes.cpp).
    void notebookChangedElsewhere();
    std::optional<QByteArray> askChangedFilePassword(bool again);
    // Another password, for a file whose password is not the notebook's: `why` first, then the prompt;
    // `again` after one that did not open it. Nothing: the user declined.
    std::optional<QByteArray> askOtherPassword(const QString& why, bool again);
    void showMerge(const core::FolderMerge& merge, bool newPassword);
    static QString folderNames(const QList<QByteArray>& names); // "A", "B" as a message shows them
    // The lines of a merge's message: what came from `source` ("the file", "the copy"), what was deleted,
    // renamed and kept twice, with true counts.
    static QString mergeReportText(const core::MergeReport& report, const QString& source);
    // That `source` ("The file") had a new password, which the notes are saved with from now on.
    static QString newPasswordText(const QString& source);
    void showNotebookFolders();
    // Shows `folders` in the folder list; the folder being shown stays current when it is still there.
    void showFolders(const core::Folders& folders);
    // The conflict copies beside the data file (dravena_conflicts.cpp).
    struct CopiesMerged {
        QStringList paths;
        core::MergeReport report;
        std::optional<core::SecretBytes> password; // another password, typed to open a copy: the notes' from now on
    };
    void mergeConflictCopies();
    bool unlockCopy(core::Notebook& copy);
    static QString readingCopy(const QString& path); // what the window says while it derives a copy's key
    void saveMergedCopies(const core::Folders& folders, const CopiesMerged& what);
    bool waitInTray();
    void placeShownFromTheWait();
    void watchTheTray();
    void showTrayMenu();
    void showTrayIcon();
    void hideToTray();
    bool canLock() const;
    void updateLockItem();
    // Asks for the password of the locked notebook and reads it again; the prompt's Exit ends the program.
    void unlockAfterLock();

    QString settingsPath() const;
    int captionHeight() const;
    // F6's panes: the folder row, the text area, the bottom row of buttons.
    QList<QList<QWidget*>> focusPanes() const;
    void createTrayIcon();

    platform::TrayShell* m_tray;
    platform::SoundOutput* m_sound;
    platform::ScreenInfo* m_screen;

    // How often a window hidden in the tray looks whether the tray is still there.
    static constexpr int kTrayWatchMs = 1000;
    // How long a second start's wake-up may take to bring the window forward before it asks for attention.
    static constexpr int kAttentionAfterMs = 700;
    QTimer* m_trayWatch = nullptr;
    bool m_waitingInTray = false;
    std::unique_ptr<FolderListModel> m_folders;
    std::unique_ptr<ContentsStack> m_contents;
    QList<QAction*> m_contentsKeys;            // the keys every text area carries: Ctrl+F, F3 and Ctrl+A
    std::unique_ptr<LayoutSwitcher> m_layouts; // made once the controls it lays out exist
    std::unique_ptr<OpenDataDlg> m_openDlg;
    // The open notebook: the file, its password and format, what a save over it needs, its lock.
    core::Notebook m_notebook;
    // Saves m_notebook in the background; the notebook is its worker's while a save is in flight, so the
    // window waits for it (settleSave) before anything else reads or changes the notebook. After
    // m_notebook: it goes first, and lets the save in flight end.
    SaveAside m_saves{*this, [this](bool again) { return askChangedFilePassword(again); }};
    quint64 m_changes = 0;              // counts markChanged(): what a save in flight did not take
    quint64 m_changesSaved = 0;         // ... as counted at its snapshot
    QPointer<ContentsEdit> m_savedArea; // the text area whose text it took, and its edit count then
    quint64 m_savedAreaEdits = 0;
    bool m_saveAgain = false;                           // a save was asked for while one was in flight
    bool m_fileNoticeInSave = false;                    // the file watcher spoke while one was in flight
    std::optional<SaveAside::Outcome> m_pendingLanding; // done, and waiting for a dialog to close
    bool m_settling = false;                            // settleSave() is landing it
    bool m_quietLanding = false;                        // a landing with no box (the end of the session)
    bool m_lastSaveWent = false;                        // the last save that landed put the notes on disk
    bool m_hasPassword = false; // the notebook has a password (read on the window's thread at any time)
    // The notebook the password prompt opened, kept for the load that follows so that a large notebook
    // is read and deciphered once; only used for the same path.
    std::optional<core::Notebook> m_unlocked;
    // Tells when another program changes the data file; while the notes are unchanged they are reloaded.
    platform::FileWatcher m_watcher;
    // Conflict copies left where they are in this run (declined password, unreadable): not asked about
    // or reported again unless they change.
    struct PassedCopy {
        QString path;
        std::optional<core::FileIdentity> identity;
        bool is(const QString& copy) const;
    };
    std::vector<PassedCopy> m_passedCopies;
    bool m_mergingCopies = false; // its own prompts and save must not start another merge
    bool m_copiesAgain = false;
    bool m_showAtStartup = true;
    bool m_terminated = false;
    bool m_notesLost = false; // the end of the session could write the unsaved notes nowhere
    SystemMenu m_systemMenu;
    bool m_loaded = false;
    bool m_versionProblemReported = false;
    DesignScale m_scale{this};
    QByteArray m_activationToken;    // from the last second start, used by the next wake-up
    QMenu* m_trayWaitMenu = nullptr; // the start-up wait's menu, for trays that draw menus themselves
    IdleTimer* m_idle = nullptr;
    FocusPanes m_panes{[this] { return focusPanes(); }};
    bool m_locked = false;    // the notebook is locked: its texts and password are forgotten
    bool m_unlocking = false; // the prompt after a lock is open
    // The checks the window starts by itself (a file changed elsewhere, a conflict copy) while they run:
    // a lock closes their boxes rather than wait for them, and locks once they have unwound.
    class OwnCheck {
    public:
        explicit OwnCheck(TDravena& w);
        ~OwnCheck();
        OwnCheck(const OwnCheck&) = delete;
        OwnCheck& operator=(const OwnCheck&) = delete;

    private:
        TDravena& m_w;
    };
    int m_ownChecks = 0;
    bool m_lockClosedChecks = false; // a lock closed their boxes: what they would ask or do is left undone
    void closeOwnChecks();
    // Work of the window's own on a worker thread (dravena_work.cpp), a key derivation above all: while it
    // runs, the window paints, shows a busy cursor and says what it does in a line over the text area. Work
    // whose result must meet the notes as they were (a merge) holds the window's input meanwhile; other work
    // lets the user go on, and looks afterwards whether its result still fits. It is one of the window's own
    // checks: a lock drops it, and locks once it has unwound.
    class AtWork {
    public:
        enum class Input { Taken, Held };
        AtWork(TDravena& w, const QString& what, Input input);
        ~AtWork();
        AtWork(const AtWork&) = delete;
        AtWork& operator=(const AtWork&) = delete;
        // Whether the work is to be dropped: a lock came, or `superseded` says so.
        std::function<bool()> dropped(std::function<bool()> superseded = {}) const;

    private:
        TDravena& m_w;
        OwnCheck m_check;
        bool m_held;
    };
    int m_atWork = 0;
    int m_inputHeld = 0;
    QLabel* m_working = nullptr; // the line that says what the window works on
    // Unlocks `session` with `password` as Notebook::unlock does, a strong file's key derived aside while
    // the window says `what`. Nothing when the derivation was dropped (see AtWork).
    std::optional<bool> unlockAside(core::Notebook& session, QByteArrayView password, const QString& what,
                                    AtWork::Input input, std::function<bool()> superseded = {});
    bool m_reloading = false;   // a file changed elsewhere is being read again
    bool m_reloadAgain = false; // it changed again meanwhile: what was derived for it is dropped
    QTimer* m_recoveryTimer = nullptr;
    bool m_recoveryDirty = false;    // changed since the recovery file was last written
    bool m_recoveryInFlight = false; // a write is on its way
    bool m_recoveryAgain = false;    // another one is due when it is done
    bool m_recoveryProblemReported = false;
    QString m_unsavedOfferedFor;
    // Last, so that it goes first: its last jobs (a removal at exit) are done before the window goes.
    std::unique_ptr<core::RecoveryWriter> m_recoveryWriter = std::make_unique<core::RecoveryWriter>();
};

} // namespace zelvo::ui
