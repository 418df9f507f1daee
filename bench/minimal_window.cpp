// The floor of any Qt Widgets program: one window with one line of text, shown and painted.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal Qt window"));
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(QStringLiteral("the quiet river, seven letters and a garden"), &window);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    window.resize(542, 416);
    window.show();
    return QApplication::exec();
}
