// SPDX-License-Identifier: GPL-3.0-or-later
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

// Qt's multimedia and meta-object parts want an application object.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Let the audio backend finish its replies to the sound server before it is torn down at exit.
    for (QDeadlineTimer left(200); !left.hasExpired();)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return result;
}
