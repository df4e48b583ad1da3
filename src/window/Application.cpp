#include "window/Application.h"

#include <exception>

#include <QMessageBox>

namespace {
TApplication::ErrorReporter g_reporter;
} // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowError(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        ShowError(QStringLiteral("Unknown error"));
    }
    emit errorReported();
    return false;
}

void TApplication::setErrorReporter(ErrorReporter reporter) {
    g_reporter = std::move(reporter);
}

void TApplication::ShowError(const QString& message) {
    if (g_reporter) {
        g_reporter(message);
        return;
    }
    QMessageBox::critical(activeWindow(), applicationName(), message);
}
