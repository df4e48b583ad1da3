#include <cstdio>

#include <QIcon>

#include "net/SystemSource.h"
#include "traffic/AdapterList.h"
#include "window/Application.h"
#include "window/MainFormUnit.h"

int main(int argc, char** argv) {
    if (const QString missing = TApplication::MissingDisplay(argc, argv); !missing.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(missing));
        return 1;
    }
    TApplication app(argc, argv);
    // The two bitmap sizes are enough for a title bar and a task bar, and spare the program
    // the SVG renderer.
    QIcon icon(QStringLiteral(":/icon16.png"));
    icon.addFile(QStringLiteral(":/icon32.png"));
    app.setWindowIcon(icon);
    app.setDesktopFileName(QStringLiteral("org.example.Quenmara"));
    const auto source = quenmara::CreateSystemSource();
    quenmara::AdapterList adapters;
    TMainForm MainForm(*source, adapters);
    // While thousands of interfaces come and go, the kernel can keep one read waiting for
    // several tenths of a second; the window does not wait with it.
    MainForm.ReadInBackground();
    MainForm.show();
    return app.exec();
}
