#pragma once

#include "core/notebook.h"
#include "core/strong_format.h"

#include <QByteArrayView>
#include <optional>

class QEventLoop;

namespace zelvo::ui {

// Derives a strong notebook's key (Argon2id: half a second and 256 MiB at the default limits, more for a
// file that asks more) on a worker thread while the event loop goes on, so that the window keeps painting
// and its timers run. The worker has its own copy of the password in guarded memory; a derivation that is
// cancelled is dropped: the worker ends on its own, and its key and password are wiped with it.
class KeyDerivationAside {
public:
    KeyDerivationAside() = default;
    KeyDerivationAside(const KeyDerivationAside&) = delete;
    KeyDerivationAside& operator=(const KeyDerivationAside&) = delete;
    ~KeyDerivationAside();

    enum class End { Derived, Cancelled, NoMemory };
    struct Result {
        End end = End::Cancelled;
        std::optional<core::strong::Key> key; // when Derived
    };
    // Waits in a local event loop until the key is derived or cancel() is called.
    Result derive(QByteArrayView password, const core::Notebook::KeyDerivation& derivation);
    // Drops the derivation under way (called by the event loop during derive()); none: nothing happens.
    void cancel();
    bool running() const { return m_loop != nullptr; }

private:
    QEventLoop* m_loop = nullptr;
    bool m_cancelled = false;
};

} // namespace zelvo::ui
