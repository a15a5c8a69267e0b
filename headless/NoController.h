#pragma once

#include <string>

#include "platform/SocketControl.h"

namespace zentrik::headless {

// The link of a run without a robot (--no-controller): commands are taken
// and go nowhere, nothing ever connects and nothing arrives.
class NoController final : public SocketControl {
public:
    void setProtocol(std::int32_t) override {}
    void setRemoteHost(const std::string&) override {}
    std::string remoteHost() const override { return "no controller"; }
    void setRemotePort(std::int32_t) override {}
    std::int32_t remotePort() const override { return 0; }
    void Connect() override {}
    void sendData(const std::string&) override {}
    std::string GetData() override { return {}; }
    void Close() override {}
};

}  // namespace zentrik::headless
