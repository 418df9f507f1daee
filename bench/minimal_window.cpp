// SPDX-License-Identifier: GPL-3.0-or-later
// The floors of any Qt Widgets program: one window with one line of text, shown and painted; or, given
// a text file, one window with a bare QPlainTextEdit holding that text, of the size and font of Zelvo's
// text area.
#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal Qt window"));
    window.resize(542, 416);
    if (argc > 1) {
        QFile file(QString::fromLocal8Bit(argv[1]));
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        auto* text = new QPlainTextEdit(&window);
        text->setGeometry(8, 44, 525, 331);
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPixelSize(18);
        text->setFont(font);
        text->setPlainText(QString::fromUtf8(file.readAll()));
    } else {
        auto* layout = new QVBoxLayout(&window);
        auto* label = new QLabel(QStringLiteral("the quiet river, seven letters and a garden"), &window);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    window.show();
    return QApplication::exec();
}
