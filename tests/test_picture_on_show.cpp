// The picture on show without a window: the file, its stamp and colour profile, the rename
// offer of a file whose content names another kind, and the failure kinds of files that
// cannot be shown.
#include "app/folder/folder_navigator.h"
#include "app/showing/picture_on_show.h"
#include "fixtures.h"
#include "platform/system/os.h"

#include <QColorSpace>
#include <QSignalSpy>

using platform::Answer;
using platform::LoadError;
using Kind = ScriptedPrompts::Kind;
using Opened = PictureOnShow::Opened;

namespace {

class PictureOnShowTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    ScriptedPrompts prompts;
    FolderNavigator folder;
    PictureOnShow picture{prompts, folder};
    // Every picture at half its size, as on a screen smaller than all of them.
    const platform::ScreenSize screen = [](QSize full) { return full / 2; };

    QString path(const QString& name) const { return dir.filePath(name); }
    QString write(const QString& name, const QByteArray& bytes) {
        writeBytes(path(name), bytes);
        return path(name);
    }
    // Opens file as a load does and records what the picture signals.
    Opened open(const QString& file) {
        picture.setFile(file);
        const PictureOnShow::Loading loading(picture);
        return picture.open(screen);
    }
};

TEST_F(PictureOnShowTest, ShownPictureKeepsItsFileStampAndProfile) {
    // A JPEG is shown first from a decode at its screen size, with the profile it embeds.
    QImage pixels = distinctPicture(64, 48);
    pixels.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    const QString file = write("a.jpg", encoded(pixels, "JPEG"));
    platform::ShownPicture::First first;
    QObject::connect(&picture, &PictureOnShow::shown, &picture, [&](const QString& shown) {
        EXPECT_EQ(shown, file);
        first = picture.takeFirst();
    });
    QSignalSpy failed(&picture, &PictureOnShow::failed);

    ASSERT_EQ(open(file), Opened::Shown);
    EXPECT_EQ(first.fullSize, QSize(64, 48));
    EXPECT_EQ(first.image.size(), QSize(32, 24));
    EXPECT_TRUE(picture.pictures().fullPending());
    EXPECT_EQ(picture.file(), file);
    EXPECT_EQ(picture.stamp(), platform::os::stampOf(file));
    EXPECT_FALSE(picture.changedSinceShown());
    ASSERT_FALSE(picture.profile().isEmpty());
    EXPECT_EQ(QColorSpace::fromIccProfile(picture.profile()), QColorSpace(QColorSpace::AdobeRgb));
    EXPECT_EQ(prompts.asked.size(), 0u);
    EXPECT_EQ(failed.count(), 0);

    // Written anew since its showing began, the file holds another picture.
    write("a.jpg", encoded(distinctPicture(30, 30), "JPEG"));
    EXPECT_TRUE(picture.changedSinceShown());
}

TEST_F(PictureOnShowTest, FileThatCannotBeShownFailsWithItsKind) {
    QByteArray truncated = encoded(distinctPicture(40, 40), "JPEG");
    truncated.truncate(truncated.size() / 3);
    QByteArray badCrc = encoded(distinctPicture(4, 4), "PNG");
    badCrc[17] = 9; // the width in the header, which its checksum no longer matches
    const struct {
        const char* name;
        QByteArray bytes;
        LoadError kind;
    } cases[] = {
        {"truncated.jpg", truncated, LoadError::Damaged},
        {"bad-checksum.png", badCrc, LoadError::Damaged},
        {"unknown.xyz", QByteArray("plain text"), LoadError::NoDecoder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = write(c.name, c.bytes);
        QSignalSpy shown(&picture, &PictureOnShow::shown);
        std::vector<std::pair<QString, platform::LoadFailure>> failures;
        const auto connection =
            QObject::connect(&picture, &PictureOnShow::failed,
                             [&](const QString& failed, const platform::LoadFailure& why) {
                                 failures.emplace_back(failed, why);
                             });

        Opened opened = open(file);
        // A picture decoded in full on a thread fails when that decode ends.
        if (opened == Opened::Shown) {
            picture.takeFirst();
            picture.pictures().waitForFull();
        }
        picture.fail();
        QObject::disconnect(connection);

        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].first, file);
        EXPECT_EQ(failures[0].second.kind, c.kind);
        EXPECT_FALSE(picture.pictures().fullPending());
        EXPECT_EQ(readBytes(file), c.bytes);
    }
}

TEST_F(PictureOnShowTest, ContentOfAnotherKindIsOfferedARename) {
    const struct {
        const char* why;
        Answer answer;
        const char* shownAs;
    } cases[] = {
        {"yes renames the file to its content's kind", Answer::Yes, "a.png"},
        {"no leaves the file as it is", Answer::No, "a.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        QDir(path("")).removeRecursively();
        QDir().mkpath(dir.path());
        const QByteArray png = encoded(distinctPicture(10, 6), "PNG");
        const QString jpg = write("a.jpg", png);
        prompts.asked.clear();
        prompts.answers = {c.answer};
        QObject::connect(
            &picture, &PictureOnShow::shown, &picture, [&] { picture.takeFirst(); },
            Qt::SingleShotConnection);

        const Opened opened = open(jpg);

        ASSERT_EQ(prompts.asked.size(), 1u);
        EXPECT_EQ(prompts.asked[0].kind, Kind::YesNo);
        EXPECT_EQ(prompts.asked[0].text, "Die Datei\n\r\"" + jpg +
                                             "\"\n\rscheint eine .PNG Datei zu sein.\n\r"
                                             "Soll die Datei als \".png\" umbenannt werden?");
        EXPECT_EQ(picture.file(), path(c.shownAs));
        EXPECT_EQ(readBytes(path(c.shownAs)), png);
        EXPECT_EQ(QFile::exists(jpg), c.answer == Answer::No);
        // The content is shown only under the name of its kind.
        EXPECT_EQ(opened, c.answer == Answer::Yes ? Opened::Shown : Opened::Failed);
        if (opened == Opened::Failed) picture.fail();
    }
}

TEST_F(PictureOnShowTest, FileGoneBeforeItsLoadShowsNothing) {
    const QString file = write("a.png", encoded(distinctPicture(5, 5), "PNG"));
    QSignalSpy shown(&picture, &PictureOnShow::shown);
    QSignalSpy failed(&picture, &PictureOnShow::failed);
    ASSERT_TRUE(QFile::remove(file));

    EXPECT_EQ(open(file), Opened::Gone);
    EXPECT_EQ(picture.file(), file) << "a load that finds its file gone keeps its name";
    EXPECT_TRUE(picture.forgetIfGone());
    EXPECT_EQ(picture.file(), QString());
    EXPECT_EQ(prompts.asked.size(), 0u);
    EXPECT_EQ(shown.count(), 0);
    EXPECT_EQ(failed.count(), 0);
}

TEST_F(PictureOnShowTest, WorkHeldForThePaintWaitsUntilNoLoadIsUnderWay) {
    picture.holdForPaint();
    {
        const PictureOnShow::Loading outer(picture);
        const PictureOnShow::Loading nested(picture);
        EXPECT_TRUE(picture.loading());
        EXPECT_FALSE(picture.takePaintWork());
    }
    EXPECT_FALSE(picture.loading());
    EXPECT_TRUE(picture.takePaintWork());
    EXPECT_FALSE(picture.takePaintWork()) << "taken once";
    picture.holdForPaint();
    picture.forgetPaintWork();
    EXPECT_FALSE(picture.takePaintWork());
}

} // namespace
