// Real-input GUI tests: the real windows on Qt's xcb platform, on a virtual X server that
// with_xvfb.sh starts, driven with input events sent through the X server.
#include <QApplication>
#include <gtest/gtest.h>

#include "app/qt_ui.h"
#include "support/data_home.h"

int main(int argc, char* argv[])
{
    ::testing::InitGoogleTest(&argc, argv);
    const lumavex::test::TemporaryDataHome data_home;
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
