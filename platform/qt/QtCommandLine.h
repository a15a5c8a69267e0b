#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/qt/ManualSections.h"

class QCommandLineOption;
class QCommandLineParser;

// What the programs share of reading their command lines: the outcome and
// its texts, the numbers options take, and what those with a window need
// before they make their QApplication, so that --help, --version and every
// option error work without a display.
namespace zentrik {

// What every program answers alike, before it reads its own options: text
// to print and end with (--help, --help-all, --version), or an error.
struct CommonAnswer {
    bool printAndExit = false;
    QString text;
};

// Parses `arguments` and gives the common answer where there is one: an
// option the parser does not know or a missing value, --help or --help-all
// (with the sections of `manual` that --help shows), --manual, --version, or
// more than `positionalLimit` arguments that are not options. Empty when the
// program goes on to read its options.
std::optional<CommonAnswer> AnswerAlike(QCommandLineParser& parser, const QStringList& arguments,
                                        const char* program, Manual manual,
                                        int positionalLimit = 0);

// What a command line comes to: run with `options`; print `text` on stdout
// and end with 0 (--help, --version); or end with 2 after "PROGRAM: " and
// `text` on stderr (a bad option).
template <typename Options>
struct ParsedCommandLine {
    enum class Outcome { Run, PrintAndExit, Error };
    Outcome outcome = Outcome::Run;
    Options options;
    std::string text;

    static ParsedCommandLine printing(std::string text)
    {
        return {Outcome::PrintAndExit, {}, std::move(text)};
    }
    // `message` names the option and what it takes; the text adds where to
    // read more.
    static ParsedCommandLine error(QString message, const char* program)
    {
        if (message.endsWith('.')) {
            message.chop(1);
        }
        return {Outcome::Error, {}, message.toStdString() + "; see " + program + " --help"};
    }
    static std::optional<ParsedCommandLine> answeredAlike(QCommandLineParser& parser,
                                                          const QStringList& arguments,
                                                          const char* program, Manual manual,
                                                          int positionalLimit = 0)
    {
        std::optional<CommonAnswer> answer =
            AnswerAlike(parser, arguments, program, manual, positionalLimit);
        if (!answer) {
            return std::nullopt;
        }
        return answer->printAndExit ? printing(answer->text.toStdString())
                                    : error(std::move(answer->text), program);
    }
};

// --help's text, naming the program where the parser cannot know it (before
// there is an application object).
std::string HelpText(const QCommandLineParser& parser, const char* program);

// --version's: "PROGRAM VERSION" and a line end.
std::string VersionText(const char* program);

// --camera SOURCE, as the programs that track read it.
QCommandLineOption CameraOption();
// --list-cameras, which the programs that track answer before they start.
QCommandLineOption ListCamerasOption();

// A whole number from low to high (blanks and a sign allowed), or nullopt.
std::optional<long long> WholeNumberOption(const QString& text, long long low, long long high);

// R,G,B: three whole numbers from 0 to 255, or nullopt.
std::optional<std::array<std::int32_t, 3>> ColourOption(const QString& text);

// `arguments` without the options QApplication takes out itself (-platform,
// -style, -reverse and the like, with their values), the program first.
QStringList WithoutQtOptions(const QStringList& arguments);

// The bytes of the command line's argument that Qt read as `decoded` (the
// value itself, or what follows "=" in "--option=value"), the last where
// several match; `decoded` when none does. A name that is no valid UTF-8
// (a folder "\xff\xfe") is then used as the user gave it, not as Qt's
// replacement characters.
std::string ArgumentBytes(int argc, char** argv, const std::string& decoded);

// True when Qt would find no window system to show a window on: no
// platform named (QT_QPA_PLATFORM or -platform), no X display and no
// Wayland display.
bool NoDisplay(const QStringList& arguments);

}  // namespace zentrik
