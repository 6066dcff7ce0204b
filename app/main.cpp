// The viewer's process entry: answers the command line's options, or builds the
// application and the main window and runs the event loop until the main window closes.
#include "app/application.h"
#include "app/logic/command_line.h"
#include "app/main_window/tform1.h"
#include "platform/picture/shown_picture.h"
#include "platform/system/os.h"
#include "platform/widgets/prompts.h"

#include <cstdio>

namespace {

void print(std::FILE* to, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), to);
}

} // namespace

int main(int argc, char** argv) {
    platform::os::settleSessionBus();
    // The arguments with their bytes: a file name need not be valid UTF-8. They are read
    // before the application exists, so help and version answer without a display.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << platform::os::pathFromNative(argv[i]);
    const CommandLineAction action = parseCommandLine(args);
    switch (action.kind) {
    case CommandLineAction::Kind::Help:
        print(stdout, usageText());
        return 0;
    case CommandLineAction::Kind::Version:
        print(stdout, versionText());
        return 0;
    case CommandLineAction::Kind::UnknownOption:
        print(stderr, unknownOptionText(action.option) + u'\n' + usageText());
        return 2;
    case CommandLineAction::Kind::Show:
        break;
    }

    QApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    // The application sees the program's name only: every argument has been read above,
    // and a picture named like one of Qt's options stays a picture.
    int appArgc = 1;
    FotoluchsApplication app(appArgc, argv);
    app.installGermanTranslations();
    platform::QtPrompts prompts;
    QStringList pictures;
    if (!action.picture.isEmpty()) pictures << action.picture;
    // The picture named on the command line is read, and decoded where it can be, while
    // the window is built. Not before the application exists: Qt's image readers look up
    // their plugins through it, and would race with its construction.
    if (!pictures.isEmpty())
        platform::ShownPicture::startEarly(platform::os::absolutePath(pictures.first()));
    const QString exePath = QCoreApplication::applicationFilePath();
    TForm1 form(prompts, pictures, exePath);
    form.show();
    return app.exec();
}
