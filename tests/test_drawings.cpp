// Drawings (SVG): listed and recognised, drawn at the size they are shown at and sharp at
// every zoom, refused where they would be written, and never reaching outside themselves.
// Their damaged files are rows of the damaged-file table of every kind.
#include "app/logic/picture_kinds.h"
#include "app/main_window/texts.h"
#include "fixtures.h"
#include "kit/files.h"
#include "platform/codecs/image_io.h"
#include "platform/codecs/picture_kind.h"
#include "platform/codecs/svg/svg_document.h"
#include "platform/widgets/picture_control.h"

#include <QDir>
#include <QPainter>

using Kind = ScriptedPrompts::Kind;

namespace {

// A drawing of w x h: its left half red, its right half blue, and anything more inside.
QByteArray halves(int w, int h, const QByteArray& more = {}) {
    return QStringLiteral(
               "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
               "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"%1\" height=\"%2\" "
               "viewBox=\"0 0 %1 %2\"><rect width=\"%3\" height=\"%2\" fill=\"#ff0000\"/>"
               "<rect x=\"%3\" width=\"%3\" height=\"%2\" fill=\"#0000ff\"/>")
               .arg(w)
               .arg(h)
               .arg(w / 2)
               .toUtf8() +
           more + "</svg>";
}

QRgb at(const QImage& image, int x, int y) {
    return image.pixel(x, y) | 0xff000000u;
}

} // namespace

TEST(Drawings, AreListedOfferedAndRecognisedByTheirMarkup) {
    EXPECT_TRUE(kinds::folderMasks().contains(QStringLiteral("*.svg")));
    EXPECT_TRUE(kinds::folderMasks().contains(QStringLiteral("*.svgz")));
    EXPECT_TRUE(kinds::openDialogFilters(QStringLiteral("Grafik")).front().contains("*.svgz"));
    struct Case {
        const char* name;
        QByteArray head;
        const char* calledFor; // for a file named ".png"
    };
    const Case cases[] = {
        {"a bare root", "<svg width=\"1\" height=\"1\"/>", ".svg"},
        {"after a declaration, a comment and a document type with entities",
         "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- made by hand -->\n<!DOCTYPE svg PUBLIC "
         "\"-//W3C//DTD SVG 1.1//EN\" \"x.dtd\" [ <!ENTITY a \"b>\"> ]>\n<svg>",
         ".svg"},
        {"another root", "<?xml version=\"1.0\"?><html><svg/></html>", ".png"},
        {"a root named alike", "<svgfoo/>", ".png"},
        {"text that names it", "this is no <svg", ".png"},
        {"a comment never closed", "<!-- <svg", ".png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kinds::extensionForSample(QStringLiteral(".png"), c.head), c.calledFor);
    }
    // A compressed drawing keeps its own name; one named ".svgz" holding plain markup too.
    EXPECT_EQ(kinds::extensionForSample(QStringLiteral(".svgz"), "<svg/>"), ".svgz");
}

TEST(Drawings, AreDrawnAtTheirOwnSizeOrAtTheSizeAsked) {
    QTemporaryDir dir;
    for (const bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "svgz" : "svg");
        const QString file = dir.filePath(packed ? "d.svgz" : "d.svg");
        writeBytes(file, packed ? kit::gzipped(halves(200, 100)) : halves(200, 100));
        const platform::PictureFile read = platform::readPictureFile(file);
        ASSERT_TRUE(read.ok()) << read.error.detail.toStdString();
        EXPECT_EQ(read.size, QSize(200, 100)) << "the drawing's own size, as the status line says";
        EXPECT_TRUE(platform::decodesScaled(read));
        for (const QSize size : {QSize(), QSize(50, 25), QSize(800, 400)}) {
            const platform::Decoded decoded = platform::decodePictureFile(read, size);
            ASSERT_TRUE(decoded.ok()) << decoded.error.detail.toStdString();
            const QImage& image = decoded.image;
            EXPECT_EQ(image.size(), size.isValid() ? size : QSize(200, 100));
            EXPECT_EQ(at(image, 1, image.height() / 2), qRgb(255, 0, 0));
            EXPECT_EQ(at(image, image.width() - 2, 1), qRgb(0, 0, 255));
        }
    }
}

// Whatever a file is named, or wherever it lies, nothing outside the drawing is read: a
// picture named by an absolute path, a path relative to the working folder or a URL stays
// undrawn, while one inside the drawing is drawn.
TEST(Drawings, NeverReadWhatTheyNameOutsideThemselves) {
    QTemporaryDir dir;
    QImage green(20, 20, QImage::Format_RGB32);
    green.fill(Qt::green);
    const QString outside = dir.filePath("outside.png");
    ASSERT_TRUE(green.save(outside));
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir.path());
    const QByteArray inlineGreen = "data:image/png;base64," + encoded(green, "PNG").toBase64();
    struct Case {
        const char* name;
        QByteArray href;
        bool drawn;
    };
    const Case cases[] = {
        {"an absolute path", outside.toUtf8(), false},
        {"a relative path", "outside.png", false},
        {"a file URL", "file://" + outside.toUtf8(), false},
        {"a web URL", "http://127.0.0.1:9/x.png", false},
        {"data inside the drawing", inlineGreen, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* attribute : {"href", "xlink:href"}) {
            SCOPED_TRACE(attribute);
            const QByteArray svg =
                halves(40, 20,
                       QByteArray("<image x=\"0\" y=\"0\" width=\"40\" "
                                  "height=\"20\" preserveAspectRatio=\"none\" ") +
                           attribute + "=\"" + c.href + "\"/>");
            const QString file = dir.filePath("d.svg");
            writeBytes(file, svg);
            const platform::Decoded decoded = platform::decodePicture(file);
            ASSERT_TRUE(decoded.ok());
            // Qt SVG draws pictures named by xlink:href alone.
            const bool drawn = c.drawn && QByteArray(attribute) == "xlink:href";
            EXPECT_EQ(at(decoded.image, 10, 10), drawn ? qRgb(0, 255, 0) : qRgb(255, 0, 0));
            const std::optional<QByteArray> safe = platform::safeSvgMarkup(svg);
            ASSERT_TRUE(safe);
            EXPECT_EQ(safe->contains("outside.png"), false);
        }
    }
    QDir::setCurrent(before);
}

class DrawingWindow : public WindowTest {};

// Zoomed far beyond its own size, a drawing is drawn anew: a line a quarter of a pixel
// wide is a dark line two pixels wide at eight times, where the pixels of the drawing at
// its own size would be a pale band eight pixels wide.
TEST_F(DrawingWindow, StaysSharpAtEveryZoom) {
    const QString file = path(QStringLiteral("Linie.svg"));
    writeBytes(file, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\">"
                     "<rect width=\"40\" height=\"40\" fill=\"white\"/><rect x=\"20\" y=\"0\" "
                     "width=\"0.25\" height=\"40\" fill=\"black\"/></svg>");
    start();
    load(file);
    EXPECT_EQ(form->Image1->pictureWidth(), 40);
    EXPECT_TRUE(form->StatusBar1->text(0).contains(QStringLiteral("40 x 40")))
        << form->StatusBar1->text(0).toStdString();
    for (int i = 0; i < 6 && form->Image1->width() < 320; ++i)
        form->Button2Click();
    ASSERT_GE(form->Image1->width(), 320);
    ASSERT_NE(form->Image1->drawing(), nullptr);
    const QImage shown = form->Image1->grab().toImage();
    int darkest = 255;
    for (int x = 0; x < shown.width(); ++x)
        darkest = std::min(darkest, qGray(shown.pixel(x, shown.height() / 2)));
    EXPECT_LT(darkest, 64);
}

// A turn, mirror or resize of a drawing is refused and leaves its file as it was; a copy
// in another kind holds the drawing at its own size, and a copy as a drawing is refused.
TEST_F(DrawingWindow, EditsAreRefusedAndCopiesHoldTheDrawingAtItsOwnSize) {
    const QString file = path(QStringLiteral("Zeichnung.svg"));
    const QByteArray bytes = halves(60, 30);
    writeBytes(file, bytes);
    start();
    load(file);
    form->SpeedButton2Click();
    form->Button7()->click();
    form->ResizePictureOnShow(QSize(30, 15), 90);
    EXPECT_EQ(readBytes(file), bytes);
    ASSERT_EQ(prompts.count(Kind::Message), 3);
    EXPECT_EQ(prompts.asked[0].text, texts::kindNeverWritten(file, texts::kTurned));
    for (const char* name : {"Kopie.png", "Kopie.svg"}) {
        SCOPED_TRACE(name);
        const QString copy = path(QString::fromLatin1(name));
        prompts.onSave = [&](const platform::SaveDialogRequest&) {
            return std::optional(platform::SaveDialogResult{copy, 2, QStringLiteral(".png")});
        };
        form->Button5Click();
        if (copy.endsWith(".png")) {
            const QImage written(copy);
            EXPECT_EQ(written.size(), QSize(60, 30));
            EXPECT_EQ(at(written, 1, 1), qRgb(255, 0, 0));
        } else {
            EXPECT_FALSE(QFile::exists(copy));
            EXPECT_EQ(prompts.asked.back().text, texts::kindNeverWritten(copy, QString()));
        }
    }
}
