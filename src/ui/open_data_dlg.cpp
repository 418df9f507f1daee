// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/open_data_dlg.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace zelvo::ui {

namespace {

// An open dialog that also takes a name that does not exist yet: the folder must exist, and creating the
// file must be confirmed.
class CreatePromptFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override {
        const QStringList files = selectedFiles();
        if (files.isEmpty())
            return QFileDialog::accept();
        const QFileInfo info(files.first());
        if (info.isDir())
            return QFileDialog::accept(); // opens the folder
        const QString shown = QDir::toNativeSeparators(info.absoluteFilePath());
        if (!info.absoluteDir().exists()) {
            QMessageBox::warning(this, windowTitle(),
                                 tr("%1\nPath does not exist.\nCheck the path and try again.").arg(shown));
            return;
        }
        if (!info.exists() &&
            QMessageBox::question(this, windowTitle(),
                                  tr("%1\nThis file does not exist.\nDo you want to create it?").arg(shown),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes)
            return;
        QFileDialog::accept();
    }
};

} // namespace

std::optional<QString> OpenDataDlg::Execute(QWidget* parent, const QString& initialDir) {
    CreatePromptFileDialog dialog(parent, QString::fromLatin1(kTitle), initialDir, QString::fromLatin1(kFilter));
    dialog.setObjectName(QStringLiteral("OpenDlg"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(m_fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = QFileInfo(dialog.selectedFiles().first()).absoluteFilePath();
    m_fileName = QFileInfo(chosen).fileName();
    return chosen;
}

} // namespace zelvo::ui
