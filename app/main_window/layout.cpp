// The main window's make-up: tool bar, scroll box with the picture, status line.
#include "app/logic/view_geometry.h"
#include "app/main_window/icons.h"
#include "app/main_window/texts.h"
#include "app/main_window/tform1.h"

#include <QPalette>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// Place and size until FormShow applies saved settings; placeOnScreen then moves and resizes the
// window to suit the screen it is on.
constexpr int kDesignLeft = 551;
constexpr int kDesignTop = 165;
constexpr int kDesignWidth = 900;
constexpr int kDesignHeight = 650;
constexpr int kToolBarHeight = 34;
constexpr int kStatusBarHeight = 23;
constexpr int kButtonSize = view::kToolButtonSize;
constexpr int kButtonTop = 5;

} // namespace

TForm1::TForm1(platform::Prompts& prompts, const QStringList& args, const QString& exePath,
               QWidget* parent)
    : QWidget(parent), prompts_(prompts), exePath_(exePath) {
    picture_.setPromptParent(this);
    connect(&picture_.pictures(), &platform::ShownPicture::fullDecodeEnded, this,
            &TForm1::fullPictureDecoded);
    connect(&picture_, &PictureOnShow::shown, this, &TForm1::showFirstPicture);
    connect(&picture_, &PictureOnShow::failed, this, &TForm1::pictureFailed);
    connect(&picture_, &PictureOnShow::systemError, this, &TForm1::ShowLastError);
    screenProfile_ = new platform::ScreenProfile(this);
    connect(screenProfile_, &platform::ScreenProfile::changed, this, &TForm1::followScreenProfile);
    // Image1 is not built yet, so this call only stores the screen's profile for the pictures to
    // come; the recolouring branches are skipped.
    followScreenProfile();
    // Has to precede FormCreate, which starts Timer1 and installs an error handler that writes to
    // StatusBar1 and Button1.
    buildLayout();
    wireViewCommands();
    wireFolderSearch();
    wireCommands();
    wireFullScreen();
    // Only notes the file named in args. Its load waits until the window is shown, see FormShow.
    FormCreate(args);
}

TForm1::~TForm1() {
    // Destroying a future does not wait for its task, so the text drawing begun in warmUpFonts
    // could otherwise outlive the window.
    fontWarmUp_.waitForFinished();
}

QToolButton* TForm1::makeToolButton(const CommandEntry& entry) {
    auto* button = new QToolButton(Panel1);
    button->setObjectName(QLatin1String(entry.button));
    button->setGeometry(entry.designLeft, kButtonTop, kButtonSize, kButtonSize);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIcon(icons::commandIcon(entry.command));
    button->setIconSize(QSize(19, 19));
    button->setToolTip(QString::fromUtf8(entry.hint));
    // A click must not take the keyboard from the window, whose key handler serves the browsing
    // keys.
    button->setFocusPolicy(Qt::NoFocus);
    button->setEnabled(false);
    return button;
}

void TForm1::buildLayout() {
    setWindowTitle(texts::kAppCaption);
    setWindowIcon(icons::applicationIcon());
    setFocusPolicy(Qt::StrongFocus);
    move(kDesignLeft, kDesignTop);
    resize(kDesignWidth, kDesignHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel1 = new QFrame(this);
    Panel1->setFixedHeight(kToolBarHeight);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setAutoFillBackground(true);
    Panel1->setBackgroundRole(QPalette::Window);
    layout->addWidget(Panel1);

    // Stored by command value, not by table position, so kCommands may be reordered without
    // upsetting buttonFor.
    for (const CommandEntry& entry : kCommands)
        buttons_[std::size_t(entry.command)] = makeToolButton(entry);
    // The one button usable with no picture loaded; loadpicture and CatchErr enable it again for
    // the same reason.
    Button1()->setEnabled(true);

    ScrollBox1 = new platform::ScrollBox(this);
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    // The window keeps the keyboard: every key reaches its key handler first, and the
    // arrow keys browse instead of scrolling.
    ScrollBox1->setFocusPolicy(Qt::NoFocus);
    QPalette grey = ScrollBox1->palette();
    grey.setColor(QPalette::Window, kBoxGrey);
    ScrollBox1->setPalette(grey);
    ScrollBox1->viewport()->setBackgroundRole(QPalette::Window);
    ScrollBox1->viewport()->setAutoFillBackground(true);
    // About a tenth of the page step: 785 / 10 gives 78 here, 589 / 10 gives 58 below.
    ScrollBox1->horizontalScrollBar()->setSingleStep(78);
    ScrollBox1->horizontalScrollBar()->setPageStep(785);
    ScrollBox1->horizontalScrollBar()->setTracking(true);
    ScrollBox1->verticalScrollBar()->setSingleStep(58);
    ScrollBox1->verticalScrollBar()->setPageStep(589);
    ScrollBox1->verticalScrollBar()->setTracking(true);
    // The stretch of 1 gives the box all height the two fixed bars leave: 650 - 34 - 23 = 593 at
    // the design size.
    layout->addWidget(ScrollBox1, 1);

    Image1 = new platform::PictureControl(ScrollBox1->viewport());
    Image1->setGeometry(0, 0, 785, 589);
    ScrollBox1->setControl(Image1);

    StatusBar1 = new platform::StatusPanels(this);
    StatusBar1->setFixedHeight(kStatusBarHeight);
    // Needs at least kPanels entries. The first two are only starting widths: ShowStatus sets them
    // to the text width plus 10, so a text of 120 gets 130.
    const int widths[] = {700, 700, 50, 500};
    for (int i = 0; i < platform::StatusPanels::kPanels; ++i)
        StatusBar1->setPanelWidth(i, widths[i]);
    layout->addWidget(StatusBar1);

    Timer1 = new QTimer(this);
    // Ticks 20 times a second once FormCreate has started it.
    Timer1->setInterval(50);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
}

// The list follows the command values, which need not be the left-to-right order on the tool bar.
QList<QToolButton*> TForm1::toolButtons() const {
    return QList<QToolButton*>(buttons_.begin(), buttons_.end());
}

QToolButton* TForm1::buttonFor(Command command) const {
    return buttons_[std::size_t(command)];
}
