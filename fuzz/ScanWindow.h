/*
 * Keeps a window's pictures, field texts and marks in plain public members, so a caller can set
 * them before a scan and inspect them after it. The picture getters hand out references to these
 * members, so whatever is drawn through them lands there directly. Fetching the camera or socket
 * is allowed; the process ends when one of their methods is called.
 */
#pragma once

#include <array>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/CameraControl.h"
#include "platform/SocketControl.h"
#include "tracking/CycleWindow.h"
#include "tracking/PictureSurface.h"

namespace zentrik::fuzz {

// The scan reads the target fields and draws into the pictures; it must touch
// neither the camera nor the link. These controls abort if it does.
class UntouchableCamera final : public CameraControl {
public:
    void registrySetup(const std::string&, const std::string&, std::int32_t) override
    {
        std::abort();
    }
    // abort never returns, so overrides with a result need no return statement. Unlike an
    // exception, it cannot be caught and hidden by the code that made the call.
    std::int32_t open() override { std::abort(); }
    std::int32_t setting(std::int32_t, std::int32_t) override { std::abort(); }
    std::int32_t pictureCopy(std::int32_t, std::int32_t, std::uint8_t*, std::int32_t&,
                             const std::string&) override
    {
        std::abort();
    }
    void pictureFormat(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override
    {
        std::abort();
    }
    void operation25(std::int32_t, std::int32_t, std::int32_t) override { std::abort(); }
    void setProperty47(std::int32_t) override { std::abort(); }
    void setVisible(bool) override { std::abort(); }
};

class UntouchableSocket final : public SocketControl {
public:
    void setProtocol(std::int32_t) override { std::abort(); }
    void setRemoteHost(const std::string&) override { std::abort(); }
    // Reading counts as touching too: even the const getters abort.
    std::string remoteHost() const override { std::abort(); }
    void setRemotePort(std::int32_t) override { std::abort(); }
    std::int32_t remotePort() const override { std::abort(); }
    void Connect() override { std::abort(); }
    void sendData(const std::string&) override { std::abort(); }
    std::string GetData() override { std::abort(); }
    void Close() override { std::abort(); }
};

// The window as ScanFrame sees it: two pictures of any size, the four target
// fields and their marks. Everything else the scan has no business calling.
class ScanWindow final : public CycleWindow {
public:
    // The surfaces are taken by value and moved in, so the window owns them, and references from
    // picture1 and picture2 last only as long as it does.
    ScanWindow(PictureSurface frameSurface, PictureSurface matchSurface)
        : frame(std::move(frameSurface)), matches(std::move(matchSurface))
    {
    }

    PictureSurface frame;
    PictureSurface matches;
    std::array<std::string, 4> fields;  // indexed by TargetField
    std::array<bool, 4> marked{};
    // Shows what marked alone cannot: marking a field twice with the same value leaves marked as
    // it was but gives 2 here.
    std::array<int, 4> markCalls{};

    PictureSurface& picture1() override { return frame; }
    PictureSurface& picture2() override { return matches; }
    CameraControl& quickCam() override { return camera_; }
    SocketControl& winsock1() override { return socket_; }
    // The enum's number is the index, unchecked, so TargetField values must stay within 0 to 3.
    std::string fieldText(TargetField field) const override { return fields[int(field)]; }
    void setFieldText(TargetField, const std::string&) override { std::abort(); }
    void setFieldMarked(TargetField field, bool mark) override
    {
        marked[int(field)] = mark;
        ++markCalls[int(field)];
    }
    void setDirectionText(const std::string&) override { std::abort(); }
    void setTimeText(const std::string&) override { std::abort(); }
    void setBackColor(Rgb) override { std::abort(); }
    void WaitCMD() override { std::abort(); }

private:
    UntouchableCamera camera_;
    UntouchableSocket socket_;
};

}  // namespace zentrik::fuzz
