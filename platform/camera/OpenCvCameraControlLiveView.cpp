// OpenCvCameraControl::liveView() lives with the widget it makes, so that
// the control's own library needs no Qt Widgets.

#include "platform/camera/OpenCvCameraControl.h"
#include "platform/camera/view/CameraView.h"

namespace zentrik {

QWidget* OpenCvCameraControl::liveView()
{
    if (!view_) {
        view_ = new CameraView(*feed_);
    }
    return static_cast<QWidget*>(view_.data());
}

}  // namespace zentrik
