#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <vector>

#include "tools/zentrik-sim/Robot.h"

namespace zentrik::sim {

// Finds the turn commands in an unframed byte stream. The client sends each
// command as its bare 10 characters, and TCP may split one across reads or
// join several into one, so a partial command is kept for the next read.
// Bytes that cannot belong to a command are handed back as ignored.
class CommandScanner {
public:
    static constexpr QByteArrayView kTurnLeft = "*ROBOT*TL1";
    static constexpr QByteArrayView kTurnRight = "*ROBOT*TR1";

    struct Result {
        std::vector<Turn> turns;  // in the order received
        QByteArray ignored;
    };

    Result feed(QByteArrayView bytes);

private:
    QByteArray pending_;
};

}  // namespace zentrik::sim
