#pragma once

#include <QString>
#include <cstdint>
#include <string_view>

namespace zentrik {

// The controller's bytes as one plain line of the reply log: UTF-8 where the
// whole piece is valid UTF-8, otherwise every byte as Latin-1. The backslash
// and every character that would break the line, hide itself or reorder the
// text are written as escapes: control characters as \r, \n, \t or \xHH,
// line and paragraph separators and formatting characters (byte-order mark,
// direction overrides) as \uHHHH. So each reply stays on its line, nothing it
// holds is lost, and any font shows it.
QString ReplyText(std::string_view bytes);

// The line one arrival adds to the reply log: "arriv " and its newest
// bytes, as many as zentrik-track keeps of a reply
// (ReplyBuffer::kDefaultLimit), as ReplyText; `dropped` older bytes of it
// were left out already, unread. A flood that arrives as one piece would
// otherwise have the window convert and keep all of it; so where bytes were
// left out, the line says how many after "arriv ": "[N bytes dropped] ",
// then shows the rest.
QString ReplyLogLine(std::string_view bytes, std::uint64_t dropped = 0);

}  // namespace zentrik
