#include "toolkit/desktop.h"

#include <algorithm>

#include <QApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

#include "toolkit/form.h"
#include "toolkit/window_manager.h"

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

QLocale French() { return QLocale(QLocale::French, QLocale::France); }

// The columns of Qt's file list.
constexpr int kSizeColumn = 1;
constexpr int kKindColumn = 2;
constexpr int kDateColumn = 3;

// Qt's file list writes its sizes and dates in the system's language and
// the kinds of its entries in English, whatever translation is loaded; this
// one writes all three in French, like every other text of the dialog.
class FrenchFileList final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files) return QIdentityProxyModel::data(index, role);
        const QModelIndex file = mapToSource(index);
        switch (index.column()) {
            case kSizeColumn: return files->isDir(file) ? QString() : FileSize(files->size(file));
            case kKindColumn: {
                const QString suffix = files->fileInfo(file).suffix();
                return files->isDir(file) ? QStringLiteral("Dossier")
                       : suffix.isEmpty() ? QStringLiteral("Fichier")
                                          : QStringLiteral("Fichier ") + suffix;
            }
            case kDateColumn: return French().toString(files->lastModified(file), QLocale::ShortFormat);
            default: return QIdentityProxyModel::data(index, role);
        }
    }

private:
    // "81 octets", "1,2 Mo"; French takes the singular below two.
    static QString FileSize(qint64 bytes) {
        if (bytes < 2) return QString::number(bytes) + QStringLiteral(" octet");
        return French().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
    }
};

// Qt sizes the file list's date column for a short American date; the
// column's French title and a French date, with its four-digit year, need
// more. The column gets what they need and the dialog grows by as much, so
// that the other columns keep their widths.
void WidenDateColumn(QFileDialog& dialog) {
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!tree || !tree->model() || tree->model()->columnCount() <= kDateColumn) return;
    QHeaderView* header = tree->header();
    const QString title = tree->model()->headerData(kDateColumn, Qt::Horizontal).toString();
    const QString date = QLocale().toString(QDateTime(QDate(2000, 12, 31), QTime(23, 59)), QLocale::ShortFormat);
    const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const int needed =
        std::max(header->fontMetrics().horizontalAdvance(title), tree->fontMetrics().horizontalAdvance(date)) + margin;
    const int lacking = needed - header->sectionSize(kDateColumn);
    if (lacking <= 0) return;
    header->resizeSection(kDateColumn, needed);
    dialog.resize(dialog.width() + lacking, dialog.height());
}

// Room a caption bar needs beside its text, whatever the window manager:
// the window menu or icon on one side, up to three buttons on the other
// (minimise, which some grant every window whatever it asks, maximise and
// close), each about 32 px with its spacing, and the caption centred
// between them, as Breeze and GNOME centre it, so as much room each side.
constexpr int kCaptionButton = 32;
constexpr int kCaptionBarMargin = 8;
constexpr int kCaptionBarExtra = 2 * (3 * kCaptionButton + kCaptionBarMargin);

// The width a box needs for the window manager to show its whole caption,
// measured in the bold face most caption bars use, in the form's font or
// the desktop's caption font, whichever is wider.
int CaptionWidth(const QString& caption, const QFont& font) {
    int widest = 0;
    for (QFont face : {font, QFontDatabase::systemFont(QFontDatabase::TitleFont)}) {
        face.setBold(true);
        widest = std::max(widest, QFontMetrics(face).horizontalAdvance(caption));
    }
    return widest + kCaptionBarExtra;
}

// A message box whose frame is centred over its owner's frame, every time:
// Qt places a box before it has its final size, so a long text leaves it off
// centre, and before the window manager has drawn the box's frame, which it
// leaves out: placed again once the window manager has said what frame it
// draws.
class CentredMessageBox final : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);  // the final size
        QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
        if (!owner) return;
        PlaceWithFrame(this, [this, owner](const QMargins& extents) {
            const QSize frame = size().grownBy(extents);
            QPoint placed = owner->frameGeometry().center() - QPoint(frame.width() / 2, frame.height() / 2);
            if (const QScreen* screen = owner->screen()) {
                // Wholly on the screen.
                const QRect area = screen->availableGeometry();
                const int right = std::max(area.left(), area.right() + 1 - frame.width());
                const int bottom = std::max(area.top(), area.bottom() + 1 - frame.height());
                placed = {std::clamp(placed.x(), area.left(), right), std::clamp(placed.y(), area.top(), bottom)};
            }
            // The client's own position: the window manager leaves it there
            // and draws the frame around it.
            return placed + QPoint(extents.left(), extents.top());
        });
    }
};

// True when a window of the program that is shown stays on top.
bool AnyWindowStaysOnTop() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [](const QWidget* window) {
        return window->isVisible() && (window->windowFlags() & Qt::WindowStaysOnTopHint);
    });
}

// Runs a modal dialog of `owner`: active as soon as it is shown, and the
// keyboard back in the owner once it is closed.
int RunModal(QDialog& dialog, QWidget* owner) {
    QTimer::singleShot(0, &dialog, [&dialog] { Activate(&dialog); });
    const int result = dialog.exec();
    const QPointer<QWidget> window = owner ? owner->window() : nullptr;
    if (window && window->isVisible()) Activate(window);
    return result;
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
        dialog.setProxyModel(new FrenchFileList(&dialog));
        WidenDateColumn(dialog);
        if (RunModal(dialog, owner) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().constFirst();
    }

    void RunMessageBox(const BoxRecord& box, QWidget* owner) override {
        CentredMessageBox message(box.icon == BoxIcon::Stop ? QMessageBox::Critical : QMessageBox::NoIcon, box.caption,
                                  box.text, QMessageBox::NoButton, owner);
        // A message box is announced as an alert, with its caption and its
        // text; the stop icon is said in words.
        auto* icon = message.findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
        if (icon && box.icon == BoxIcon::Stop) icon->setAccessibleName(QStringLiteral("Erreur"));
        for (const QString& caption : box.buttons) message.addButton(caption, QMessageBox::AcceptRole);
        // A box is at least as wide as its caption; Qt sizes it to its text
        // and buttons alone.
        if (auto* grid = qobject_cast<QGridLayout*>(message.layout())) {
            grid->addItem(
                new QSpacerItem(CaptionWidth(box.caption, message.font()), 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                grid->rowCount(), 0, 1, grid->columnCount());
        }
        // Over every window of the program, those that stay on top too.
        if (AnyWindowStaysOnTop()) message.setWindowFlag(Qt::WindowStaysOnTopHint);
        SetWindowKind(&message, WindowKind::Dialog);
        RunModal(message, owner);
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

void ScriptedDesktop::RunMessageBox(const BoxRecord& box, QWidget* owner) {
    boxes_.push_back(box);
    boxOwners_.push_back(owner);
}

}  // namespace toolkit
