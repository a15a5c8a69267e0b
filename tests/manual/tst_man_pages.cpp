// The man pages as installed: help2man's reading of each built program, which
// must hold the sections a user looks for, render cleanly, and say at least
// all that --help says.

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>
#include <algorithm>

namespace {

constexpr int kSafetyMs = 20'000;  // a guard against a hang, never a measure

struct Ran {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Ran Run(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(kSafetyMs)) {
        return {-1, {}, process.errorString().toUtf8()};
    }
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(kSafetyMs);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

QStringList Lines(const QByteArray& text)
{
    return QString::fromUtf8(text).split('\n');
}

// A heading --help gives a section of the manual, "Exit status:"; Qt's own
// "Options:" and "Arguments:" are help2man's to read.
QString SectionHeading(const QString& line)
{
    static const QRegularExpression heading(R"(^([A-Z][A-Za-z ]*):$)");
    const QRegularExpressionMatch match = heading.match(line);
    if (!match.hasMatch() || line == "Options:" || line == "Arguments:") {
        return {};
    }
    return match.captured(1);
}

const QStringList kCommonEnd{"EXIT STATUS", "FILES", "SEE ALSO"};
const QStringList kHelp2manStart{"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS"};

}  // namespace

class ManPagesTest : public QObject {
    Q_OBJECT

private:
    void programs()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("sections");
        const QStringList robotLink{"ROBOT PROTOCOL", "EXAMPLE CONTROLLER"};
        QTest::newRow("zentrik") << ZENTRIK_EXECUTABLE << ZENTRIK_PAGE
                                 << kHelp2manStart +
                                        QStringList{"CONTROLS", "COLOURS", "RECORDING"} +
                                        robotLink + kCommonEnd;
        QTest::newRow("zentrik-track")
            << ZENTRIK_TRACK_EXECUTABLE << ZENTRIK_TRACK_PAGE
            << kHelp2manStart + QStringList{"OUTPUT", "RECORDING", "WEB VIEW"} + robotLink + kCommonEnd;
        QTest::newRow("zentrik-tune") << ZENTRIK_TUNE_EXECUTABLE << ZENTRIK_TUNE_PAGE
                                      << kHelp2manStart + QStringList{"RECORDING"} + kCommonEnd;
        QTest::newRow("zentrik-sim")
            << ZENTRIK_SIM_EXECUTABLE << ZENTRIK_SIM_PAGE << kHelp2manStart + kCommonEnd;
    }

private slots:
    void page_has_its_sections_and_renders_cleanly_data() { programs(); }

    void page_has_its_sections_and_renders_cleanly()
    {
        QFETCH(QString, page);
        QFETCH(QStringList, sections);
        const Ran unpacked = Run("gzip", {"-dc", page});
        QVERIFY2(unpacked.exitCode == 0, unpacked.err.constData());

        QStringList found;
        for (QString line : Lines(unpacked.out)) {
            if (line.startsWith(".SH ")) {
                found << line.mid(4).remove('"');
            }
        }
        QCOMPARE(found, sections);

        // What lintian's check of a man page runs: any warning is a fault.
        const QString groff = QStandardPaths::findExecutable("groff");
        if (groff.isEmpty()) {
            QSKIP("groff is not installed (apt-get install groff-base): the page is not rendered");
        }
        const Ran rendered = Run(groff, {"-man", "-Tutf8", "-ww", "-z"}, unpacked.out);
        QCOMPARE(rendered.exitCode, 0);
        QCOMPARE(QString::fromUtf8(rendered.err), QString());
    }

    void help_gives_exit_statuses_and_the_page_all_of_help_data() { programs(); }

    // The page is written from --manual; --help must be a part of it, each
    // of its sections under help2man's "*Heading*", so that the two cannot
    // say different things.
    void help_gives_exit_statuses_and_the_page_all_of_help()
    {
        QFETCH(QString, executable);
        const Ran help = Run(executable, {"--help"});
        QCOMPARE(help.exitCode, 0);

        const QStringList helpLines = Lines(help.out);
        const qsizetype exitStatus = helpLines.indexOf("Exit status:");
        QVERIFY2(exitStatus >= 0, help.out.constData());
        // Each status a row of its own: "  0   the window was closed, ...".
        const QStringList statusLines = helpLines.mid(exitStatus + 1);
        for (const QString status : {"  0   ", "  1   ", "  2   "}) {
            const bool stated =
                std::any_of(statusLines.begin(), statusLines.end(), [&](auto& line) {
                    return line.startsWith(status) && line.size() > status.size() &&
                           !line.at(status.size()).isSpace();
                });
            QVERIFY2(stated, qPrintable("no row '" + status + "' under Exit status:"));
        }

        const Ran manual = Run(executable, {"--manual"});
        QCOMPARE(manual.exitCode, 0);
        const QStringList manualLines = Lines(manual.out);
        qsizetype next = 0;
        for (const QString& line : helpLines) {
            if (line.isEmpty()) {
                continue;
            }
            const QString heading = SectionHeading(line);
            const QString wanted = heading.isEmpty() ? line : "*" + heading + "*";
            const qsizetype at = manualLines.indexOf(wanted, next);
            QVERIFY2(at >= 0, qPrintable("--manual lacks, in --help's order: " + wanted));
            next = at + 1;
        }
    }
};

QTEST_GUILESS_MAIN(ManPagesTest)
#include "tst_man_pages.moc"
