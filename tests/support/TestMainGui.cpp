// GoogleTest entry for view tests: a QApplication on the offscreen platform.
#include <QApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // A drawing still running on a worker (a thumbnail, a render) needs the
    // fonts, which the application takes with it before its base waits for
    // the workers.
    QThreadPool::globalInstance()->waitForDone();
    return result;
}
