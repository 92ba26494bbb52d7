#pragma once

#include <QCoreApplication>

namespace tavrix::test {

// The one Qt application object of a test binary (QCoreApplication or QGuiApplication), made on
// first use and kept until the process ends.
template <typename Application> void ensureQtApplication()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "tavrix-tests";
        static char* argv[] = {name, nullptr};
        new Application(argc, argv);
    }
}

} // namespace tavrix::test
