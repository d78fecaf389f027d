// The real desktop: its boxes and file dialogs are modal, yet timers go on
// ticking while they wait; the dialogs keep the filter and default extension
// and write the sizes of files in French, whatever the system's language.
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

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

// Reads the size column of the next real file dialog once it lists every
// file of `folder`, then cancels it; gives up after ten seconds.
class FileSizeReader {
public:
    explicit FileSizeReader(const QString& folder) {
        timer_.callOnTimeout([this, folder] {
            auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!shown) return;
            if (shown->directory().absolutePath() != QDir(folder).absolutePath()) shown->setDirectory(folder);
            auto* tree = shown->findChild<QTreeView*>();
            QAbstractItemModel* model = tree ? tree->model() : nullptr;
            const QModelIndex root = tree ? tree->rootIndex() : QModelIndex();
            const int expected = static_cast<int>(QDir(folder).entryList(QDir::Files).size());
            if ((!model || model->rowCount(root) < expected) && ++ticks_ < 1000) return;
            timer_.stop();
            for (int row = 0; model && row < model->rowCount(root); ++row) {
                sizes_.insert(model->index(row, 0, root).data().toString(),
                              model->index(row, 1, root).data().toString());
            }
            shown->reject();
        });
        timer_.start(10);
    }
    // By file name.
    const QMap<QString, QString>& sizes() const { return sizes_; }

private:
    QTimer timer_;
    int ticks_ = 0;
    QMap<QString, QString> sizes_;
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
    void fileSizesAreFrenchWhateverTheLanguage_data();
    void fileSizesAreFrenchWhateverTheLanguage();
    void fileSizesInTheSystemLanguage();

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

    QCOMPARE(user.filters(),
             (QStringList{QStringLiteral("Flash 4 Variables file (*.flv)"), QStringLiteral("Tous (*.*)")}));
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

void DesktopTest::fileSizesAreFrenchWhateverTheLanguage_data() {
    QTest::addColumn<QString>("lang");  // null: unset
    QTest::newRow("LANG=C") << QStringLiteral("C");
    QTest::newRow("LANG=de_DE.UTF-8") << QStringLiteral("de_DE.UTF-8");
    QTest::newRow("LANG unset") << QString();
}

// Qt reads the system's language once, at start: the dialog is looked at by
// this test program again, in that language.
void DesktopTest::fileSizesAreFrenchWhateverTheLanguage() {
    QFETCH(QString, lang);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"LC_ALL", "LC_NUMERIC", "LC_MESSAGES", "LANGUAGE", "LANG"}) {
        environment.remove(QString::fromLatin1(name));
    }
    if (!lang.isNull()) environment.insert(QStringLiteral("LANG"), lang);
    environment.insert(QStringLiteral("ONDRELLE_SIZES_IN_THE_SYSTEM_LANGUAGE"), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("fileSizesInTheSystemLanguage")});
    QVERIFY(child.waitForFinished(60000));
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, child.readAll().constData());
}

void DesktopTest::fileSizesInTheSystemLanguage() {
    if (!qEnvironmentVariableIsSet("ONDRELLE_SIZES_IN_THE_SYSTEM_LANGUAGE")) {
        QSKIP("run by fileSizesAreFrenchWhateverTheLanguage, in the language it sets");
    }
    QTemporaryDir dir;
    const std::vector<std::pair<QString, qint64>> files = {
        {QStringLiteral("un.flv"), 1}, {QStringLiteral("petit.flv"), 81}, {QStringLiteral("grand.flv"), 1258291}};
    for (const auto& [name, size] : files) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(size));
    }
    toolkit::Form form;
    toolkit::OpenDialog dialog(&form);
    PrepareFileDialog(dialog);
    FileSizeReader reader(dir.path());
    QVERIFY(!dialog.Execute());
    QCOMPARE(reader.sizes(), (QMap<QString, QString>{{QStringLiteral("un.flv"), QStringLiteral("1 octet")},
                                                     {QStringLiteral("petit.flv"), QStringLiteral("81 octets")},
                                                     {QStringLiteral("grand.flv"), QStringLiteral("1,2 Mo")}}));
}

QTEST_MAIN(DesktopTest)
#include "desktop_test.moc"
