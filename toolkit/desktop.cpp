#include "toolkit/desktop.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace toolkit {

namespace {

// "Flash 4 Variables file|*.flv|Tous|*.*" becomes Qt's
// "Flash 4 Variables file (*.flv)", "Tous (*.*)".
QStringList NameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return filters;
}

class RealDesktop final : public Desktop {
public:
    // Modal exec() runs a local event loop: timer ticks go on meanwhile.
    std::optional<QString> RunFileDialog(const FileDialogRequest& request, QWidget* owner) override {
        QFileDialog dialog(owner);
        const bool open = request.kind == FileDialogKind::Open;
        dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        // A typed name that does not exist is still given to the caller,
        // whose open then says "Fichier introuvable".
        dialog.setFileMode(QFileDialog::AnyFile);
        // Saving over an existing file is not questioned. Qt's own dialog
        // treats the filter and the default extension the same everywhere.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setNameFilters(NameFilters(request.filter));
        QString suffix = request.defaultExt;
        if (suffix.startsWith(QLatin1Char('.'))) suffix.remove(0, 1);
        dialog.setDefaultSuffix(suffix);
        if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().constFirst();
    }

    void RunMessageBox(const BoxRecord& box, QWidget* owner) override {
        QMessageBox message(box.icon == BoxIcon::Stop ? QMessageBox::Critical : QMessageBox::NoIcon,
                            box.caption, box.text, QMessageBox::NoButton, owner);
        // A message box is announced as an alert, with its caption and its
        // text; the stop icon is said in words.
        auto* icon = message.findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
        if (icon && box.icon == BoxIcon::Stop) icon->setAccessibleName(QStringLiteral("Erreur"));
        for (const QString& caption : box.buttons) message.addButton(caption, QMessageBox::AcceptRole);
        message.exec();
    }

    void Beep() override { QApplication::beep(); }
};

RealDesktop realDesktop;
Desktop* current = &realDesktop;

}  // namespace

Desktop& CurrentDesktop() { return *current; }

ScriptedDesktop::ScriptedDesktop() : previous_(current) { current = this; }

ScriptedDesktop::~ScriptedDesktop() { current = previous_; }

std::optional<QString> ScriptedDesktop::RunFileDialog(const FileDialogRequest& request, QWidget*) {
    fileDialogs_.push_back(request);
    if (answers_.empty()) return std::nullopt;
    const bool chosen = answers_.front().has_value();
    const QString fileName = answers_.front().value_or(QString());
    answers_.pop_front();
    if (!chosen) return std::nullopt;
    return fileName;
}

void ScriptedDesktop::RunMessageBox(const BoxRecord& box, QWidget*) { boxes_.push_back(box); }

}  // namespace toolkit
