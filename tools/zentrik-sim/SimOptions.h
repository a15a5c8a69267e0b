#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "tracking/Colour.h"

namespace zentrik::sim {

// Everything the command line sets. The defaults make a scene that the
// Zentrik client, run unchanged against it, turns towards and then holds in
// its centre band.
struct SimOptions {
    QHostAddress bindAddress{QHostAddress::LocalHost};
    quint16 controllerPort = 3900;
    quint16 cameraPort = 8090;

    double startBearingDeg = -20.0;
    // 4 degrees over a 60-degree view of 160 pixels moves the target about
    // 11 px per turn: well under the 29 px of the client's centre three
    // bands, so a tracker turning once per cycle settles there.
    double turnStepDeg = 4.0;
    double fieldOfViewDeg = 60.0;

    Rgb targetColour{220, 40, 40};
    Rgb background{70, 90, 110};
    Rgb driftLevels{24, 24, 24};
    double driftPeriodSeconds = 30.0;
    int noiseLevels = 4;
    int fps = 20;
    int width = 160;
    int height = 120;
    std::uint64_t seed = 1;

    int replyDelayMs = 0;
    bool noReply = false;
    bool splitReply = false;
    int splitPauseMs = 50;
    int closeAfter = 0;  // 0: never
    bool verbose = false;
};

struct ParsedCommandLine {
    enum class Outcome {
        Run,
        PrintAndExit,  // --help or --version: print `text` on stdout, exit 0
        Error,         // print `text` on stderr, exit 2
    };
    Outcome outcome = Outcome::Run;
    SimOptions options;
    QString text;
};

// `arguments` as from QCoreApplication::arguments(), the program first.
ParsedCommandLine ParseCommandLine(const QStringList& arguments);

}  // namespace zentrik::sim
