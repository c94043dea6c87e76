#pragma once

#include <QGuiApplication>

// One application object for every test in the process, on the offscreen platform.
inline void EnsureGuiApplication()
{
    static int argc = 1;
    static char name[] = "unit_tests";
    static char *argv[] = {name, nullptr};
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(argc, argv);
}
