/*
 * Writes diagnostics to stderr, flushed line by line, and renders raw bytes as text that fits on
 * one such line.
 */
#include "tools/zentrik-sim/Log.h"

#include <QSet>
#include <cstdio>

namespace zentrik::sim {

void LogLine(const QString& message)
{
    std::fprintf(stderr, "zentrik-sim: %s\n", qPrintable(message));
    std::fflush(stderr);
}

void LogOnce(const QString& key, const QString& message)
{
    static QSet<QString> logged;  // the program's one thread only
    if (!logged.contains(key)) {
        logged.insert(key);
        LogLine(message);
    }
}

QString PrintableBytes(QByteArrayView bytes)
{
    QString text;
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        // The backslash is escaped too, as \x5c, so a received "\x41" can't be confused with an
        // escape made here.
        if (code >= 0x20 && code < 0x7f && code != '\\') {
            text += QChar(code);
        } else {
            text += QString("\\x%1").arg(code, 2, 16, QChar('0'));
        }
    }
    return text;
}

}  // namespace zentrik::sim
