#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ControlError.h"
#include "platform/SocketControl.h"
#include "tests/support/FrameCamera.h"
#include "tracking/CycleWindow.h"
#include "tracking/PictureSurface.h"
#include "tracking/modImageProcess.h"

namespace zentrik::testing {

// A socket control that records what is sent and is always connected.
class RecordingSocket final : public SocketControl {
public:
    std::vector<std::string> sent;
    std::vector<std::string>* journal = nullptr;  // shared log of steps, when set
    std::optional<std::string> sendFailure;       // a send throws it, when set

    void setProtocol(std::int32_t) override {}
    void setRemoteHost(const std::string& host) override { host_ = host; }
    std::string remoteHost() const override { return host_; }
    void setRemotePort(std::int32_t port) override { port_ = port; }
    std::int32_t remotePort() const override { return port_; }
    void Connect() override {}
    void sendData(const std::string& text) override
    {
        if (sendFailure) {
            throw ControlError(*sendFailure);
        }
        sent.push_back(text);
        if (journal) {
            journal->push_back("send " + text);
        }
    }
    std::string GetData() override { return {}; }
    void Close() override {}

private:
    std::string host_;
    std::int32_t port_ = 0;
};

// The journal's entry for a background colour, so that a test names the
// colour by its constant.
inline std::string BackgroundStep(Rgb colour)
{
    return "background " + std::to_string(colour.red) + "," + std::to_string(colour.green) + "," +
           std::to_string(colour.blue);
}

// The window as the tracking work sees it, as plain data: for testing the
// tracking procedures alone. The real window has tests of its own. Every
// step the cycle takes on it goes into `journal` in order.
class RecordingWindow final : public CycleWindow {
public:
    RecordingWindow() { socket.journal = &journal; }

    PictureSurface frame{modImageProcess::kFrameWidth, modImageProcess::kFrameHeight, {1, 2, 3}};
    PictureSurface matches{modImageProcess::kFrameWidth, modImageProcess::kFrameHeight, {1, 2, 3}};
    FrameCamera camera;
    RecordingSocket socket;
    std::map<TargetField, std::string> fields{{TargetField::RED, "0"},
                                              {TargetField::GREEN, "0"},
                                              {TargetField::BLUE, "0"},
                                              {TargetField::BUF, "15"}};
    std::map<TargetField, bool> marked;
    std::string direction;
    std::string time;
    Rgb background{};
    int waits = 0;
    std::function<void()> duringWait;  // runs inside WaitCMD, when set
    std::vector<std::string> journal;

    PictureSurface& picture1() override { return frame; }
    PictureSurface& picture2() override { return matches; }
    CameraControl& quickCam() override { return camera; }
    SocketControl& winsock1() override { return socket; }
    std::string fieldText(TargetField field) const override { return fields.at(field); }
    void setFieldText(TargetField field, const std::string& text) override
    {
        fields[field] = text;
        journal.push_back(std::string("field ") + TargetFieldName(field) + "=" + text);
    }
    void setFieldMarked(TargetField field, bool mark) override { marked[field] = mark; }
    void setDirectionText(const std::string& text) override
    {
        direction = text;
        journal.push_back("direction " + text);
    }
    void setTimeText(const std::string& text) override
    {
        time = text;
        journal.push_back("time");
    }
    void setBackColor(Rgb colour) override
    {
        background = colour;
        journal.push_back(BackgroundStep(colour));
    }
    void WaitCMD() override
    {
        ++waits;
        journal.push_back("wait");
        if (duringWait) {
            duringWait();
        }
    }

    void setTarget(const std::string& red, const std::string& green, const std::string& blue,
                   const std::string& tolerance)
    {
        fields[TargetField::RED] = red;
        fields[TargetField::GREEN] = green;
        fields[TargetField::BLUE] = blue;
        fields[TargetField::BUF] = tolerance;
    }
};

}  // namespace zentrik::testing
