// Theme tests need a widget application on the offscreen platform and the
// theme's shipped pictures.

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Q_INIT_RESOURCE(theme);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
