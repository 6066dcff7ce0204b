// Writes only over the file on show, and only over a file the user may write: another
// program changing the file meanwhile, a file of another owner, a write killed half-way,
// and settings files that are links to devices and pipes.
#include "app/main_window/texts.h"
#include "fixtures.h"
#include "platform/codecs/image_io.h"
#include "platform/system/safe_write.h"

#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

using Kind = ScriptedPrompts::Kind;

namespace {

// The bytes are a temporary at each call below, so the pointer from constData() is good only until
// the end of the statement that makes the system call.
QByteArray native(const QString& path) {
    return platform::os::nativePath(path);
}

// What another program does to the file on show while the viewer shows it.
struct OutsideChange {
    const char* name;
    // Only the renaming change uses other up; the rest leave it lying, so the caller removes it
    // after apply has run.
    std::function<void(const QString& file, const QString& other)> apply;
    bool gone; // the file is no longer there afterwards
};

// The test reads these names: an entry whose name starts with "replaced" must leave a picture 24
// pixels wide, and one with gone set must leave no file.
const OutsideChange kChanges[] = {
    {"replaced by a new file renamed over it",
     [](const QString& file, const QString& other) {
         // The rename puts a different file under the same path in one step, and other no longer
         // exists afterwards.
         ASSERT_EQ(::rename(native(other).constData(), native(file).constData()), 0);
     },
     false},
    {"deleted",
     [](const QString& file, const QString&) { ASSERT_EQ(::unlink(native(file).constData()), 0); },
     true},
    {"truncated",
     [](const QString& file, const QString&) {
         // Cutting to 10 bytes keeps the same file but leaves too little for a PNG or JPEG to be
         // decoded.
         ASSERT_EQ(::truncate(native(file).constData(), 10), 0);
     },
     false},
    {"touched to a new time",
     [](const QString& file, const QString&) {
         // Access and modification time both become 1,000,000 seconds after the epoch, in January
         // 1970. Bytes and size stay the same, so only the file's times can give this change away.
         const timespec times[2] = {{1'000'000, 0}, {1'000'000, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, native(file).constData(), times, 0), 0);
     },
     false},
};

// An edit of the picture on show, run as the user runs it.
struct EditCommand {
    const char* name;
    const char* fileName;
    const char* format;
    std::function<void(TForm1&)> run;
};

// A name starting with "re-encoded" makes the test use a 13 x 11 picture instead of 16 x 16, so
// keep that prefix when adding such a command.
const EditCommand kCommands[] = {
    {"turn of a PNG", "b.png", "PNG", [](TForm1& f) { f.SpeedButton2()->click(); }},
    {"mirror of a PNG", "b.png", "PNG", [](TForm1& f) { f.FliphorizontallClick(); }},
    {"resize of a PNG", "b.png", "PNG",
     [](TForm1& f) {
         f.ResizePictureOnShow({8, 6}, 90);
     }},
    // 16 x 16 pixels: whole blocks, so the turn moves the compressed data.
    {"lossless turn of a JPEG", "b.jpg", "JPEG", [](TForm1& f) { f.SpeedButton2()->click(); }},
    {"re-encoded turn of a JPEG", "b.jpeg", "JPEG", [](TForm1& f) { f.SpeedButton1()->click(); }},
};

class OutsideChanges : public WindowTest {};

TEST_F(OutsideChanges, AnEditNeverWritesOverWhatAnotherProgramLeft) {
    for (const EditCommand& command : kCommands)
        for (const OutsideChange& change : kChanges) {
            SCOPED_TRACE(std::string(command.name) + ", file " + change.name);
            const QString file = path(QString::fromLatin1(command.fileName));
            // 13 x 11 does not fill whole 8 x 8 blocks, so this turn cannot simply move the
            // compressed data and takes the other path of writing.
            const QSize size =
                QString(command.name).startsWith("re-encoded") ? QSize(13, 11) : QSize(16, 16);
            writeBytes(file, encoded(distinctPicture(size.width(), size.height()), command.format));
            // The order matters: the window must have loaded the file before the change is
            // applied, or the edit would start from the changed file and have nothing to notice.
            load(file);
            ASSERT_TRUE(form->Image1->hasPicture());
            // The other program's picture, of another size, written beside and moved in.
            const QString other = path(QStringLiteral("other.tmp"));
            // A width of 24 differs from both 16 and 13, so finding it on show later proves that
            // the other program's picture was loaded again.
            writeBytes(other, encoded(distinctPicture(24, 16), command.format));
            change.apply(file, other);
            QFile::remove(other);
            // Taken after the change and before the edit. For the deleted file there is nothing to
            // compare, so the check that it does not exist carries that case.
            const QByteArray left = readBytes(file);
            // Forgets whatever loading may have asked, so that asked[0] below comes from the edit.
            prompts.asked.clear();

            command.run(*form);

            EXPECT_EQ(QFileInfo::exists(file), !change.gone);
            EXPECT_EQ(readBytes(file), left) << "the file is as the other program left it";
            // A file left damaged is then reported as any damaged file.
            ASSERT_GE(prompts.asked.size(), 1u);
            EXPECT_EQ(prompts.asked[0].kind, Kind::Message);
            EXPECT_EQ(prompts.asked[0].text, texts::changedMeanwhile(file));
            if (change.gone) {
                EXPECT_TRUE(form->currentFile().isEmpty());
            } else if (QString(change.name).startsWith("replaced")) {
                EXPECT_EQ(form->currentFile(), file);
                EXPECT_EQ(form->Image1->pictureWidth(), 24) << "the new picture is shown";
            }
            // Hidden files are listed because the temporary files have names that begin with a
            // dot. What may remain is the file itself, or nothing once it was deleted.
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(),
                      change.gone ? 0 : 1)
                << "no temporary file is left";
            QFile::remove(file);
        }
}

TEST_F(OutsideChanges, AFileChangedWhileTheWriteRunsIsLeftAsTheOtherProgramLeftIt) {
    const QString file = picture(QStringLiteral("b.png"), distinctPicture(9, 9), "PNG");
    // The stamp must be older than the change made inside the callback; writeFile gets it by
    // pointer and measures the file against it.
    const platform::FileStamp stamp = platform::stampOf(file);
    const int error = platform::writeFile(
        file,
        [&](QIODevice& device) {
            // Another program writes while the new picture is being encoded.
            writeBytes(file, "neu");
            // The callback reports success, so the error expected below can only come from
            // noticing the change, not from a failed encoding.
            return device.write("alt") == 3 ? 0 : EIO;
        },
        &stamp);
    EXPECT_EQ(error, platform::kChangedMeanwhile);
    EXPECT_EQ(readBytes(file), "neu");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"b.png"});
}

// The counterpart of the tests above: a check that refused each write would pass those but fail
// here. The turn makes 7 x 5 into 5 x 7, read back from the disk.
TEST_F(OutsideChanges, AnUnchangedFileIsWrittenAsBefore) {
    const QString file = picture(QStringLiteral("b.png"), distinctPicture(7, 5), "PNG");
    load(file);
    form->SpeedButton2()->click();
    EXPECT_TRUE(prompts.asked.empty());
    EXPECT_EQ(platform::decodePicture(file).image.size(), QSize(5, 7));
}

// Runs f with the effective user id uid, as a user who is not root.
void asUser(uid_t uid, const std::function<void()>& f) {
    // The group goes first, because once the effective user is no longer root the process may not
    // change its group freely.
    ASSERT_EQ(::setegid(uid), 0);
    ASSERT_EQ(::seteuid(uid), 0);
    f();
    // Undone in reverse: root comes back first, which the saved user id still allows, and then has
    // the right to restore the group.
    ASSERT_EQ(::seteuid(0), 0);
    ASSERT_EQ(::setegid(0), 0);
}

TEST_F(OutsideChanges, AFileOfAnotherOwnerIsRefusedForAnOrdinaryUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a file of another owner needs root";
    start();
    // A QTemporaryDir is open to its owner alone. Opening it to all lets user 4321 create files in
    // it, so a refusal comes from the file and not from the folder.
    ASSERT_EQ(::chmod(native(dir.path()).constData(), 0777), 0);
    struct Case {
        const char* name;
        uid_t owner;
        mode_t mode;
        bool written;
    };
    const uid_t user = 4321;
    // In the second case the mode 0666 would let the user write, so the refusal there must rest on
    // who owns the file. The third case shows that the same user can write a file of their own.
    const Case cases[] = {
        {"another user's file, writable only by that user", 1234, 0644, false},
        {"another user's file, writable by all", 1234, 0666, false},
        {"the user's own file", user, 0644, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = picture(QStringLiteral("fremd.png"), distinctPicture(5, 5), "PNG");
        ASSERT_EQ(::chown(native(file).constData(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(native(file).constData(), c.mode), 0);
        const QByteArray before = readBytes(file);
        // Clears the message of the case before, so that the text checked below belongs to this
        // save.
        form->StatusBar1->setText(3, QString());
        asUser(user, [&] { form->SavePicture(distinctPicture(9, 9), file); });
        struct stat st {};
        ASSERT_EQ(::stat(native(file).constData(), &st), 0);
        EXPECT_EQ(st.st_uid, c.owner) << "the owner is kept";
        EXPECT_EQ(st.st_mode & 0777, c.mode);
        if (c.written) {
            EXPECT_NE(readBytes(file), before);
        } else {
            EXPECT_EQ(readBytes(file), before);
            EXPECT_EQ(form->StatusBar1->text(3), "Zugriff verweigert.");
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"fremd.png"});
        QFile::remove(file);
    }
}

TEST_F(OutsideChanges, APathThatIsNoRegularFileIsNeverWritten) {
    start();
    const QString fifo = path(QStringLiteral("Rohr.png"));
    ASSERT_EQ(::mkfifo(native(fifo).constData(), 0644), 0);
    // Nobody reads from the pipe, so an ordinary blocking open for writing would hang the test
    // here; the save has to recognise the pipe beforehand.
    form->SavePicture(distinctPicture(4, 4), fifo);
    struct stat st {};
    ASSERT_EQ(::lstat(native(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(form->StatusBar1->text(3), platform::os::errorText(EINVAL));
}

// The name a temporary file of the process pid gets in folder.
QString leftover(const QTemporaryDir& dir, qint64 pid, const QByteArray& host) {
    // Process 77 on a host called pc gives ".fotoluchs.77.abc.pc". The host is appended after
    // arg() has run, so a percent sign in it is not taken for a placeholder.
    return dir.filePath(QStringLiteral(".fotoluchs.%1.abc.").arg(pid) + QString::fromUtf8(host));
}

QByteArray thisHost() {
    // The array starts zeroed and gethostname is given one byte less, so the name ends in a zero
    // even when it is cut off.
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return QByteArray(name);
}

// The number of a process that has ended.
qint64 endedProcess() {
    const pid_t child = ::fork();
    // _exit skips the exit handlers and buffered output that the child copied from the test
    // program.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    // By now waitpid has reaped the child. Without that it would remain a zombie, whose process id
    // still counts as existing.
    return child;
}

TEST_F(OutsideChanges, AWriteRemovesTheLeftoversOfDeadWritesAndNothingElse) {
    const qint64 dead = endedProcess();
    struct Case {
        const char* name;
        QString file;
        bool removed;
    };
    // Each kept case lacks one thing that marks a leftover. The parent process is certain to be
    // another process and still running; on a foreign host the process id says nothing about
    // processes here; the last two names do not follow the pattern.
    const Case cases[] = {
        {"left by a process that has ended", leftover(dir, dead, thisHost()), true},
        {"of a process still running", leftover(dir, ::getppid(), thisHost()), false},
        {"written on another machine", leftover(dir, dead, "anderer-rechner"), false},
        {"a name that only looks alike", path(QStringLiteral(".fotoluchs.x.abc.host")), false},
        {"an older program's name", path(QStringLiteral(".fotoluchs-abc")), false},
    };
    for (const Case& c : cases)
        writeBytes(c.file, "halb");
    // The link's target is not created, so the link dangles.
    QFile::link(path("nirgends"), leftover(dir, dead, thisHost() + ".link"));

    const QString target = path(QStringLiteral("Bild.png"));
    // The target has nothing to do with the leftovers: a write to any name in the folder is
    // expected to clear them.
    ASSERT_EQ(platform::writeFile(target, [](QIODevice& d) { return d.write("x") == 1 ? 0 : EIO; }),
              0);
    for (const Case& c : cases)
        EXPECT_EQ(QFileInfo::exists(c.file), !c.removed) << c.name;
    // isSymLink looks at the link itself, whereas exists() follows it and would report false for a
    // dangling one.
    EXPECT_TRUE(QFileInfo(leftover(dir, dead, thisHost() + ".link")).isSymLink())
        << "a link is not a leftover";
}

TEST_F(OutsideChanges, AWriteKilledHalfWayLeavesTheOldOrTheNewFileAndNoLeftover) {
    const QString target = path(QStringLiteral("Bild.bmp"));
    const QByteArray old = encoded(distinctPicture(40, 40), "BMP");
    writeBytes(target, old);
    // The build supplies the path of this helper program, which is given the target as its only
    // argument.
    const QString writer = QStringLiteral(FOTOLUCHS_WRITE_LOOP);
    auto* random = QRandomGenerator::global();
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        QProcess child;
        child.start(writer, {target});
        ASSERT_TRUE(child.waitForStarted());
        // Waits 20 to 399 ms, the upper bound being excluded, so that the kills hit the writer at
        // different moments. SIGKILL cannot be caught, so the writer gets no chance to tidy up.
        QTest::qWait(int(random->bounded(20, 400)));
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished();
        const QByteArray now = readBytes(target);
        // The target is not reset between rounds, so later rounds may find a new file from an
        // earlier one. New files are larger than the old one, which tells them from a truncated
        // file of the old size or less.
        EXPECT_TRUE(now == old || (now.startsWith("BM") && now.size() > old.size()))
            << "the old or a whole new file";
    }
    // The next write in the folder finds nothing, or only what dead writes left, and
    // removes that.
    ASSERT_EQ(platform::writeFile(path(QStringLiteral("neu.bin")),
                                  [](QIODevice& d) { return d.write("x") == 1 ? 0 : EIO; }),
              0);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              (QStringList{"Bild.bmp", "neu.bin"}));
}

class SettingsFile : public WindowTest {
protected:
    // Starts the window and closes it, which writes the settings.
    void startAndClose() {
        start();
        // 321 is a value to search for: finding it in a file shows that closing the window wrote
        // there.
        form->choices().NewW = 321;
        form->close();
        form.reset();
    }
};

TEST_F(SettingsFile, ALinkToSomethingThatIsNoRegularFileIsNotFollowed) {
    const QString fifo = path(QStringLiteral("rohr"));
    ASSERT_EQ(::mkfifo(native(fifo).constData(), 0644), 0);
    struct Case {
        const char* name;
        QString target;
        bool (*stillIs)(mode_t);
    };
    std::vector<Case> cases = {{"a pipe", fifo, [](mode_t m) { return S_ISFIFO(m); }}};
    // Making a device node needs root, so an ordinary user runs the pipe case alone.
    if (::geteuid() == 0) {
        // The same device as /dev/null, made here so nothing outside the test is touched.
        const QString device = path(QStringLiteral("geraet"));
        ASSERT_EQ(::mknod(native(device).constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
        cases.push_back({"a device", device, [](mode_t m) { return S_ISCHR(m); }});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the link of the round before, not what it points to; QFile::link fails when the
        // name is already taken.
        QFile::remove(settingsFile());
        ASSERT_TRUE(QFile::link(c.target, settingsFile()));
        startAndClose();
        struct stat st {};
        // lstat examines the target path itself, so a regular file put in place of the pipe or
        // device would show in the mode.
        ASSERT_EQ(::lstat(native(c.target).constData(), &st), 0);
        EXPECT_TRUE(c.stillIs(st.st_mode));
        EXPECT_TRUE(QFileInfo(settingsFile()).isSymLink());
    }
    QFile::remove(settingsFile());
}

TEST_F(SettingsFile, AReadOnlyFileStaysAsItIsAndALinkedFileIsWrittenThroughTheLink) {
    writeBytes(settingsFile(), "NewW=5\r\n");
    // Root may write in spite of this mode, so when the test runs as root the file stays only if
    // the program heeds the mode itself.
    ASSERT_EQ(::chmod(native(settingsFile()).constData(), 0444), 0);
    startAndClose();
    EXPECT_EQ(readBytes(settingsFile()), "NewW=5\r\n");
    QFile::remove(settingsFile());

    const QString real = path(QStringLiteral("echt.ini"));
    writeBytes(real, "NewW=5\r\n");
    // 0600 is narrower than the usual mode of a new file, so the check at the end notices if the
    // linked file was replaced without carrying its permissions over.
    ASSERT_EQ(::chmod(native(real).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(real, settingsFile()));
    startAndClose();
    // Both halves are needed: the link must not have been replaced by a file, and the new value
    // must have arrived in the file behind it.
    EXPECT_TRUE(QFileInfo(settingsFile()).isSymLink());
    EXPECT_TRUE(readBytes(real).contains("NewW=321"));
    struct stat st {};
    ASSERT_EQ(::stat(native(real).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    QFile::remove(settingsFile());
}

} // namespace
