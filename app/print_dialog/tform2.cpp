/*
 * Lets the user pick a print scale against a live preview. The constructor builds the controls and
 * shapes the page; the first show works out the scale at which the picture fits it. From then on
 * slider changes run through TrackBar1Change, which places the picture, repaints the page and
 * writes the scale through the caller's reference, so that double must outlive the dialog.
 */
#include "app/print_dialog/tform2.h"

#include "app/waiting/wait_until.h"

#include <QPainter>

void PreviewPage::setPreview(const QImage& picture, const printing::Placement& placement) {
    picture_ = picture;
    placement_ = placement;
    repaint();
}

void PreviewPage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (picture_.isNull()) return;
    // QRect counts its bottom right corner as inside, hence the - 1: left 10 and right 110 cover x
    // 10 to 109, 100 pixels.
    const QRect target(QPoint(placement_.left, placement_.top),
                       QPoint(placement_.right - 1, placement_.bottom - 1));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, picture_);
}

TForm2::TForm2(QWidget* owner, const QImage& picture, bool landscape, const QString& printerName,
               double& printScale)
    : QDialog(owner), PreviewPicture(picture), printScale_(printScale) {
    setFixedSize(477, 486);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* label1 = new QLabel(QStringLiteral("Drucken auf"), this);
    label1->move(17, 18);
    Edit1 = new QLineEdit(printerName, this);
    Edit1->setGeometry(96, 16, 360, 23);
    Edit1->setReadOnly(true);
    Edit1->setEnabled(false);
    auto* label2 = new QLabel(QStringLiteral("Skalierung"), this);
    label2->move(18, 50);
    TrackBar1 = new QSlider(Qt::Horizontal, this);
    TrackBar1->setGeometry(96, 48, 360, 25);
    TrackBar1->setRange(1, 100);
    TrackBar1->setValue(100);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    TrackBar1->setTickInterval(10);
    Panel1 = new PreviewPage(this);
    Panel1->setGeometry(144, 88, printing::kPreviewShort, printing::kPreviewLong);
    Button1 = new QPushButton(QStringLiteral("Drucken"), this);
    Button1->setGeometry(144, 416, 75, 25);
    Button2 = new QPushButton(QStringLiteral("Abbrechen"), this);
    Button2->setGeometry(279, 416, 75, 25);
    Timer1 = new QTimer(this);
    Timer1->setInterval(50);

    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    // Connected after setValue(100) above, so the handler cannot run while FitScale is still 0 and
    // write a scale of 0 to the caller.
    connect(TrackBar1, &QSlider::valueChanged, this, &TForm2::TrackBar1Change);
    connect(Timer1, &QTimer::timeout, this, &TForm2::Timer1Timer);
    FormCreate(landscape);
}

void TForm2::FormCreate(bool landscape) {
    Panel1->resize(printing::previewPageSize(landscape));
    const int left = (width() - Panel1->width()) / 2;
    Panel1->move(left, Panel1->y());
    setWindowTitle(QStringLiteral("Skalierung wählen"));
    Button1->move(left, Button1->y());
    Button2->move(left + Panel1->width() - Button2->width(), Button2->y());
}

void TForm2::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (shownOnce_) return;
    shownOnce_ = true;
    FormShow();
}

void TForm2::FormShow() {
    FitScale = printing::fitScale(Panel1->size(), PreviewPicture.size());
    PreviewScale = FitScale;
    waiting::runPendingEvents();
    TrackBar1->setValue(100);
    // Called directly because a slider already at 100 emits no valueChanged, which would leave the
    // page without its first picture.
    TrackBar1Change();
    Panel1->repaint();
    waiting::runPendingEvents();
    Timer1->start();
}

void TForm2::Timer1Timer() {
    // A QTimer repeats by default; left running, it would pull the slider back to 50 every 50 ms.
    Timer1->stop();
    TrackBar1->setValue(50);
}

void TForm2::TrackBar1Change() {
    // 100.0 keeps the division in floating point. At 50 with a FitScale of 0.4 the scale is 0.2;
    // integer division would give 0.
    PreviewScale = TrackBar1->value() / 100.0 * FitScale;
    PreviewRect = printing::centredAt(Panel1->size(), PreviewPicture.size(), PreviewScale);
    Panel1->setPreview(PreviewPicture, PreviewRect);
    printScale_ = PreviewScale;
}
