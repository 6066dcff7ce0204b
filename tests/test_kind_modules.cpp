// The libraries of the kinds that need large ones, and Qt's print support, are mapped only
// when a file of such a kind is read or the user prints; a module that cannot be loaded
// fails only its own kinds. Each test is the whole life of a process as far as modules go:
// a module once loaded stays loaded.
#include "app/main_window/texts.h"
#include "fixtures.h"
#include "kit/kind_fixtures.h"
#include "platform/codecs/picture_kind.h"
#include "platform/system/modules.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <stdexcept>

using platform::PictureFormat;
using Kind = ScriptedPrompts::Kind;

namespace {

// The files the process has mapped whose names contain part.
bool mapped(const char* part) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return false;
    return maps.readAll().contains(part);
}

// What a file of each kind in a module brings: its module and its own libraries. Left out are
// the libraries that Qt's image plugins bring too (WebP, TIFF, Qt's SVG): the tests' kit
// writes its fixtures through Qt's image writer, which loads every plugin it passes.
struct ModuleLibraries {
    PictureFormat format;
    std::vector<const char*> files;
};
const std::vector<ModuleLibraries> kModules = {
    {PictureFormat::Heif,
     {"fotoluchs_heif.so", "libheif.so", "libde265.so", "libdav1d.so", "libavcodec.so"}},
    {PictureFormat::WebP, {"fotoluchs_webp.so"}},
    {PictureFormat::Jxl, {"fotoluchs_jxl.so", "libjxl.so"}},
    {PictureFormat::Tiff, {"fotoluchs_tiff.so"}},
    {PictureFormat::Svg, {"fotoluchs_svg.so"}},
};

class KindModules : public WindowTest {
protected:
    QString fixture(PictureFormat format, const QString& name) {
        const QString file = path(name);
        writeBytes(file, kit::fixturesFor(format)->good(dir.path()));
        return file;
    }
};

TEST_F(KindModules, AKindsLibrariesAreMappedWhenAFileOfItsKindIsShownAndNotBefore) {
    start();
    for (auto [format, name] : {std::pair{PictureFormat::Jpeg, "a.jpg"},
                                {PictureFormat::Png, "b.png"},
                                {PictureFormat::Gif, "c.gif"},
                                {PictureFormat::Bmp, "d.bmp"},
                                {PictureFormat::Ico, "e.ico"}}) {
        load(fixture(format, QString::fromLatin1(name)));
        ASSERT_TRUE(form->Image1->hasPicture()) << name;
    }
    for (const ModuleLibraries& module : kModules)
        for (const char* file : module.files)
            EXPECT_FALSE(mapped(file)) << file << " mapped for the kinds linked in";
    // Nor is anything that only edits need: exiv2 comes with the first edit.
    for (const char* file : {"fotoluchs_print.so", "fotoluchs_metadata.so", "libexiv2.so"})
        EXPECT_FALSE(mapped(file)) << file;

    // Each module kind in turn: its module and its libraries come, no other kind's module
    // (libraries are shared: libavcodec brings libwebp along).
    for (std::size_t i = 0; i < kModules.size(); ++i) {
        const platform::KindFacts& facts = platform::kindForFormat(kModules[i].format);
        const QString name = QStringLiteral("shown") + facts.canonicalExtension();
        SCOPED_TRACE(name.toStdString());
        load(fixture(kModules[i].format, name));
        EXPECT_TRUE(form->Image1->hasPicture());
        for (std::size_t j = 0; j < kModules.size(); ++j)
            EXPECT_EQ(mapped(kModules[j].files.front()), j <= i) << kModules[j].files.front();
        for (const char* file : kModules[i].files)
            EXPECT_TRUE(mapped(file)) << file;
    }
}

// Modules looked for in a folder where the WebP module is missing and the JPEG XL module is
// no shared object at all.
class MissingModules : public KindModules {
protected:
    QTemporaryDir modules;
    void SetUp() override {
        if (mapped("fotoluchs_webp.so") || mapped("fotoluchs_jxl.so"))
            GTEST_SKIP() << "a module was loaded by an earlier test of this process; ctest runs "
                            "each test in a process of its own";
        ASSERT_TRUE(modules.isValid());
        writeBytes(modules.filePath(QStringLiteral("fotoluchs_jxl.so")), "not a module");
        platform::os::setModuleFolders({modules.path()});
    }
};

TEST_F(MissingModules, OnlyTheirKindsFailWithTheUsualReportAndTheFileKept) {
    start();
    for (auto [format, name] :
         {std::pair{PictureFormat::WebP, "missing.webp"}, {PictureFormat::Jxl, "broken.jxl"}}) {
        SCOPED_TRACE(name);
        const QString file = fixture(format, QString::fromLatin1(name));
        const QByteArray bytes = readBytes(file);
        prompts.asked.clear();
        load(file);
        ASSERT_EQ(prompts.count(Kind::OkCancel), 1);
        EXPECT_EQ(prompts.asked.front().text, texts::loadFailedText(file));
        EXPECT_FALSE(form->Image1->hasPicture());
        EXPECT_EQ(readBytes(file), bytes);

        QBuffer written;
        written.open(QIODevice::WriteOnly);
        EXPECT_EQ(platform::pictureKind(format).encode(distinctPicture(8, 8), 90, written),
                  ELIBACC);
    }
    load(fixture(PictureFormat::Jpeg, QStringLiteral("still.jpg")));
    EXPECT_TRUE(form->Image1->hasPicture());

    // Without its module, printing says the job could not be begun, before any dialog.
    prompts.asked.clear();
    EXPECT_THROW(form->Button4Click(), std::runtime_error);
    EXPECT_TRUE(prompts.asked.empty());
}

} // namespace
