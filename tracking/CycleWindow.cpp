/*
 * Gives each target field the name used in messages; a value outside the enumeration yields "?".
 */
#include "tracking/CycleWindow.h"

namespace zentrik {

const char* TargetFieldName(TargetField field)
{
    switch (field) {
    case TargetField::RED: return "RED";
    case TargetField::GREEN: return "GREEN";
    case TargetField::BLUE: return "BLUE";
    case TargetField::BUF: return "BUF";
    }
    return "?";
}

}  // namespace zentrik
