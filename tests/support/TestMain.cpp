// main() of every test executable: a QApplication on the offscreen platform,
// settings and folders in a temporary folder, scripted message dialogs, and
// the program's language (Qt's Dutch translations and locale).
#include "platform/ui/Translations.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TestEnv::prepareProcess();
    QApplication app(argc, argv);
    InstallDutchLanguage(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
