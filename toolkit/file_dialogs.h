// The open and save dialogs of a form. Execute goes through the desktop
// (desktop.h), so tests answer it without a modal window.
#pragma once

#include <string>

#include <QString>

#include "toolkit/desktop.h"

class QWidget;

namespace toolkit {

class FileDialog {
public:
    FileDialog(QWidget* owner, FileDialogKind kind) : owner_(owner), kind_(kind) {}
    // "Description|pattern|Description|pattern".
    void SetFilter(const QString& filter) { filter_ = filter; }
    // Added to a name typed without one, e.g. ".flv".
    void SetDefaultExt(const QString& ext) { defaultExt_ = ext; }
    // Shows the dialog; true when the user chose a file.
    bool Execute();
    // The chosen file, as the file system spells it.
    std::string FileName() const;
    // The name the next Execute proposes, as if the user had chosen it.
    void SetFileName(const QString& fileName) { fileName_ = fileName; }

private:
    QWidget* owner_;
    FileDialogKind kind_;
    QString filter_;
    QString defaultExt_;
    QString fileName_;
};

class OpenDialog : public FileDialog {
public:
    explicit OpenDialog(QWidget* owner) : FileDialog(owner, FileDialogKind::Open) {}
};

class SaveDialog : public FileDialog {
public:
    explicit SaveDialog(QWidget* owner) : FileDialog(owner, FileDialogKind::Save) {}
};

}  // namespace toolkit
