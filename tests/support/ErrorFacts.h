#pragma once

#include <QString>
#include <QStringList>

namespace zentrik::testing {

// What an error line lacks of the facts it must carry, with the line; empty
// when it carries them all. A line is checked for what its reader needs, not
// for its wording:
// - `from`, the program and the operation that failed, which the line starts
//   with: "zentrik: Begin Work", or "zentrik-track" alone;
// - each part of the `cause`, letter case aside: the command, the endpoint,
//   "closed the connection";
// - the `remedy`, when there is something to do: the control or option to
//   use, "Re-Connect".
// For QCOMPARE(Lacking(...), QString()), which then shows what is missing.
QString Lacking(const QString& line, const QString& from, const QStringList& cause,
                const QString& remedy = {});

}  // namespace zentrik::testing
