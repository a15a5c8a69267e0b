#pragma once

#include <QString>
#include <span>

class QCommandLineOption;

// The parts of a program's manual beyond its options: each is written once,
// beside the option texts, and both --help and the man page print it, so the
// two cannot drift. The page is help2man's reading of --manual (see
// cmake/ZentrikInstall.cmake).
namespace zentrik {

struct ManualSection {
    // --help's heading, "Exit status"; the page's section is it in capitals.
    const char* heading;
    // Plain text, as --help prints it. A table's rows are indented two
    // spaces, the text after a row's name starting in one column for the
    // whole table and its continuations indented to that column.
    const char* text;
    // False: on the man page only, too long for the terminal.
    bool inHelp = true;
};

using Manual = std::span<const ManualSection>;

// --manual: hidden from --help; prints what help2man makes the page of.
QCommandLineOption ManualOption();

// Qt's help text, then each section --help shows under "Heading:".
QString HelpWithManual(const QString& helpText, Manual manual);

// Qt's help text, then every section under help2man's "*Heading*", which
// starts a section of that name on the page.
QString ManualText(const QString& helpText, Manual manual);

}  // namespace zentrik
