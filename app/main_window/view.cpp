// Fitting the picture to the window and centring it.
#include "app/main_window/tform1.h"

#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>

void TForm1::FitPicture() {
    Image1->setStretch(true);
    Image1->setCenter(true);
    const int availW = width();
    const int availH = height() - Panel1->height() - StatusBar1->height();
    const int picW = Image1->pictureWidth();
    const int picH = Image1->pictureHeight();
    if (picW < availW && picH < availH) {
        Image1->resize(picW, picH);
    } else {
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, ScrollBox1);
        Image1->resize(availW - bar, availH - bar);
    }
    CenterPicture();
}

void TForm1::CenterPicture() {
    Image1->setStretch(true);
    Image1->setCenter(true);
    QScrollBar* h = ScrollBox1->horizontalScrollBar();
    QScrollBar* v = ScrollBox1->verticalScrollBar();
    h->setValue((h->maximum() + h->minimum()) / 2);
    v->setValue((v->maximum() + v->minimum()) / 2);
}

void TForm1::SpeedButton3Click() {
    FitPicture();
}

void TForm1::FormResize() {
    CenterPicture();
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FormResize();
}
