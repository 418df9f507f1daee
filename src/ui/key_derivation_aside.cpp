#include "ui/key_derivation_aside.h"

#include "core/secret_bytes.h"

#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <memory>

namespace zelvo::ui {

namespace {

// What the worker owns: shared with the waiting side, which may go first (a cancelled derivation).
struct Job {
    core::SecretBytes password;
    core::Notebook::KeyDerivation derivation;
    std::optional<core::strong::Key> key;
    std::atomic<bool> done{false};
};

// How often the waiting side looks whether the worker is done: nothing is posted across threads, so a
// dropped derivation can never reach an object that is gone.
constexpr int kPollMs = 10;

} // namespace

KeyDerivationAside::~KeyDerivationAside() { cancel(); }

KeyDerivationAside::Result KeyDerivationAside::derive(QByteArrayView password,
                                                      const core::Notebook::KeyDerivation& derivation) {
    auto job = std::make_shared<Job>();
    job->password = core::SecretBytes(password);
    job->derivation = derivation;
    QThreadPool::globalInstance()->start([job] {
        job->key = core::strong::Key::Derive(job->password.view(), job->derivation.limits, job->derivation.salt);
        job->password.clear();
        job->done.store(true, std::memory_order_release);
    });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (job->done.load(std::memory_order_acquire))
            loop.quit();
    });
    poll.start(kPollMs);
    m_cancelled = false;
    m_loop = &loop;
    loop.exec();
    m_loop = nullptr;
    if (m_cancelled || !job->done.load(std::memory_order_acquire))
        return {}; // cancelled, or the program ends: the worker keeps the job until it ends
    if (!job->key)
        return {End::NoMemory, std::nullopt};
    return {End::Derived, std::move(job->key)};
}

void KeyDerivationAside::cancel() {
    if (!m_loop)
        return;
    m_cancelled = true;
    m_loop->quit();
}

} // namespace zelvo::ui
