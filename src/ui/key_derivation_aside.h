// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/notebook.h"
#include "core/strong_format.h"

#include <QByteArrayView>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QEventLoop;

namespace zelvo::ui {

// Derives a strong notebook's key (Argon2id: half a second and 256 MiB at the default limits, more for a
// file that asks more), or does other work made of such derivations, on a worker thread while the event
// loop goes on, so that the window keeps painting and its timers run. The worker owns what it works with
// (its own copies of the passwords, in guarded memory); work that is cancelled or dropped is never used:
// the worker ends on its own, and its keys and passwords are wiped with it.
class KeyDerivationAside {
public:
    // `dropped` is asked while the work runs: true drops it (a lock, a newer change of the file).
    explicit KeyDerivationAside(std::function<bool()> dropped = {}) : m_dropped(std::move(dropped)) {}
    KeyDerivationAside(const KeyDerivationAside&) = delete;
    KeyDerivationAside& operator=(const KeyDerivationAside&) = delete;
    ~KeyDerivationAside();

    enum class End { Derived, Cancelled, NoMemory };
    struct Result {
        End end = End::Cancelled;
        std::optional<core::strong::Key> key; // when Derived
    };
    // Waits in a local event loop until the key is derived, cancel() is called or the work is dropped.
    Result derive(QByteArrayView password, const core::Notebook::KeyDerivation& derivation);
    // Runs `work` on the worker in the same way; nothing when it was cancelled or dropped.
    template <typename T> std::optional<T> run(std::function<T()> work);
    // Drops the work under way (called by the event loop during derive() or run()); none: nothing happens.
    void cancel();
    bool running() const { return m_loop != nullptr; }

private:
    // Starts `task` on the worker and waits until `done` says it ended; false when it was cancelled or
    // dropped first (or the program ends): `task` then keeps what it owns until it ends.
    bool runAndWait(std::function<void()> task, const std::function<bool()>& done);

    std::function<bool()> m_dropped;
    QEventLoop* m_loop = nullptr;
    bool m_cancelled = false;
};

template <typename T> std::optional<T> KeyDerivationAside::run(std::function<T()> work) {
    struct Job {
        std::function<T()> work;
        std::optional<T> result;
        std::atomic<bool> done{false};
    };
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    const bool ended = runAndWait(
        [job] {
            job->result = job->work();
            job->work = nullptr; // what it holds (passwords) goes at once
            job->done.store(true, std::memory_order_release);
        },
        [job] { return job->done.load(std::memory_order_acquire); });
    if (!ended)
        return std::nullopt;
    return std::move(job->result);
}

} // namespace zelvo::ui
