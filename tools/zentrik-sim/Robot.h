#pragma once

namespace zentrik::sim {

enum class Turn { Left, Right };

// "TL" or "TR", as the replies and the log name a turn.
const char* TurnName(Turn turn);

// The simulated robot: a heading that the turn commands change by a fixed
// step, and one target at a fixed bearing. Angles are in degrees, clockwise
// positive, so a target at a negative relative bearing is left of centre.
// Turning left lowers the heading and so raises the target's relative
// bearing, which moves a target that is left of centre towards it.
class Robot {
public:
    Robot(double targetBearingDeg, double turnStepDeg);

    void turn(Turn turn);

    // Wrapped to (-180, 180].
    double headingDeg() const { return headingDeg_; }
    // Where the target is seen from the current heading, wrapped to (-180, 180].
    double targetRelativeBearingDeg() const;

private:
    double targetBearingDeg_;
    double turnStepDeg_;
    double headingDeg_ = 0.0;
};

}  // namespace zentrik::sim
