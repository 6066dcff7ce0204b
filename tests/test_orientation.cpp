// Photos as cameras and phones write them are shown upright as their EXIF orientation says:
// decoded in full and scaled, first shown from a preview, and decoded ahead.
#include "app/main_window/texts.h"
#include "app/resize_dialog/tform3.h"
#include "fixtures.h"
#include "jpeg_coding.h"
#include "kit/pictures.h"
#include "photo_fixtures.h"
#include "platform/codecs/image_io.h"
#include "platform/codecs/image_writer.h"
#include "platform/codecs/jpeg/jpeg_blocks.h"
#include "platform/codecs/jpeg/jpeg_encoder.h"
#include "platform/codecs/jpeg/jpeg_transform.h"
#include "platform/codecs/metadata.h"
#include "platform/system/os.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QProcess>
#include <QTest>
#include <QTransform>
#include <functional>
#include <set>
#include <sys/stat.h>

namespace {

// A JPEG or TIFF file holding the stored pixels of a 64 x 48 upright picture with EXIF
// orientation n.
QString orientedFile(const QTemporaryDir& dir, const char* format, int n, QSize size = {64, 48}) {
    const QString path = dir.filePath(QStringLiteral("o%1.%2").arg(n).arg(format));
    writeBytes(path, encoded(storedFor(fourColours(size.width(), size.height()), n), format, 95));
    addMetadata(path, {{"Exif.Image.Orientation", std::to_string(n)}});
    return path;
}

} // namespace

TEST(Orientation, EveryOrientationIsDecodedUprightFullAndScaled) {
    QTemporaryDir dir;
    for (const char* format : {"jpg", "tif"}) {
        for (int n = 1; n <= 8; ++n) {
            SCOPED_TRACE(QStringLiteral("%1 with orientation %2").arg(format).arg(n).toStdString());
            const QString path = orientedFile(dir, format, n);
            const platform::PictureFile file = platform::readPictureFile(path);
            ASSERT_TRUE(file.ok());
            EXPECT_EQ(file.size, QSize(64, 48));
            const QImage full = platform::decodePicture(path).image;
            EXPECT_EQ(full.size(), QSize(64, 48));
            EXPECT_EQ(cornerColours(full), kUpright);
            const QImage scaled = platform::decodePictureFile(file, QSize(32, 24)).image;
            EXPECT_EQ(scaled.size(), QSize(32, 24));
            EXPECT_EQ(cornerColours(scaled), kUpright);
        }
    }
}

class UprightWindow : public WindowTest {};

TEST_F(UprightWindow, APhoneInPortraitIsShownUprightFromPreviewToFullPicture) {
    start();
    // Larger than the window, so the first picture is a scaled decode with the full one
    // behind it.
    const QString photo = orientedFile(dir, "jpg", 6, QSize(1200, 1600));
    load(photo);
    EXPECT_EQ(form->Image1->pictureWidth(), 1200);
    EXPECT_EQ(form->Image1->pictureHeight(), 1600);
    EXPECT_TRUE(form->StatusBar1->text(0).contains(QStringLiteral("1200 x 1600 Pixel")));
    EXPECT_EQ(cornerColours(form->Image1->picture()), kUpright);
    ASSERT_TRUE(form->WaitForFullPicture());
    EXPECT_EQ(form->Image1->picture().size(), QSize(1200, 1600));
    EXPECT_EQ(cornerColours(form->Image1->picture()), kUpright);
}

TEST_F(UprightWindow, PicturesDecodedAheadAreUpright) {
    start();
    const QString first = picture(QStringLiteral("a.png"), fourColours(40, 30), "PNG");
    orientedFile(dir, "jpg", 8);
    load(first);
    QTest::qWait(50);
    form->SpeedButton5Click();
    EXPECT_TRUE(form->currentFile().endsWith(QStringLiteral("o8.jpg")));
    EXPECT_EQ(form->Image1->picture().size(), QSize(64, 48));
    EXPECT_EQ(cornerColours(form->Image1->picture()), kUpright);
}
