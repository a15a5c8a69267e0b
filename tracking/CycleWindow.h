#pragma once

#include <string>

#include "tracking/Colour.h"

namespace zentrik {

class CameraControl;
class PictureSurface;
class SocketControl;

// The target colour fields of the window: one per channel, and the tolerance.
enum class TargetField { RED, GREEN, BLUE, BUF };

// The field's name as the window shows it to the operator.
const char* TargetFieldName(TargetField field);

// The window as a processing cycle sees it: its pictures, its camera and
// socket controls, the fields it reads and writes, and the wait for the
// robot's reply. The real window and the headless front end implement it.
// Every call comes from the window's thread.
class CycleWindow {
public:
    virtual ~CycleWindow() = default;

    virtual PictureSurface& picture1() = 0;  // the frame as grabbed
    virtual PictureSurface& picture2() = 0;  // the matched pixels
    virtual CameraControl& quickCam() = 0;
    virtual SocketControl& winsock1() = 0;

    virtual std::string fieldText(TargetField field) const = 0;
    virtual void setFieldText(TargetField field, const std::string& text) = 0;
    // Marks a field whose text is not a number, or clears the mark.
    virtual void setFieldMarked(TargetField field, bool marked) = 0;

    virtual void setDirectionText(const std::string& text) = 0;  // txtDirection
    virtual void setTimeText(const std::string& text) = 0;       // txtTime
    virtual void setBackColor(Rgb colour) = 0;

    // Returns once data has arrived on the robot link after the wait began,
    // handling the window's events meanwhile. Throws CycleAborted when the
    // window closes or a stop is asked for during the wait, and ControlError
    // when the controller hangs up or the link fails: then no reply can come.
    // Either message says why the command got no reply.
    virtual void WaitCMD() = 0;

    // After each grab: why it failed, or the empty text when it went
    // through. A cycle without a picture decides nothing and sends nothing.
    virtual void noteGrabResult(const std::string& failure) { (void)failure; }
};

}  // namespace zentrik
