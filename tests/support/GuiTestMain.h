#pragma once

// main() for Qt Test GUI tests.

#include <QApplication>
#include <QTest>
#include <unistd.h>

#include "TextureSeam.h"

// Before the application object of a test or benchmark of the window:
// - Chromium's sandbox cannot run as root;
// - the program's modules are found in the build tree, where the tests do
//   not run from.
// (These tests link the engine's libraries, which make the shared OpenGL
// context along with the application; engine_sharing_test checks the
// program's own way, which makes it later.)
inline void PrepareGuiTestProcess()
{
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("KELVORA_MODULE_DIR", KELVORA_BUILD_MODULE_DIR);
}

#define KELVORA_GUI_TEST_MAIN(TestClass)                                  \
    int main(int argc, char** argv)                                      \
    {                                                                     \
        PrepareGuiTestProcess();                                          \
        QApplication app(argc, argv);                                     \
        InstallTextureSeam();                                             \
        TestClass test;                                                   \
        return QTest::qExec(&test, argc, argv);                           \
    }
