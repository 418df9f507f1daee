// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/key_derivation_aside.h"

#include "core/secret_bytes.h"

#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>

namespace zelvo::ui {

namespace {

// How often the waiting side looks whether the worker is done: nothing is posted across threads, so a
// dropped derivation can never reach an object that is gone.
constexpr int kPollMs = 10;

// The password, owned by the work that derives from it (a function object must be copyable).
std::shared_ptr<const core::SecretBytes> OwnCopy(QByteArrayView password) {
    return std::make_shared<const core::SecretBytes>(password);
}

} // namespace

KeyDerivationAside::~KeyDerivationAside() { cancel(); }

KeyDerivationAside::Result KeyDerivationAside::derive(QByteArrayView password,
                                                      const core::Notebook::KeyDerivation& derivation) {
    std::optional<std::optional<core::strong::Key>> key =
        run<std::optional<core::strong::Key>>([password = OwnCopy(password), derivation] {
            return core::strong::Key::Derive(password->view(), derivation.limits, derivation.salt);
        });
    if (!key)
        return {};
    if (!*key)
        return {End::NoMemory, std::nullopt};
    return {End::Derived, std::move(*key)};
}

bool KeyDerivationAside::runAndWait(std::function<void()> task, const std::function<bool()>& done) {
    QThreadPool::globalInstance()->start(std::move(task));
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || (m_dropped && m_dropped()))
            loop.quit();
    });
    poll.start(kPollMs);
    m_cancelled = false;
    m_loop = &loop;
    loop.exec();
    m_loop = nullptr;
    return !m_cancelled && !(m_dropped && m_dropped()) && done();
}

void KeyDerivationAside::cancel() {
    if (!m_loop)
        return;
    m_cancelled = true;
    m_loop->quit();
}

} // namespace zelvo::ui
