// The command line: what each argument list asks for, and the answers the built program
// gives on a terminal without any display.
#include "app/logic/command_line.h"
#include "fixtures.h"

#include <QProcess>
#include <QRegularExpression>

namespace {

using Kind = CommandLineAction::Kind;

// Tests the command line at two levels, each driven by a table of cases. The first test hands
// argument lists straight to parseCommandLine and compares all three fields of the returned
// action. The second starts the built program as a child process for each row and checks how it
// ended, its exit code and both output streams.
TEST(CommandLine, ReadsTheArgumentsIntoOneAction) {
    const struct {
        const char* name;
        QStringList args;
        Kind kind;
        QString picture;
        QString option;
    } cases[] = {
        {"no arguments show nothing", {}, Kind::Show, "", ""},
        {"a path is the picture", {"/bilder/a.jpg"}, Kind::Show, "/bilder/a.jpg", ""},
        {"names after the first are ignored", {"a.jpg", "b.jpg"}, Kind::Show, "a.jpg", ""},
        {"--help asks for the usage", {"--help"}, Kind::Help, "", ""},
        {"-h asks for the usage", {"-h"}, Kind::Help, "", ""},
        {"--version asks for the version", {"--version"}, Kind::Version, "", ""},
        {"-v asks for the version", {"-v"}, Kind::Version, "", ""},
        {"an option after the picture still counts", {"a.jpg", "--help"}, Kind::Help, "", ""},
        {"the first of two options answers", {"-v", "--help"}, Kind::Version, "", ""},
        {"--foo is unknown", {"--foo"}, Kind::UnknownOption, "", "--foo"},
        {"-x is unknown", {"-x", "a.jpg"}, Kind::UnknownOption, "", "-x"},
        {"Qt's own options are unknown",
         {"-platform", "xcb"},
         Kind::UnknownOption,
         "",
         "-platform"},
        {"-- makes --help a picture", {"--", "--help"}, Kind::Show, "--help", ""},
        {"-- makes every later argument a name", {"--", "a.jpg", "--foo"}, Kind::Show, "a.jpg", ""},
        {"a second -- is a name", {"--", "--"}, Kind::Show, "--", ""},
        {"a lone - is a name", {"-"}, Kind::Show, "-", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandLineAction action = parseCommandLine(c.args);
        EXPECT_EQ(action.kind, c.kind);
        // QString treats null and empty as equal, so "" in a row also accepts a picture that was
        // never set. For {"a.jpg", "--help"} this demands that the path seen first is not reported
        // beside Help.
        EXPECT_EQ(action.picture, c.picture);
        EXPECT_EQ(action.option, c.option);
    }
}

// The program itself, run with no display and no platform named: help and version answer
// and exit 0, an unknown option is refused with exit 2, all before any window exists.
TEST(CommandLine, TheProgramAnswersWithoutADisplay) {
    const struct {
        const char* name;
        QStringList args;
        int exitCode;
        QString stdoutPattern; // the whole of standard output
        QString stderrPattern; // the whole of standard error
    } cases[] = {
        {"--help prints the usage",
         {"--help"},
         0,
         R"(^Fotoluchs zeigt Bilder.*\nAufruf: fotoluchs \[Optionen\] \[--\] \[Bild\]\n.*--version.*fotoluchs\.ini.*\n$)",
         "^$"},
        {"-h prints the usage", {"-h"}, 0, R"(^Fotoluchs zeigt Bilder.*Aufruf:.*\n$)", "^$"},
        {"--version prints name and version",
         {"--version"},
         0,
         R"(^Fotoluchs \d+\.\d+\.\d+\n$)",
         "^$"},
        {"-v prints name and version", {"-v"}, 0, R"(^Fotoluchs \d+\.\d+\.\d+\n$)", "^$"},
        {"--foo is refused with the usage",
         {"--foo"},
         2,
         "^$",
         "^fotoluchs: unbekannte Option \u201e--foo\u201c\n\nFotoluchs zeigt Bilder.*Aufruf:.*\n$"},
    };
    // The child gets a copy of the environment, so the test process keeps its own. Without
    // removing QT_QPA_PLATFORM, a platform chosen for the test run would pass to the child and
    // could stand in for the display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(FOTOLUCHS_PROGRAM), c.args);
        // False if the program could not be started or still runs after 60 seconds. The assertion
        // then ends the whole test, so later rows do not run.
        ASSERT_TRUE(program.waitForFinished(60000));
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        const QString err = QString::fromUtf8(program.readAllStandardError());
        // The exit code means something only after a normal exit, so a crash is told apart here.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), c.exitCode);
        // The dot must match line breaks too, since "Bilder.*Aufruf:" spans several lines of the
        // usage. Without the multiline option, ^ and $ do not match around inner lines, so extra
        // text before the expected start fails the row.
        const auto whole = QRegularExpression::DotMatchesEverythingOption;
        EXPECT_TRUE(QRegularExpression(c.stdoutPattern, whole).match(out).hasMatch())
            << out.toStdString();
        EXPECT_TRUE(QRegularExpression(c.stderrPattern, whole).match(err).hasMatch())
            << err.toStdString();
    }
}

} // namespace
