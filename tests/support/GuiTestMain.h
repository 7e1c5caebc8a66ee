#pragma once

// main() for Qt Test GUI tests.

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <string>
#include <vector>

#include "TextureSeam.h"

// Before the application object of a test or benchmark of the window:
// - Chromium's sandbox cannot run as root;
// - the program's modules are found in the build tree, where the tests do
//   not run from;
// - the tests link the browser engine's libraries themselves (the program
//   loads them later, as a module), and those start with the application
//   object: they find the shared OpenGL contexts they need asked for.
inline void PrepareGuiTestProcess()
{
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("KELVORA_MODULE_DIR", KELVORA_BUILD_MODULE_DIR);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

// LeakSanitizer names what is still allocated at exit by the libraries its
// stacks run through. The GL driver is unloaded when the application closes
// its display, which would leave its allocations nameless and beyond the
// suppressions; so every library loaded by then stays loaded.
inline void KeepLibrariesLoadedForLeakReports()
{
    std::vector<std::string> loaded;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* names) {
            if (info->dlpi_name && *info->dlpi_name)
                static_cast<std::vector<std::string>*>(names)->push_back(info->dlpi_name);
            return 0;
        },
        &loaded);
    for (const std::string& name : loaded)
        dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

#define KELVORA_GUI_TEST_MAIN(TestClass)                                  \
    int main(int argc, char** argv)                                      \
    {                                                                     \
        PrepareGuiTestProcess();                                          \
        QApplication app(argc, argv);                                     \
        InstallTextureSeam();                                             \
        qAddPostRoutine(KeepLibrariesLoadedForLeakReports);               \
        TestClass test;                                                   \
        return QTest::qExec(&test, argc, argv);                           \
    }
