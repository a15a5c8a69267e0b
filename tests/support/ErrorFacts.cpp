/*
 * Checks an error line fact by fact and gathers all that is missing, so that a failing test shows
 * everything at once.
 */
#include "tests/support/ErrorFacts.h"

namespace zentrik::testing {

QString Lacking(const QString& line, const QString& from, const QStringList& cause,
                const QString& remedy)
{
    QStringList lacks;
    if (!line.startsWith(from + ": ")) {
        lacks << "the start '" + from + ": '";
    }
    // Trimmed first, so a line break at the end is accepted and one inside is not.
    if (line.trimmed().contains('\n')) {
        lacks << "being one line";
    }
    for (const QString& part : cause) {
        if (!line.contains(part, Qt::CaseInsensitive)) {
            lacks << "the cause's '" + part + "'";
        }
    }
    if (!remedy.isEmpty() && !line.contains(remedy)) {
        lacks << "the remedy '" + remedy + "'";
    }
    return lacks.isEmpty() ? QString() : "lacks " + lacks.join(", ") + ": " + line;
}

}  // namespace zentrik::testing
