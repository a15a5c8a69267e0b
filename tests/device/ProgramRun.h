#pragma once

// A program the device tests start and wait for: libcamera's cam, or
// Zentrik's own programs listing the cameras.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace zentrik::devicetest {

struct ProgramRun {
    int exitCode = -1;  // -1 when it did not end by itself within a minute
    QString output;
    QString errors;

    // All it said, for a failure's message.
    QString transcript() const { return output + errors; }
};

ProgramRun RunProgram(
    const QString& program, const QStringList& arguments,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

}  // namespace zentrik::devicetest
