#include "window/Application.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include <QMessageBox>
#include <QStringList>

namespace {

TApplication::ErrorReporter g_reporter;

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
// X11 and Wayland systems: a window needs a display named in the environment, or a window
// platform chosen by hand.

constexpr char kAdvice[] = "or set QT_QPA_PLATFORM=offscreen to run it without showing it";

// The window platform named on the command line, as Qt reads it, or empty.
QString platformArgument(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "-platform" || arg == "--platform")
            return QString::fromLocal8Bit(argv[i + 1]);
    }
    return {};
}

// The settings that tell Qt where to open windows, as "NAME=value" texts.
QStringList displaySettings(int argc, char** argv) {
    QStringList settings;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (!qEnvironmentVariableIsEmpty(name))
            settings << QString::fromLatin1(name) + u'=' + qEnvironmentVariable(name);
    }
    if (const QString platform = platformArgument(argc, argv); !platform.isEmpty())
        settings << QStringLiteral("-platform ") + platform;
    return settings;
}

QString missingDisplay(int argc, char** argv) {
    if (!displaySettings(argc, argv).isEmpty())
        return {};
    return QStringLiteral("quenmara: no display found (neither DISPLAY nor WAYLAND_DISPLAY is "
                          "set); run it in a graphical session, ") +
           QLatin1String(kAdvice);
}

QtMessageHandler g_previousHandler = nullptr;
QStringList g_displaySettings;

// Qt reports a window platform that cannot start with a fatal message that suggests
// reinstalling and then aborts, leaving a core dump; the display is what is wrong.
void startupMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        if (g_previousHandler)
            g_previousHandler(type, context, message);
        return;
    }
    const QString settings =
        g_displaySettings.isEmpty() ? QStringLiteral("no display") : g_displaySettings.join(", ");
    std::fprintf(stderr,
                 "quenmara: cannot open a window with %s; check that the display is running "
                 "and reachable, %s\n",
                 qPrintable(settings), kAdvice);
    std::fflush(stderr);
    // Only half of Qt is standing: no destructor may run now.
    std::_Exit(1);
}

// Runs before QApplication's constructor, the one place that can meet a missing display.
int& guardStartup(int& argc, char** argv) {
    g_displaySettings = displaySettings(argc, argv);
    g_previousHandler = qInstallMessageHandler(startupMessage);
    return argc;
}

void endStartupGuard() {
    qInstallMessageHandler(g_previousHandler);
}

#else
// Windows and macOS always have a display.

QString missingDisplay(int, char**) {
    return {};
}

int& guardStartup(int& argc, char**) {
    return argc;
}

void endStartupGuard() {}

#endif

} // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(guardStartup(argc, argv), argv) {
    endStartupGuard();
}

QString TApplication::MissingDisplay(int argc, char** argv) {
    return missingDisplay(argc, argv);
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowError(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        ShowError(QStringLiteral("Unknown error"));
    }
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
