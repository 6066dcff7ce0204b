// Start-up, the settings file, closing, and the handling of errors that escape handlers.
#include "app/application.h"
#include "app/logic/picture_kinds.h"
#include "app/logic/settings_file.h"
#include "app/logic/view_geometry.h"
#include "app/main_window/tform1.h"
#include "app/waiting/wait_until.h"
#include "platform/system/os.h"
#include "platform/system/safe_write.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIODevice>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>

namespace os = platform::os;

namespace {

constexpr int kStartupLoadFallbackMs = 1000;

QString withTrailingSeparator(const QString& folder) {
    if (folder.isEmpty() || folder.endsWith(u'/') || folder.endsWith(u'\\')) return folder;
    return folder + u'/';
}

} // namespace

void TForm1::FormCreate(const QStringList& args) {
    if (auto* app = qobject_cast<FotoluchsApplication*>(QCoreApplication::instance()))
        app->setErrorHandler([this](const QString& message) { CatchErr(message); });
    setAcceptDrops(true);
    // A path typed relative to the shell's working folder is made absolute once, here.
    const QString first = args.isEmpty() ? QString() : os::absolutePath(args.first());
    setCurrentFile(os::fileExists(first) ? first : QString());

    IniDir = withTrailingSeparator(os::documentsFolder());
    if (!os::folderExists(IniDir)) {
        const QString registry = os::registryDocumentsFolder();
        if (!registry.isEmpty()) IniDir = withTrailingSeparator(registry);
    }
    if (!os::folderExists(IniDir)) IniDir = withTrailingSeparator(os::homeFolder());
    Timer1->start();
}

QString TForm1::SettingsPath() const {
    return IniDir + kinds::replaceExtension(kinds::namePart(exePath_), QStringLiteral(".ini"));
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shownOnce_) return;
    shownOnce_ = true;
    // The window on another screen shows its pictures in that screen's colours.
    connect(windowHandle(), &QWindow::screenChanged, this, &TForm1::followScreenProfile);
    followScreenProfile();
    FormShow();
}

void TForm1::FormShow() {
    warmUpFonts();
    const QString path = SettingsPath();
    if (os::fileExists(path)) {
        // A file that exists but cannot be read counts as missing.
        if (const auto bytes = os::readWholeFile(path, 1 << 20)) {
            Choices = parseSettings(*bytes);
            move(Choices.Left, Choices.Top);
            resize(Choices.Width, Choices.Height);
        }
    }
    placeOnScreen();
    // The picture of the command line is opened once the window has been painted, so a
    // question or report of its load always appears over the window. Should no paint
    // come (a window shown minimised), it is opened a moment later all the same.
    if (!currentFile().isEmpty() && os::fileExists(currentFile())) {
        picture_.holdStartupLoad();
        platform::ShownPicture::decodeEarlyAt(currentFile(), screenSize());
        Panel1->installEventFilter(this);
        QTimer::singleShot(kStartupLoadFallbackMs, this, &TForm1::openStartupPicture);
    }
}

void TForm1::openStartupPicture() {
    if (!picture_.takeStartupLoad()) return;
    Panel1->removeEventFilter(this);
    if (AppClosing || currentFile().isEmpty() || !os::fileExists(currentFile())) return;
    Image1->clearPicture();
    FitPicture();
    loadpicture();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    // The tool bar's first paint is the window's: it is on the screen from here on.
    if (watched == Panel1 && event->type() == QEvent::Paint && picture_.startupLoadHeld())
        QTimer::singleShot(0, this, &TForm1::openStartupPicture);
    return QWidget::eventFilter(watched, event);
}

void TForm1::placeOnScreen() {
    const QScreen* on = QGuiApplication::screenAt(frameGeometry().center());
    if (!on) on = screen();
    if (!on) return;
    const QSize frameExtra = frameGeometry().size() - size();
    const QRect placed = view::keepOnScreen(frameGeometry(), on->availableGeometry(),
                                            view::kMinimumWindowSize + frameExtra);
    move(placed.topLeft());
    resize(placed.size() - frameExtra);
}

void TForm1::warmUpFonts() {
    // The first text drawn loads the font files and fills the glyph cache, some
    // milliseconds that would otherwise fall between decoding the first picture and
    // showing it. Done on a thread while the picture decodes, they overlap.
    fontWarmUp_ = QtConcurrent::run([font = StatusBar1->font()] {
        QImage scratch(64, 16, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&scratch);
        painter.setFont(font);
        painter.drawText(0, 12, QStringLiteral("\"Bild.jpg\" 0123456789 x Pixel Byte KB MB von"));
    });
}

void TForm1::closeEvent(QCloseEvent* event) {
    FormCloseQuery();
    FormClose();
    event->accept();
}

void TForm1::FormCloseQuery() {
    folder_.close();
    AppClosing = true;
}

void TForm1::FormClose() {
    StopFolderScan();
    Settings s = Choices;
    s.Top = storedPlace().y();
    s.Left = storedPlace().x();
    s.Width = storedSize().width();
    s.Height = storedSize().height();
    s.Lastdir = kinds::folderPart(currentFile());
    // Through the safe-save routine: a failed write never leaves a truncated settings
    // file, a read-only one and anything that is not a regular file (a link to a device,
    // say) are left as they are. Failures stay silent.
    const QByteArray bytes = formatSettings(s);
    platform::writeFile(SettingsPath(), [&](QIODevice& device) {
        return device.write(bytes) == bytes.size() ? 0 : EIO;
    });
}

void TForm1::CatchErr(const QString& message) {
    StatusBar1->setText(3, message);
    Button1()->setEnabled(true);
    LoadBlocked = os::lastError();
}

void TForm1::ShowLastError() {
    const int code = os::lastError();
    if (code == 0) return;
    QString text = os::errorText(code);
    while (text.endsWith(u'\n') || text.endsWith(u'\r'))
        text.chop(1);
    StatusBar1->setText(3, text);
}

void TForm1::ProcessPendingEvents() {
    waiting::runPendingEvents();
}
