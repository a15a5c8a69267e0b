/*
 * Starts a program, waits for it to end and returns its exit code with both output streams as
 * text.
 */
#include "tests/device/ProgramRun.h"

#include <QProcess>

namespace zentrik::devicetest {

ProgramRun RunProgram(const QString& program, const QStringList& arguments,
                      const QProcessEnvironment& environment)
{
    constexpr int kSafetyMs = 60000;  // a guard against a hang, never a measure
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(kSafetyMs);
    // exitCode() has a meaning only after a normal exit, so a timeout, a crash and a failed start
    // all give -1.
    return {finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

}  // namespace zentrik::devicetest
