#pragma once

#include <QString>
#include <string>

namespace zentrik {

// The controller's bytes as one plain line of the reply log: UTF-8 where it
// is valid (other bytes as Latin-1), and control characters shown as their
// visible symbols ("\r\n" as "␍␊"), so that every reply stays on its line and
// nothing it holds is lost or interpreted.
QString ReplyText(const std::string& bytes);

}  // namespace zentrik
