// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/secure_memory.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using zelvo::core::SecureWipe;

TEST(SecureMemory, WipeZeroesTheBytesItOwnsAndSparesSharedOnes) {
    QByteArray password("secret password");
    const char* bytes = password.constData();
    const qsizetype size = password.size();
    SecureWipe(password);
    EXPECT_TRUE(password.isEmpty());
    ASSERT_EQ(password.constData(), bytes) << "the wiped buffer is kept until the array goes";
    EXPECT_EQ(QByteArray(bytes, size), QByteArray(size, '\0'));

    QByteArray shared("kept by another");
    const QByteArray other = shared;
    SecureWipe(shared);
    EXPECT_TRUE(shared.isEmpty());
    EXPECT_EQ(other, QByteArray("kept by another"));
}

TEST(SecureMemory, WipeOfRawMemory) {
    char buffer[] = "0123456789";
    SecureWipe(buffer, sizeof buffer - 1);
    EXPECT_EQ(QByteArray(buffer, sizeof buffer - 1), QByteArray(10, '\0'));
}

TEST(SecureMemory, AProcessThatKeepsItsMemoryPrivateHasNoCoreDump) {
    // In a child: the setting is for the rest of the process.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const bool before = zelvo::core::MemoryIsPrivate();
        const bool set = zelvo::core::KeepMemoryPrivate();
        ::_exit(!before && set && zelvo::core::MemoryIsPrivate() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
