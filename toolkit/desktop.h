// The one door to everything modal or audible: the file dialogs, the message
// boxes and the beep. The program reaches them only through CurrentDesktop(),
// so a test can put a ScriptedDesktop in its place, answer the dialogs and
// read every box that was shown, and never wait on a modal window.
#pragma once

#include <deque>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

class QWidget;

namespace toolkit {

enum class BoxIcon { None, Stop };

// One message box, as the user sees it.
struct BoxRecord {
    QString caption;
    BoxIcon icon = BoxIcon::None;
    QString text;
    QStringList buttons;  // in order, by caption
};

enum class FileDialogKind { Open, Save };

// What a file dialog is asked to show.
struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::Open;
    QString filter;      // "Description|pattern|Description|pattern"
    QString defaultExt;  // ".flv"
    QString fileName;    // the name proposed
};

class Desktop {
public:
    virtual ~Desktop() = default;
    // Runs a file dialog; the chosen file name, or nothing when cancelled.
    virtual std::optional<QString> RunFileDialog(const FileDialogRequest& request, QWidget* owner) = 0;
    // Shows a box and returns when the user has closed it.
    virtual void RunMessageBox(const BoxRecord& box, QWidget* owner) = 0;
    virtual void Beep() = 0;
};

// The desktop in use: the real one unless a ScriptedDesktop is alive.
Desktop& CurrentDesktop();

// A desktop for tests: file dialogs take their answers from a queue (a name,
// or a cancel; an empty queue cancels), boxes and beeps are recorded and
// return at once. Installs itself for its lifetime.
class ScriptedDesktop final : public Desktop {
public:
    ScriptedDesktop();
    ~ScriptedDesktop() override;
    ScriptedDesktop(const ScriptedDesktop&) = delete;
    ScriptedDesktop& operator=(const ScriptedDesktop&) = delete;

    void ChooseFile(const QString& fileName) { answers_.push_back(fileName); }
    void CancelFileDialog() { answers_.push_back(std::nullopt); }

    const std::vector<FileDialogRequest>& fileDialogs() const { return fileDialogs_; }
    const std::vector<BoxRecord>& boxes() const { return boxes_; }
    // The window each box belonged to, in the same order.
    const std::vector<QWidget*>& boxOwners() const { return boxOwners_; }
    int beeps() const { return beeps_; }
    void Forget() {
        fileDialogs_.clear();
        boxes_.clear();
        boxOwners_.clear();
        beeps_ = 0;
    }

    std::optional<QString> RunFileDialog(const FileDialogRequest& request, QWidget* owner) override;
    void RunMessageBox(const BoxRecord& box, QWidget* owner) override;
    void Beep() override { ++beeps_; }

private:
    Desktop* previous_;
    std::deque<std::optional<QString>> answers_;
    std::vector<FileDialogRequest> fileDialogs_;
    std::vector<BoxRecord> boxes_;
    std::vector<QWidget*> boxOwners_;
    int beeps_ = 0;
};

}  // namespace toolkit
