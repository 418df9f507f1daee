// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace zelvo::ui {

// The file dialog of "Open/create data file". It offers *.zlv files, starts in the directory it is given,
// takes an existing file or, after asking, the name of one to create, and keeps the last chosen file name
// as the preset of its next use. The process's current directory is left alone.
class OpenDataDlg {
public:
    static constexpr const char* kTitle = "Open/create data file";
    static constexpr const char* kFilter = "Zelvo Data files (*.zlv)";

    // The full path chosen, or nothing when the user cancels.
    std::optional<QString> Execute(QWidget* parent, const QString& initialDir);

    QString fileName() const { return m_fileName; }

private:
    QString m_fileName = QStringLiteral("NewFile.zlv");
};

} // namespace zelvo::ui
