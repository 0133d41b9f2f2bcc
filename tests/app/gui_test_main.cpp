// GUI tests run the real windows under Qt's offscreen platform.
#include <cstdlib>

#include <QApplication>
#include <gtest/gtest.h>

#include "download_child.h"
#include "app/qt_ui.h"
#include "support/data_home.h"

int main(int argc, char* argv[])
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    if (const int child_code = lumavex::test::run_download_child_if_asked(); child_code >= 0)
        return child_code;
    // After the child's return: a download child keeps the library of the test that made it.
    const lumavex::test::TemporaryDataHome data_home;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
