// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program's main window for the benchmarks: its real platform services, a program folder of its own
// with the notebook written into it, started and active.
#include "core/notebook_file.h"
#include "platform/plugin_sound_output.h"
#include "platform/screen_info.h"
#include "platform/tray_shell.h"
#include "ui/contents_edit.h"
#include "ui/dravena.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <vector>

#include <memory>

namespace zelvo::bench {

class Window {
public:
    explicit Window(const core::Folders& folders) {
        if (core::WriteNotebookFile(dataPath(), folders, {}))
            qFatal("the notebook could not be written");
        m_window = std::make_unique<ui::TDravena>(
            ui::TDravenaOptions{.tray = m_tray, .sound = m_sound, .screen = m_screen, .programDir = programDir()});
        if (!m_window->FormCreate())
            qFatal("the window did not start");
        activate();
        waitForTheFill();
    }

    QString programDir() const { return m_dir.path() + QLatin1Char('/'); }
    QString path(const QString& name) const { return programDir() + name; }
    QString dataPath() const { return path(QStringLiteral("Zelvo.zlv")); }

    void activate() const {
        m_window->show();
        m_window->activateWindow();
        QApplication::setActiveWindow(m_window.get());
        QApplication::processEvents();
    }
    // A big folder's text comes in slices from the event loop after it shows: the figures start from a
    // folder that is all there, as it is once the user has looked at it for a moment.
    void waitForTheFill() const {
        while (contents()->isFilling())
            QApplication::processEvents();
    }
    ui::TDravena& w() const { return *m_window; }
    ui::ContentsEdit* contents() const { return m_window->Contents(); }
    QComboBox* folders() const { return m_window->Folders; }

private:
    QTemporaryDir m_dir;
    platform::QtTrayShell m_tray;
    platform::PluginSoundOutput m_sound;
    platform::QtScreenInfo m_screen;
    std::unique_ptr<ui::TDravena> m_window; // goes before the services it uses
};

// The median of several runs' figures, and the time one piece of work takes, in milliseconds.
inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

inline double TimeMs(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace zelvo::bench
