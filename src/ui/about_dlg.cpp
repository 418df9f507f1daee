// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/about_dlg.h"

#include "assets.h"
#include "components/stored_form.h"
#include "components/wave_file.h"

#include <QEvent>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace zelvo::ui {

namespace {

QFont serif(int pixels, bool bold) {
    QFont font;
    // Metric-compatible faces first, where the original face is missing.
    font.setFamilies({QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"), QStringLiteral("Tinos"),
                      QStringLiteral("Nimbus Roman")});
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QFont sans(int pixels, bool bold = false) {
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

void setColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

QFrame* whitePanel(QWidget* parent, const char* name, const QRect& geometry) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QLatin1String(name));
    panel->setGeometry(geometry);
    panel->setAutoFillBackground(true);
    setColour(panel, QPalette::Window, Qt::white);
    return panel;
}

// A label that sizes itself to its text, at left/top.
QLabel* label(QWidget* parent, const char* name, const QString& text, int left, int top, const QFont& font,
              const QColor& colour) {
    auto* lbl = new QLabel(text, parent);
    lbl->setObjectName(QLatin1String(name));
    lbl->setFont(font);
    setColour(lbl, QPalette::WindowText, colour);
    lbl->move(left, top);
    lbl->adjustSize();
    return lbl;
}

// A picture stretched to its place; an empty path leaves it empty.
QLabel* image(QWidget* parent, const char* name, const QRect& geometry, const QString& resource = {}) {
    auto* img = new QLabel(parent);
    img->setObjectName(QLatin1String(name));
    img->setGeometry(geometry);
    img->setScaledContents(true);
    if (!resource.isEmpty())
        img->setPixmap(QPixmap(resource));
    return img;
}

constexpr QColor kBlue(0, 0, 255);
constexpr QColor kNavy(0, 0, 128);

} // namespace

TAboutDlg::TAboutDlg(QWidget* owner, platform::SoundOutput& sound)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    assets::InitAssets();
    setObjectName(QStringLiteral("AboutDlg"));
    setWindowTitle(QStringLiteral("About Zelvo for Windows"));
    setFont(sans(13));
    setFixedSize(339, 308);

    Panel = whitePanel(this, "Panel", {6, 7, 328, 295});
    Panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    ZelvoImage = image(Panel, "ZelvoImage", {104, 8, 68, 101}, QStringLiteral(":/zelvo/about/product.png"));
    const QFont title = serif(33, true), subtitle = serif(20, true);
    ZelvoLbl = label(Panel, "ZelvoLbl", QStringLiteral("Zelvo "), 10, 13, title, kBlue);
    VersionLbl = label(Panel, "VersionLbl", QStringLiteral("version 1.5"), 10, 49, subtitle, kBlue);
    WinLbl = label(Panel, "WinLbl", QStringLiteral("for Windows"), 10, 76, subtitle, kBlue);
    C_Lbl = label(Panel, "C_Lbl", QStringLiteral("made with care by"), 151, 16, subtitle, kBlue);
    SignatureImage = image(Panel, "SignatureImage", {168, 40, 150, 40}, QStringLiteral(":/zelvo/about/signature.png"));
    CreditLbl = label(Panel, "CreditLbl", QStringLiteral("for you"), 247, 80, subtitle, kBlue);
    LeftZelvo = image(Panel, "LeftZelvo", {24, 117, 30, 45}, QStringLiteral(":/zelvo/about/side.png"));
    RightZelvo = image(Panel, "RightZelvo", {272, 117, 33, 49});
    DecorImage = image(Panel, "DecorImage", {26, 170, 276, 86}, QStringLiteral(":/zelvo/about/decor.png"));

    BackgroundPanel = whitePanel(Panel, "BackgroundPanel", {55, 111, 217, 64});
    ScrollPanel = whitePanel(BackgroundPanel, "ScrollPanel", {6, 2, 204, 367});
    buildCredits();

    CloseBtn = new QPushButton(QStringLiteral("Have a nice day!"), Panel);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    CloseBtn->setGeometry(72, 256, 185, 30);
    CloseBtn->setToolTip(QStringLiteral("Close this about dialog"));
    CloseBtn->setAutoDefault(false);
    connect(CloseBtn, &QPushButton::clicked, this, &TAboutDlg::CloseBtnClick);
    setFocusProxy(CloseBtn);

    AboutWave = new components::TWaveFile(this, &sound);
    AboutWave->SetName(QStringLiteral("AboutWave"));
    QFile stored(QString::fromLatin1(kStoredForm));
    if (stored.open(QIODevice::ReadOnly)) {
        // A damaged sound only costs the sound: the box plays nothing, as it would without one.
        const std::optional<QString> error = components::ReadComponentFromBytes(stored.readAll(), *AboutWave, this);
        if (error)
            qWarning("About box: %s", qUtf8Printable(*error));
    }

    ScrollTimer = new QTimer(this);
    ScrollTimer->setObjectName(QStringLiteral("ScrollTimer"));
    ScrollTimer->setInterval(70);
    connect(ScrollTimer, &QTimer::timeout, this, &TAboutDlg::ScrollTimerTimer);
    ScrollTimer->start();

    if (const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));

    FormCreate();
}

void TAboutDlg::buildCredits() {
    Label5 = label(ScrollPanel, "Label5", QStringLiteral("Zelvo for Windows"), 0, 0, serif(23, false), kNavy);
    Label5->setAttribute(Qt::WA_TranslucentBackground);
    struct Line {
        const char* name;
        const char* text;
        int top;
        QFont font;
        QColor colour;
    };
    const QColor maroon(128, 0, 0), green(0, 110, 0), teal(0, 110, 120), purple(110, 0, 130);
    const Line lines[] = {
        {"Label1", "version 1.5", 29, sans(13, true), kNavy},
        {"Label2", "Your notes, kept private,", 50, sans(13), Qt::black},
        {"Label3", "one folder at a time.", 66, sans(13), Qt::black},
        {"Label4", "Written in C++", 88, serif(17, true), maroon},
        {"Label6", "with Qt", 104, serif(17, true), maroon},
        {"Label7", "Pictures and sound", 126, sans(13, true), green},
        {"Label8", "by the Zelvo makers", 142, sans(13), green},
        {"Label9", "Thanks to everyone", 206, sans(13), teal},
        {"Label10", "who tried it early", 222, sans(13), teal},
        {"Label11", "and told us what to mend.", 238, sans(13), teal},
        {"Label12", "Thanks for using", 262, serif(19, true), kBlue},
        {"Label13", "Zelvo!", 280, serif(23, true), kBlue},
        {"Label14", "Slow and steady", 306, sans(13, true), purple},
        {"Label15", "keeps your notes safe.", 322, sans(13), purple},
        {"Label16", "See you soon!", 344, serif(17, true), kNavy},
    };
    const int width = ScrollPanel->width();
    Label5->setGeometry(0, 0, width, Label5->height());
    Label5->setAlignment(Qt::AlignHCenter);
    for (const Line& line : lines) {
        QLabel* lbl =
            label(ScrollPanel, line.name, QString::fromLatin1(line.text), 0, line.top, line.font, line.colour);
        lbl->setGeometry(0, line.top, width, lbl->height());
        lbl->setAlignment(Qt::AlignHCenter);
    }
    ScrollSignatureImage = image(ScrollPanel, "ScrollSignatureImage", {27, 160, 150, 40});
}

void TAboutDlg::FormCreate() {
    WrapTop = -ScrollPanel->height() - 5;
    // Each picture is kept once; the copies are made here.
    RightZelvo->setPixmap(LeftZelvo->pixmap());
    ScrollSignatureImage->setPixmap(SignatureImage->pixmap());
}

void TAboutDlg::FormActivate() {
    try {
        ScrollPanel->move(ScrollPanel->x(), BackgroundPanel->height());
        ScrollTimer->start();
        AboutWave->Play();
    } catch (const std::exception&) {
        // A missing or unplayable sound is skipped without a word; the credits scroll on.
    }
}

void TAboutDlg::FormDeactivate() { ScrollTimer->stop(); }

void TAboutDlg::ScrollTimerTimer() {
    int top = ScrollPanel->y() - 1;
    if (top < WrapTop)
        top = BackgroundPanel->height();
    ScrollPanel->move(ScrollPanel->x(), top);
}

void TAboutDlg::CloseBtnClick() { reject(); }

bool TAboutDlg::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    else if (event->type() == QEvent::WindowDeactivate)
        FormDeactivate();
    return QDialog::event(event);
}

} // namespace zelvo::ui
