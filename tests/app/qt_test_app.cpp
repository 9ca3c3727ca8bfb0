#include "qt_test_app.h"

#include <QApplication>

QApplication &TestApp()
{
    static int argc = 1;
    static char name[] = "dunmere-test";
    static char *argv[] = {name, nullptr};
    static QApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// fontconfig keeps a cache for the life of the process that LeakSanitizer
// reports at exit; it is not the program's memory.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
