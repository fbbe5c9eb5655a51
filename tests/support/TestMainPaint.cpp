// GoogleTest entry for tests that paint (fonts, QPainter on images) without
// widgets: a QGuiApplication on the offscreen platform.
#include <QGuiApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // A drawing still running on a worker (a thumbnail, a render) needs the
    // fonts, which the application takes with it before its base waits for
    // the workers.
    QThreadPool::globalInstance()->waitForDone();
    return result;
}
