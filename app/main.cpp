// The viewer's process entry: builds the application and the main window, then runs the
// event loop until the main window closes.
#include "app/application.h"
#include "app/main_window/tform1.h"
#include "platform/picture/shown_picture.h"
#include "platform/system/os.h"
#include "platform/widgets/prompts.h"

int main(int argc, char** argv) {
    platform::os::settleSessionBus();
    QApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    FotoluchsApplication app(argc, argv);
    app.installGermanTranslations();
    platform::QtPrompts prompts;
    // The arguments the application left (it takes its own options out), with their bytes:
    // a file name need not be valid UTF-8.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << platform::os::pathFromNative(argv[i]);
    // The picture named on the command line is read, and decoded where it can be, while
    // the window is built. Not before the application exists: Qt's image readers look up
    // their plugins through it, and would race with its construction.
    if (!args.isEmpty())
        platform::ShownPicture::startEarly(platform::os::absolutePath(args.first()));
    const QString exePath = QCoreApplication::applicationFilePath();
    TForm1 form(prompts, args, exePath);
    form.show();
    return app.exec();
}
