#pragma once

#include <QString>
#include <QStringList>

// What the command line asks of the program, decided before any window or display is
// touched: show a picture (or none), print the usage or the version, or refuse.
struct CommandLineAction {
    enum class Kind { Show, Help, Version, UnknownOption };
    Kind kind = Kind::Show;
    QString picture; // Show: the first argument that is not an option; "" when none
    QString option;  // UnknownOption: the option as given
};

// Reads the arguments (without the program's name) from left to right. "-h"/"--help" and
// "-v"/"--version" answer at once; any other argument starting with "-" (but "-" alone)
// is an unknown option; "--" ends the options, so every argument after it is a name.
// The first name is the picture; further names are ignored.
CommandLineAction parseCommandLine(const QStringList& args);

// The usage text, German, ending in a line break.
QString usageText();
// "Fotoluchs <version>", ending in a line break.
QString versionText();
// What an unknown option prints before the usage, ending in a line break.
QString unknownOptionText(const QString& option);
