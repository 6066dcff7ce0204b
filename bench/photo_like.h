#pragma once

#include <QImage>
#include <QPainter>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <cmath>

// Pictures with the colour statistics of photographs, made the same way on every run, and
// the measure of how close a reduced picture stays to its source.
namespace photo_like {

// Adds a little grain to every channel, as a camera sensor does.
inline void addGrain(QImage& image, int amplitude, quint32 seed) {
    QRandomGenerator random(seed);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            auto grain = [&](int v) {
                return qBound(0, v + int(random.bounded(2 * amplitude + 1)) - amplitude, 255);
            };
            line[x] = qRgb(grain(qRed(line[x])), grain(qGreen(line[x])), grain(qBlue(line[x])));
        }
    }
}

// A sky: deep blue at the top fading to a pale haze at the horizon, lighter towards the
// sun on the right, with grain.
inline QImage sky(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const double t = double(y) / (h - 1);
        for (int x = 0; x < w; ++x) {
            const double sun = std::exp(-std::pow((x - 0.8 * w) / (0.3 * w), 2));
            const double r = 40 + 170 * t * t + 40 * sun;
            const double g = 90 + 130 * t + 30 * sun;
            const double b = 170 + 70 * t + 10 * sun;
            line[x] = qRgb(qMin(255, int(r)), qMin(255, int(g)), qMin(255, int(b)));
        }
    }
    addGrain(image, 2, 1);
    return image;
}

// A scene of soft shapes: blurred blobs of many colours over a warm gradient, with grain.
inline QImage softShapes(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient ground(0, 0, 0, h);
    ground.setColorAt(0, QColor(190, 170, 140));
    ground.setColorAt(1, QColor(70, 90, 50));
    p.fillRect(image.rect(), ground);
    QRandomGenerator random(2);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 60; ++i) {
        const QPointF centre(random.bounded(w), random.bounded(h));
        const double radius = 30 + random.bounded(180);
        QRadialGradient blob(centre, radius);
        const QColor colour = QColor::fromHsv(random.bounded(360), 60 + random.bounded(150),
                                              80 + random.bounded(170));
        blob.setColorAt(0, colour);
        QColor edge = colour;
        edge.setAlpha(0);
        blob.setColorAt(1, edge);
        p.setBrush(blob);
        p.drawEllipse(centre, radius, radius);
    }
    p.end();
    addGrain(image, 2, 3);
    return image;
}

// A picture of many hues: the hue runs across, saturation and brightness down, with
// ripples and grain.
inline QImage manyHues(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double ripple = 20 * std::sin(x / 37.0) * std::cos(y / 23.0);
            const int hue = int(360.0 * x / w + ripple + 360) % 360;
            const int sat = qBound(0, int(80 + 170.0 * y / h + ripple), 255);
            const int val = qBound(0, int(250 - 120.0 * y / h - ripple), 255);
            line[x] = QColor::fromHsv(hue, sat, val).rgb();
        }
    }
    addGrain(image, 2, 4);
    return image;
}

// Peak signal-to-noise ratio of b against a over the red, green and blue channels, in dB.
inline double psnr(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int i = 0; i < x.width(); ++i) {
            const int dr = qRed(p[i]) - qRed(q[i]);
            const int dg = qGreen(p[i]) - qGreen(q[i]);
            const int db = qBlue(p[i]) - qBlue(q[i]);
            sum += dr * dr + dg * dg + db * db;
        }
    }
    const double mse = sum / (3.0 * x.width() * x.height());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

} // namespace photo_like
