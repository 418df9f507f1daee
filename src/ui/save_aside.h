// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/file_error.h"
#include "core/notebook.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace zelvo::ui {

// Saves the window's notebook on a thread of its own, so that the window keeps painting and taking keys
// while a big notebook is enciphered and written; the merge with a file that another program changed, and
// any key it derives, are done there too. One save at a time. The notebook is the worker's from start() until
// the save has landed: the window leaves it alone meanwhile. A password prompt that the save needs is shown
// on the window's thread (posted there, or answered by wait()), never while the window blocks on the worker.
class SaveAside {
public:
    // The notes as the window has them when the save starts, taken cheaply: the folders share their texts
    // with the window's, and the folder being edited comes as the text area's text, turned into stored bytes
    // on the worker. Those bytes are made once: the file is written from them, and the window keeps them.
    struct Snapshot {
        core::Folders folders;
        int current = -1;                   // the folder whose text is `currentText`
        std::optional<QString> currentText; // its text as the text area holds it, when edited since stored
    };
    struct Outcome {
        std::optional<core::FileError> error;
        core::Folders folders; // what was given to the save, the edited folder's text as stored bytes
        int current = -1;      // that folder, when its text was made by the save
    };
    using Landed = std::function<void(Outcome)>;

    // `owner` is the window: the landing and the prompts are delivered in its thread's event loop.
    SaveAside(QObject& owner, core::Notebook::PasswordPrompt prompt);
    // Lets the save in flight end (its prompts declined) without landing it.
    ~SaveAside();
    SaveAside(const SaveAside&) = delete;
    SaveAside& operator=(const SaveAside&) = delete;

    // Starts saving `notebook`, which must outlive the save; `landed` runs in the owner's event loop once the
    // save is done, unless wait() lands it first. Nothing while another save is in flight (running()).
    bool start(core::Notebook& notebook, Snapshot snapshot, Landed landed);
    bool running() const { return m_job != nullptr; }
    // Blocks until the save in flight is done, then lands it; nothing to wait for is true at once. With
    // `prompts`, a password the save asks for is asked here (a modal prompt); without, it is declined. False
    // when it cannot wait: the prompt of that save is open now, further up this thread's stack.
    bool wait(bool prompts = true);

private:
    struct Job;
    // In the owner's thread: answers the worker's prompt, or lands the save once it is done.
    void answerPrompt(const std::shared_ptr<Job>& job);
    void land(const std::shared_ptr<Job>& job);

    QObject& m_owner;
    core::Notebook::PasswordPrompt m_prompt;
    std::shared_ptr<Job> m_job; // the save in flight
};

} // namespace zelvo::ui
