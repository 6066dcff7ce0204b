// Test entry: runs every test on Qt's offscreen platform inside the viewer's own
// application object, with a home folder of its own so no real settings are touched.
#include "app/application.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    // The offscreen screen as large as a desktop's (its own default is 800 x 600), so the
    // window keeps its design place and size there, and windows without a frame.
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        const QString config = home.filePath(QStringLiteral("screen.json"));
        QFile file(config);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(
                R"({"windowFrameMargins": false, "screens": [{"name": "Test", "x": 0, "y": 0, "width": 1920,
                           "height": 1200, "logicalDpiX": 96, "logicalDpiY": 96}]})");
            file.close();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
        }
    }
    qputenv("HOME", home.path().toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME");
    FotoluchsApplication app(argc, argv);
    app.installGermanTranslations();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
