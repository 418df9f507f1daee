// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/file_identity.h"

#include "core/secret_bytes.h"

#include <sodium.h>

#include <cstring>

namespace zelvo::core {

namespace {

constexpr size_t kHashBytes = 32;
static_assert(sizeof(crypto_generichash_state) <= 384 && alignof(crypto_generichash_state) <= 64);

crypto_generichash_state* State(std::array<unsigned char, 384>& storage) {
    return reinterpret_cast<crypto_generichash_state*>(storage.data());
}

} // namespace

QByteArray HashBytes(QByteArrayView bytes) {
    BytesHasher hasher;
    hasher.add(bytes);
    return hasher.result();
}

BytesHasher::BytesHasher() {
    SodiumReady();
    crypto_generichash_init(State(m_state), nullptr, 0, kHashBytes);
}

void BytesHasher::add(QByteArrayView piece) {
    crypto_generichash_update(State(m_state), reinterpret_cast<const unsigned char*>(piece.data()),
                              static_cast<unsigned long long>(piece.size()));
}

QByteArray BytesHasher::result() const {
    alignas(64) std::array<unsigned char, 384> copy = m_state; // finishing consumes the state
    QByteArray hash(qsizetype(kHashBytes), Qt::Uninitialized);
    crypto_generichash_final(State(copy), reinterpret_cast<unsigned char*>(hash.data()), kHashBytes);
    return hash;
}

} // namespace zelvo::core
