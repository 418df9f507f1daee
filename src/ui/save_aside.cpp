// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/save_aside.h"

#include "core/secure_memory.h"
#include "core/text_encoding.h"

#include <QMetaObject>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace zelvo::ui {

// Shared by the two threads; the worker may outlive a SaveAside that abandons it only until it is joined.
struct SaveAside::Job {
    std::mutex mutex;
    std::condition_variable wake; // either side: a question, an answer, the end
    core::Notebook* notebook = nullptr;
    Snapshot snapshot;
    Landed landed;
    std::thread thread;
    // The worker's question: `question` counts them, so that an answer given late (its prompt was declined
    // by wait() meanwhile) is never taken for the answer to the next one.
    int question = 0;
    bool asking = false;
    bool again = false;
    bool answering = false; // the owner's thread shows the prompt now
    std::optional<std::optional<QByteArray>> answer;
    bool abandoned = false; // the SaveAside goes: every question is declined
    bool done = false;
    Outcome outcome;
};

SaveAside::SaveAside(QObject& owner, core::Notebook::PasswordPrompt prompt)
    : m_owner(owner), m_prompt(std::move(prompt)) {}

SaveAside::~SaveAside() {
    if (!m_job)
        return;
    {
        const std::lock_guard lock(m_job->mutex);
        m_job->abandoned = true;
        if (m_job->asking && !m_job->answer)
            m_job->answer.emplace();
        m_job->wake.notify_all();
    }
    m_job->thread.join();
}

bool SaveAside::start(core::Notebook& notebook, Snapshot snapshot, Landed landed) {
    if (m_job)
        return false;
    auto job = std::make_shared<Job>();
    job->notebook = &notebook;
    job->snapshot = std::move(snapshot);
    job->landed = std::move(landed);
    m_job = job;
    QObject* const owner = &m_owner;
    job->thread = std::thread([this, job, owner] {
        Snapshot& given = job->snapshot;
        if (given.currentText && given.current >= 0 && size_t(given.current) < given.folders.size()) {
            // The raw text: its line breaks and no-break spaces as the text area holds them.
            given.folders[size_t(given.current)].text = core::DisplayToStored(*given.currentText);
            core::SecureWipe(*given.currentText);
            job->outcome.current = given.current;
        }
        given.currentText.reset();
        const auto prompt = [&](bool again) -> std::optional<QByteArray> {
            std::unique_lock lock(job->mutex);
            if (job->abandoned)
                return std::nullopt;
            ++job->question;
            job->asking = true;
            job->again = again;
            job->answer.reset();
            job->wake.notify_all();
            QMetaObject::invokeMethod(
                owner, [this, job] { answerPrompt(job); }, Qt::QueuedConnection);
            job->wake.wait(lock, [&] { return job->answer.has_value(); });
            job->asking = false;
            return *std::exchange(job->answer, std::nullopt);
        };
        std::optional<core::FileError> error = job->notebook->save(given.folders, prompt);
        const std::lock_guard lock(job->mutex);
        job->outcome.error = std::move(error);
        job->outcome.folders = std::move(given.folders);
        job->done = true;
        job->wake.notify_all();
        QMetaObject::invokeMethod(
            owner, [this, job] { land(job); }, Qt::QueuedConnection);
    });
    return true;
}

void SaveAside::answerPrompt(const std::shared_ptr<Job>& job) {
    std::unique_lock lock(job->mutex);
    if (m_job != job || !job->asking || job->answering || job->answer)
        return; // answered already (by wait()), or a question of a save that has landed
    job->answering = true;
    const int question = job->question;
    const bool again = job->again;
    lock.unlock();
    std::optional<QByteArray> password = m_prompt ? m_prompt(again) : std::nullopt;
    lock.lock();
    job->answering = false;
    if (job->asking && job->question == question && !job->answer)
        job->answer = std::move(password);
    else if (password)
        core::SecureWipe(*password); // declined meanwhile: the worker no longer waits for it
    job->wake.notify_all();
}

void SaveAside::land(const std::shared_ptr<Job>& job) {
    if (m_job != job)
        return; // landed by wait() already
    {
        const std::lock_guard lock(job->mutex);
        if (!job->done)
            return;
    }
    job->thread.join();
    m_job.reset(); // before the landing, which may start the next save
    Landed landed = std::move(job->landed);
    landed(std::move(job->outcome));
}

bool SaveAside::wait(bool prompts) {
    const std::shared_ptr<Job> job = m_job;
    if (!job)
        return true;
    std::unique_lock lock(job->mutex);
    while (!job->done) {
        if (job->asking && !job->answer) {
            if (!prompts) {
                job->answer.emplace(); // declined
                job->wake.notify_all();
                continue;
            }
            if (job->answering)
                return false; // its prompt is open further up this thread's stack, and the worker waits for it
            lock.unlock();
            answerPrompt(job);
            lock.lock();
            continue;
        }
        job->wake.wait(lock);
    }
    lock.unlock();
    land(job);
    return true;
}

} // namespace zelvo::ui
