// Build tool: renders the application icon into the PNG sizes of the desktop's icon theme,
// so the installed program and its desktop entry share the icon the window shows.
#include "app/main_window/icons.h"

#include <QDir>
#include <QGuiApplication>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) return 2;
    const QDir out(QString::fromLocal8Bit(argv[1]));
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString dir = QStringLiteral("hicolor/%1x%1/apps").arg(size);
        if (!out.mkpath(dir)) return 1;
        const QPixmap pixmap = icons::applicationIcon().pixmap(QSize(size, size));
        if (!pixmap.save(out.filePath(dir + QStringLiteral("/fotoluchs.png")))) return 1;
    }
    return 0;
}
