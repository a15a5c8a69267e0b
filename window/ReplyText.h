#pragma once

#include <QString>
#include <string>

namespace zentrik {

// The controller's bytes as one plain line of the reply log: UTF-8 where the
// whole piece is valid UTF-8, otherwise every byte as Latin-1. The backslash
// and every character that would break the line, hide itself or reorder the
// text are written as escapes: control characters as \r, \n, \t or \xHH,
// line and paragraph separators and formatting characters (byte-order mark,
// direction overrides) as \uHHHH. So each reply stays on its line, nothing it
// holds is lost, and any font shows it.
QString ReplyText(const std::string& bytes);

}  // namespace zentrik
