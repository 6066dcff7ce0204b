// The baseline of scripts/bench startup: a bare Qt widgets program that shows one picture as
// the plainest viewer would. Its window's area is the size of our picture area; the picture
// is read through QImageReader, upright, scaled by the reader where it is larger than the
// area (a JPEG in the DCT, as Qt's reader does), and drawn centred.
//
// Usage: bare_viewer PICTURE
//        bare_viewer --write-photo WIDTH HEIGHT FILE.jpg   (a photo-like JPEG for the runs)
#include "photo_like.h"

#include <QApplication>
#include <QImageReader>
#include <QPainter>
#include <QWidget>

#include <cstdio>

namespace {

class PictureWidget : public QWidget {
public:
    explicit PictureWidget(QImage picture) : picture_(std::move(picture)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        const QRect where(
            QPoint((width() - picture_.width()) / 2, (height() - picture_.height()) / 2),
            picture_.size());
        painter.drawImage(where, picture_);
    }

private:
    QImage picture_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && QByteArray(argv[1]) == "--write-photo") {
        QGuiApplication app(argc, argv);
        QImage photo = photo_like::softShapes(std::atoi(argv[2]), std::atoi(argv[3]));
        photo_like::addGrain(photo, 6, 7);
        return photo.save(QString::fromLocal8Bit(argv[4]), "JPEG", 92) ? 0 : 1;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: bare_viewer PICTURE\n");
        return 2;
    }
    QApplication app(argc, argv);
    const QSize area(900, 593);
    QImageReader reader(QString::fromLocal8Bit(argv[1]));
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.width() > area.width() || size.height() > area.height())
        reader.setScaledSize(size.scaled(area, Qt::KeepAspectRatio));
    PictureWidget window(reader.read());
    window.resize(area);
    window.show();
    return app.exec();
}
