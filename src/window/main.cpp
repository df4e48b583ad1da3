#include <QIcon>

#include "Application.h"
#include "IPHelper.h"
#include "MainFormUnit.h"

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    app.setWindowIcon(QIcon(QStringLiteral(":/quenmara.svg")));
    app.setDesktopFileName(QStringLiteral("org.example.Quenmara"));
    const auto source = quenmara::CreateSystemSource();
    TMainForm MainForm(*source);
    MainForm.show();
    return app.exec();
}
