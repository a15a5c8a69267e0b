#pragma once

#include <QString>
#include <string>

namespace zentrik {

// The controller's bytes as one plain line of the reply log: UTF-8 where it
// is valid (otherwise every byte as Latin-1), with control characters and
// the backslash written as C escapes ("OK\r\n" shows as OK\r\n), so that each
// reply stays on its line, nothing it holds is lost, and any font shows it.
QString ReplyText(const std::string& bytes);

}  // namespace zentrik
