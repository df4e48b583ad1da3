/*
 * Starts the Qt test run: offscreen platform unless set or on Windows, a US English locale, then
 * the application and GoogleTest.
 */
#include "QtTestRunner.h"

#include <gtest/gtest.h>

#include <QLocale>

#include "window/Application.h"

int RunQtTests(int argc, char** argv) {
#ifndef Q_OS_WIN
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
