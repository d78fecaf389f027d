// Real file faults met through the editor's "Ouvrir" and "Enregistrer": the
// file dialogs answered through the desktop seam, the error box read back
// from it. Whatever the fault, the box shows the message of its error code
// (after the count, for a save), the document stays as it was, the old file
// keeps every byte and no temporary file stays in the folder.
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QTemporaryDir>
#include <QTest>

#include "document/variable_document.h"
#include "pages_testing.h"
#include "runtime/messages.h"

using namespace pages_testing;
namespace fs = std::filesystem;

namespace {

// The fruits entries form the one collection that OpenSample expects, while titre and n are plain
// values. %E0 is a single byte, not a UTF-8 pair. The link test compares a save with this exact
// text, so it must stay in the form the editor itself writes.
const std::string kSample = "fruitsmax=2&fruits1=pomme&fruits2=poire&titre=Bonjour%20%E0%20tous&n=3";
// Shares no name with kSample, so a wrongly loaded or overwritten file shows up in the
// comparisons.
const std::string kOld = "ancienmax=1&ancien1=%E9t%E9&garde=oui";

// Sorted because directory_iterator gives no fixed order. Dot files are included, so a hidden
// temporary file would show, but subfolders are not entered and need a listing of their own.
std::vector<std::string> Listing(const QString& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(QFile::encodeName(dir).toStdString())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string Native(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Holds a file the way another running editor that writes it does.
class HeldByAnotherInstance {
public:
    // flock belongs to the open file description, so this lock conflicts with another open of the
    // file even inside the same process. LOCK_NB makes a lock already taken fail at once instead
    // of hanging the test, and without O_CREAT a missing file is not created.
    explicit HeldByAnotherInstance(const QString& path) : fd_(::open(Native(path).c_str(), O_RDWR | O_CLOEXEC)) {
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd_);
            // Makes held() false and keeps the destructor from closing the descriptor a second
            // time.
            fd_ = -1;
        }
    }
    ~HeldByAnotherInstance() {
        // Closing the only descriptor also releases the lock.
        if (fd_ >= 0) ::close(fd_);
    }
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

}  // namespace

class EditorFileFaultsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around every test function and every data row, so each row
    // gets fresh forms, a fresh desktop and an empty folder.
    void init();
    void cleanup();

    void openFailureShowsItsMessageAndKeepsTheDocument_data();
    void openFailureShowsItsMessageAndKeepsTheDocument();
    void saveFailureShowsItsMessageAfterTheCountAndKeepsTheOldFile_data();
    void saveFailureShowsItsMessageAfterTheCountAndKeepsTheOldFile();
    void fullDiskInTheMiddleOfASave();
    void saveThroughALinkKeepsTheLinkAndTheFilesBits();

private:
    // Opens the sample file through "Ouvrir", so the document holds it.
    void OpenSample();
    // OpenSample, and beside sample.flv the file old.flv and the folder "sub".
    void Prepare();
    QString Path(const char* name) const { return dir_->filePath(QString::fromLatin1(name)); }

    std::unique_ptr<toolkit::ScriptedDesktop> desktop_;
    std::unique_ptr<QTemporaryDir> dir_;
};

void EditorFileFaultsTest::init() {
    desktop_ = std::make_unique<toolkit::ScriptedDesktop>();
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QVERIFY(StartForms());
}

void EditorFileFaultsTest::cleanup() {
    // The forms go first, while the desktop and the folder still exist. Resetting dir_ then
    // deletes the folder with its contents.
    DestroyForms();
    desktop_.reset();
    dir_.reset();
}

void EditorFileFaultsTest::OpenSample() {
    WriteBytes(Path("sample.flv"), kSample);
    Open(*desktop_, Path("sample.flv"));
    QCOMPARE(TakeBoxes(*desktop_), QStringList());
    QCOMPARE(Form1->Document.CollectionCount(), 1);
}

void EditorFileFaultsTest::Prepare() {
    OpenSample();
    WriteBytes(Path("old.flv"), kOld);
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("sub")));
}

void EditorFileFaultsTest::openFailureShowsItsMessageAndKeepsTheDocument_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("held");
    QTest::addColumn<QString>("box");
    QTest::newRow("held by another instance") << QStringLiteral("old.flv") << true << Shown(runtime::IoMessage(32));
    // Codes 2 and 3 differ by what is missing: here the folder exists and only the file is gone,
    // in the next row the folder itself is absent.
    QTest::newRow("chosen, then removed before the read")
        << QStringLiteral("gone.flv") << false << Shown(runtime::IoMessage(2));
    QTest::newRow("a missing folder") << QStringLiteral("nowhere/old.flv") << false << Shown(runtime::IoMessage(3));
    QTest::newRow("a folder given as the file") << QStringLiteral("sub") << false << Shown(runtime::IoMessage(5));
}

void EditorFileFaultsTest::openFailureShowsItsMessageAndKeepsTheDocument() {
    QFETCH(QString, name);
    QFETCH(bool, held);
    QFETCH(QString, box);
    Prepare();
    // A copy by value, taken before the click, so the later comparison covers the whole document
    // and not just its counts.
    const document::VariableDocument before = Form1->Document;
    const auto lists = std::make_tuple(Items(Form1->ListBox1), Items(Form1->ComboBox1), Items(Form1->ListBox4));
    const auto other = held ? std::make_unique<HeldByAnotherInstance>(Path("old.flv")) : nullptr;
    // Without the lock the row would meet no fault at all, so it must fail here.
    QVERIFY(!held || other->held());
    WriteBytes(Path("gone.flv"), kOld);
    desktop_->ChooseFile(dir_->filePath(name));
    // The removal falls between the scripted answer and the click that uses it. It is done for
    // every row, but only the gone.flv row depends on it.
    QVERIFY(QFile::remove(Path("gone.flv")));
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);

    QCOMPARE(TakeBoxes(*desktop_), QStringList{box});
    QCOMPARE(desktop_->boxes().size(), size_t(0));
    QVERIFY(Form1->Document == before);
    QVERIFY((std::make_tuple(Items(Form1->ListBox1), Items(Form1->ComboBox1), Items(Form1->ListBox4)) == lists));
    QCOMPARE(ReadBytes(Path("old.flv")), kOld);
}

void EditorFileFaultsTest::saveFailureShowsItsMessageAfterTheCountAndKeepsTheOldFile_data() {
    QTest::addColumn<QString>("name");  // below the test's folder, or an absolute path
    QTest::addColumn<bool>("held");
    QTest::addColumn<QString>("box");
    QTest::newRow("held by another instance") << QStringLiteral("old.flv") << true << Shown(runtime::IoMessage(32));
    QTest::newRow("a missing folder") << QStringLiteral("nowhere/new.flv") << false << Shown(runtime::IoMessage(3));
    QTest::newRow("a folder given as the file") << QStringLiteral("sub") << false << Shown(runtime::IoMessage(5));
    // /dev/full opens normally and refuses every write with ENOSPC, so the fault comes at the
    // write and not at the open. The path is absolute and is therefore not joined to the test's
    // folder.
    QTest::newRow("a device that is full") << QStringLiteral("/dev/full") << false << Shown(runtime::IoMessage(112));
}

void EditorFileFaultsTest::saveFailureShowsItsMessageAfterTheCountAndKeepsTheOldFile() {
    QFETCH(QString, name);
    QFETCH(bool, held);
    QFETCH(QString, box);
    Prepare();
    const document::VariableDocument before = Form1->Document;
    // Taken after Prepare and before the save, so any file the save leaves behind makes the two
    // listings differ.
    const auto listing = Listing(dir_->path());
    const auto other = held ? std::make_unique<HeldByAnotherInstance>(Path("old.flv")) : nullptr;
    QVERIFY(!held || other->held());
    const QString path = name.startsWith(u'/') ? name : dir_->filePath(name);
    desktop_->ChooseFile(path);
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);

    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(TakeBoxes(*desktop_), (QStringList{QStringLiteral("1"), box}));
    QVERIFY(Form1->Document == before);
    QCOMPARE(ReadBytes(Path("old.flv")), kOld);
    QCOMPARE(Listing(dir_->path()), listing);
    // Listing does not descend, so a file left inside sub needs this separate check.
    QCOMPARE(Listing(Path("sub")), std::vector<std::string>{});
}

void EditorFileFaultsTest::fullDiskInTheMiddleOfASave() {
    // A 64 KiB disk of this thread's own: the mount namespace is private, so
    // nobody else sees the mount, and it goes away with the test.
    if (::unshare(CLONE_NEWNS) != 0) QSKIP("no private mount namespace here (unshare refused)");
    // A new namespace can start with shared propagation, through which the tmpfs mount would reach
    // the original one. This has to come before that mount.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) QSKIP("cannot make the mounts private");
    const QString disk = Path("disk");
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("disk")));
    if (::mount("ondrelle-test", Native(disk).c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
        QSKIP(qPrintable(
            QStringLiteral("cannot mount a small tmpfs: %1").arg(QString::fromLocal8Bit(std::strerror(errno)))));
    }
    // Runs on every way out, including a failed check, and before cleanup deletes the folder.
    // MNT_DETACH works even if a file there is still open.
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{Native(disk)};

    const QString file = disk + QStringLiteral("/vars.flv");
    WriteBytes(file, kOld);
    // A value far bigger than the disk, put in as the page allows: pasted.
    QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
    ClickRow(Form1->ListBox1, 0);
    // A scroll area receives its mouse events on the viewport, not on the widget itself.
    QTest::mouseClick(Form1->Memo1->viewport(), Qt::LeftButton);
    QStringList lines;
    for (int i = 0; i < 200; ++i) lines << QString(1024, u'x');
    toolkit_testing::Paste(Form1->Memo1, lines.join(u'\n'));
    // 200 lines of 1024 characters give 204800, and the 199 line breaks bring it to 204999, just
    // over the limit checked and about three times the 65536 bytes of the disk.
    QVERIFY(Form1->Document.SimpleValues()[0].size() > 200 * 1024);
    QCOMPARE(TakeBoxes(*desktop_), QStringList());
    const document::VariableDocument before = Form1->Document;

    desktop_->ChooseFile(file);
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    // No sample was opened here, so the count is 0 where the other tests see 1.
    QCOMPARE(TakeBoxes(*desktop_), (QStringList{QStringLiteral("0"), Shown(runtime::IoMessage(112))}));
    QVERIFY(Form1->Document == before);
    QCOMPARE(ReadBytes(file), kOld);
    QCOMPARE(Listing(disk), std::vector<std::string>{"vars.flv"});
}

void EditorFileFaultsTest::saveThroughALinkKeepsTheLinkAndTheFilesBits() {
    OpenSample();
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("real")));
    const QString target = Path("real/target.flv");
    WriteBytes(target, kOld);
    // Differs from 0644 and 0600, the usual bits of a newly created file, so a replacement that
    // lost the old bits would be noticed.
    fs::permissions(Native(target), fs::perms(0640));
    // The link's text is relative and resolves from the link's own folder, not from the working
    // directory.
    QVERIFY(QFile::link(QStringLiteral("real/target.flv"), Path("link.flv")));

    QCOMPARE(Save(*desktop_, Path("link.flv")), kSample);
    QCOMPARE(TakeBoxes(*desktop_), QStringList{QStringLiteral("1")});
    QCOMPARE(ReadBytes(target), kSample);
    QVERIFY(QFileInfo(Path("link.flv")).isSymLink());
    // symLinkTarget returns an absolute path even for a relative link, hence the absolute path on
    // the other side.
    QCOMPARE(QFile::symLinkTarget(Path("link.flv")), QFileInfo(target).absoluteFilePath());
    QCOMPARE(fs::status(Native(target)).permissions(), fs::perms(0640));
    QCOMPARE(Listing(Path("real")), std::vector<std::string>{"target.flv"});
}

QTEST_MAIN(EditorFileFaultsTest)
#include "file_faults_test.moc"
