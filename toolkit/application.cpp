#include "toolkit/application.h"

#include <exception>
#include <new>

#include <QApplication>

namespace toolkit {

namespace {

QString title;
bool terminated = false;

const char* const kOutOfMemory = "Mémoire insuffisante";
const char* const kUnknownFailure = "Erreur inconnue";

}  // namespace

runtime::Status Invoke(const Event& event) noexcept {
    if (!event) return {};
    try {
        return event();
    } catch (const std::bad_alloc&) {
        return runtime::Status::Fail(kOutOfMemory);
    } catch (const std::exception& failure) {
        return runtime::Status::Fail(failure.what());
    } catch (...) {
        return runtime::Status::Fail(kUnknownFailure);
    }
}

void Dispatch(const Event& event) noexcept {
    runtime::Status status = Invoke(event);
    if (!status.ok()) ShowErrorBox(status);
}

QString ErrorBoxText(std::string_view utf8Message) {
    QString text = QString::fromUtf8(utf8Message.data(), static_cast<qsizetype>(utf8Message.size()));
    // Every character above "." in Windows-1252 is above it in Unicode too,
    // and every character outside the code page is far above it.
    if (!text.isEmpty() && text.back() > QLatin1Char('.')) text += QLatin1Char('.');
    return text;
}

void ShowErrorBox(const runtime::Status& failure) {
    try {
        CurrentDesktop().RunMessageBox(
            BoxRecord{Application::Title(), BoxIcon::Stop, ErrorBoxText(failure.message()), {QStringLiteral("OK")}},
            QApplication::activeWindow());
    } catch (...) {
        // Nothing is left to report with; the program goes on.
    }
}

void Application::SetTitle(const QString& newTitle) {
    title = newTitle;
    QCoreApplication::setApplicationName(newTitle);
}

QString Application::Title() { return title; }

void Application::MessageBox(const QString& text, const QString& caption, BoxIcon icon) {
    CurrentDesktop().RunMessageBox(BoxRecord{caption, icon, text, {QStringLiteral("OK")}},
                                   QApplication::activeWindow());
}

void Application::Terminate() {
    terminated = true;
    QCoreApplication::exit(0);
}

bool Application::Terminated() { return terminated; }

int Application::Run() {
    terminated = false;
    // Closing a secondary window only hides it; the program ends through
    // Terminate alone.
    QApplication::setQuitOnLastWindowClosed(false);
    return QApplication::exec();
}

}  // namespace toolkit
