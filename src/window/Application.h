#pragma once

#include <functional>

#include <QApplication>

// The application object. An exception that escapes an event handler is reported in a
// message box and the program goes on running.
class TApplication : public QApplication {
    Q_OBJECT

public:
    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Shows an error the way every unhandled one is shown.
    static void ShowError(const QString& message);

    // Replaces the message box, for tests; null restores it.
    using ErrorReporter = std::function<void(const QString&)>;
    static void setErrorReporter(ErrorReporter reporter);

signals:
    // An escaped error has been shown and the user has dismissed it.
    void errorReported();
};
