/*
 * Tracks the heading and derives the target's relative bearing from it, wrapping both after each
 * calculation.
 */
#include "tools/zentrik-sim/Robot.h"

#include <cmath>

namespace zentrik::sim {

namespace {

double WrapDegrees(double degrees)
{
    // fmod keeps the sign and leaves a value between -360 and 360, so one correction is enough:
    // 190 becomes -170, and -180 becomes 180.
    double wrapped = std::fmod(degrees, 360.0);
    if (wrapped > 180.0) {
        wrapped -= 360.0;
    } else if (wrapped <= -180.0) {
        wrapped += 360.0;
    }
    return wrapped;
}

}  // namespace

const char* TurnName(Turn turn)
{
    return turn == Turn::Left ? "TL" : "TR";
}

Robot::Robot(double targetBearingDeg, double turnStepDeg)
    : targetBearingDeg_(targetBearingDeg), turnStepDeg_(turnStepDeg)
{
}

void Robot::turn(Turn turn)
{
    const double step = turn == Turn::Left ? -turnStepDeg_ : turnStepDeg_;
    headingDeg_ = WrapDegrees(headingDeg_ + step);
}

double Robot::targetRelativeBearingDeg() const
{
    return WrapDegrees(targetBearingDeg_ - headingDeg_);
}

}  // namespace zentrik::sim
