#include <QGuiApplication>

#include <cstdlib>

// Text documents and images want an application object; the fuzzers run it offscreen.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication application(*argc, *argv);
    return 0;
}
