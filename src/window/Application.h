#pragma once

#include <functional>

#include <QApplication>

// The application object. Handlers catch their own failures; an exception that still escapes
// one is reported in a message box and the program goes on running.
class TApplication : public QApplication {
    Q_OBJECT

public:
    // Where no window platform can start (a display that is set but unreachable, say), prints
    // one line on stderr saying so and ends the process with status 1, where Qt would abort it.
    TApplication(int& argc, char** argv);

    // Checked before the application object exists, which aborts the process when it finds no
    // display: the line to print when the environment names no display and no window
    // platform, else empty. On Linux and other X11 or Wayland systems a window needs DISPLAY
    // or WAYLAND_DISPLAY, or a platform chosen with QT_QPA_PLATFORM or -platform; Windows and
    // macOS always have a display.
    static QString MissingDisplay(int argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Shows an error the way every unhandled one is shown.
    static void ShowError(const QString& message);

    // Replaces the message box, for tests; null restores it.
    using ErrorReporter = std::function<void(const QString&)>;
    static void setErrorReporter(ErrorReporter reporter);
};
