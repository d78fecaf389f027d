// The real desktop: its boxes and file dialogs are modal, yet timers go on
// ticking while they wait; the dialogs keep the filter and default extension.
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "toolkit/application.h"
#include "toolkit/controls.h"
#include "toolkit/file_dialogs.h"
#include "toolkit/form.h"

using runtime::Status;

namespace {

// Plays the user of the next real file dialog: once it is shown, records its
// filters, then cancels it (`typed` empty) or types `typed` in `folder` and
// presses Enter. A dialog that refuses the name (and the box it shows then)
// is closed after two seconds, so that a refusal fails the test instead of
// waiting.
class FileDialogUser {
public:
    FileDialogUser(const QString& folder, const QString& typed) {
        timer_.callOnTimeout([this, folder, typed] {
            auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!shown) return;
            timer_.stop();
            filters_ = shown->nameFilters();
            if (typed.isEmpty()) {
                shown->reject();
                return;
            }
            shown->setDirectory(folder);
            QTimer::singleShot(2000, shown, [shown] {
                if (QWidget* complaint = QApplication::activeModalWidget(); complaint && complaint != shown) {
                    complaint->close();
                }
                shown->reject();
            });
            auto* name = shown->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QTest::keyClicks(name, typed);
            QTest::keyClick(name, Qt::Key_Return);
        });
        timer_.start(10);
    }
    const QStringList& filters() const { return filters_; }

private:
    QTimer timer_;
    QStringList filters_;
};

template <class Dialog>
void PrepareFileDialog(Dialog& dialog) {
    dialog.SetFilter(QStringLiteral("Flash 4 Variables file|*.flv|Tous|*.*"));
    dialog.SetDefaultExt(QStringLiteral(".flv"));
}

}  // namespace

class DesktopTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void fileDialogsKeepNothingBetweenRuns();
    void errorBoxWaitsWhileTimersTick();
    void saveDialogAddsDefaultExtension_data();
    void saveDialogAddsDefaultExtension();
    void openDialogGivesATypedNameThatDoesNotExist();

private:
    QTemporaryDir config_;
};

void DesktopTest::initTestCase() {
    // The user's configuration folder, where Qt keeps its file dialogs'
    // state unless told otherwise; set before Qt first looks for it.
    QVERIFY(config_.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
    toolkit::Application::Initialize();
    toolkit::Application::SetTitle(QStringLiteral("Ondrelle"));
}

// The program keeps no settings: a file dialog leaves neither its folder nor
// its history behind for the next run.
void DesktopTest::fileDialogsKeepNothingBetweenRuns() {
    QTemporaryDir dir;
    toolkit::Form form;
    toolkit::SaveDialog dialog(&form);
    PrepareFileDialog(dialog);
    FileDialogUser user(dir.path(), QStringLiteral("sortie"));
    QVERIFY(dialog.Execute());
    QCOMPARE(QDir(config_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void DesktopTest::errorBoxWaitsWhileTimersTick() {
    toolkit::Form form;
    toolkit::Timer timer(&form);
    int ticks = 0;
    timer.SetInterval(5);
    timer.OnTimer = [&] { return ++ticks, Status(); };
    timer.SetEnabled(true);

    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QTimer user;
    user.callOnTimeout([&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || ticks < 3) return;
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        for (QAbstractButton* button : box->buttons()) buttons << button->text();
        QTest::mouseClick(box->buttons().front(), Qt::LeftButton);
    });
    user.start(10);
    toolkit::ShowErrorBox(Status::Fail("Fichier introuvable"));

    QVERIFY(ticks >= 3);
    QCOMPARE(caption, QStringLiteral("Ondrelle"));
    QCOMPARE(text, QStringLiteral("Fichier introuvable."));
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(buttons, QStringList{QStringLiteral("OK")});
}

void DesktopTest::saveDialogAddsDefaultExtension_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("chosen");  // empty: cancelled
    QTest::newRow("name without extension") << QStringLiteral("sortie") << QStringLiteral("sortie.flv");
    QTest::newRow("name with extension") << QStringLiteral("sortie.txt") << QStringLiteral("sortie.txt");
    QTest::newRow("cancel") << QString() << QString();
}

void DesktopTest::saveDialogAddsDefaultExtension() {
    QFETCH(QString, typed);
    QFETCH(QString, chosen);
    QTemporaryDir dir;
    toolkit::Form form;
    toolkit::SaveDialog dialog(&form);
    PrepareFileDialog(dialog);
    FileDialogUser user(dir.path(), typed);
    const bool executed = dialog.Execute();

    QCOMPARE(user.filters(), (QStringList{QStringLiteral("Flash 4 Variables file (*.flv)"), QStringLiteral("Tous (*.*)")}));
    QCOMPARE(executed, !chosen.isEmpty());
    if (executed) QCOMPARE(QFile::decodeName(dialog.FileName().c_str()), dir.filePath(chosen));
}

void DesktopTest::openDialogGivesATypedNameThatDoesNotExist() {
    // The open then fails with "Fichier introuvable", as for any missing file.
    QTemporaryDir dir;
    toolkit::Form form;
    toolkit::OpenDialog dialog(&form);
    PrepareFileDialog(dialog);
    FileDialogUser user(dir.path(), QStringLiteral("absent.flv"));
    QVERIFY(dialog.Execute());
    QCOMPARE(QFile::decodeName(dialog.FileName().c_str()), dir.filePath(QStringLiteral("absent.flv")));
}

QTEST_MAIN(DesktopTest)
#include "desktop_test.moc"
