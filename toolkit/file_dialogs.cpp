/*
 * Keeps one name as both the proposal sent to the desktop and its answer.
 */
#include "toolkit/file_dialogs.h"

#include <QFile>

namespace toolkit {

bool FileDialog::Execute() {
    const std::optional<QString> chosen =
        CurrentDesktop().RunFileDialog(FileDialogRequest{kind_, filter_, defaultExt_, fileName_}, owner_);
    // A cancel keeps the earlier name, which FileName still returns.
    if (!chosen) return false;
    fileName_ = *chosen;
    return true;
}

std::string FileDialog::FileName() const { return QFile::encodeName(fileName_).toStdString(); }

}  // namespace toolkit
