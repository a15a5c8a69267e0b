#pragma once

#include <QByteArrayView>
#include <QString>

namespace zentrik::sim {

// One line on stderr, prefixed with the program's name so that it stands
// out among a test's or the client's output.
void LogLine(const QString& message);

// logLine() the first time `key` comes, and nothing after: for a condition
// that may recur thousands of times, such as a limit a flood runs into.
void LogOnce(const QString& key, const QString& message);

// Received bytes in a form fit for one log line: printable ASCII as is,
// everything else as \xNN.
QString PrintableBytes(QByteArrayView bytes);

}  // namespace zentrik::sim
