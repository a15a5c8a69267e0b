#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/SocketControl.h"

namespace zentrik {

// The robot link as a front end hands it to the cycle: every call goes on to
// the real socket control, and the last command the cycle sent, or tried to,
// is remembered, so that the front end can report it or name it when its
// reply never comes.
class RememberingLink final : public SocketControl {
public:
    struct Sent {
        std::string command;
        bool taken = false;  // false when the socket's send failed
    };

    explicit RememberingLink(SocketControl& link) : link_(link) {}

    const std::optional<Sent>& lastSent() const { return sent_; }
    std::optional<Sent> takeSent() { return std::exchange(sent_, std::nullopt); }

    void setProtocol(std::int32_t protocol) override { link_.setProtocol(protocol); }
    void setRemoteHost(const std::string& host) override { link_.setRemoteHost(host); }
    std::string remoteHost() const override { return link_.remoteHost(); }
    void setRemotePort(std::int32_t port) override { link_.setRemotePort(port); }
    std::int32_t remotePort() const override { return link_.remotePort(); }
    void Connect() override { link_.Connect(); }
    void sendData(const std::string& text) override
    {
        // Remembered before it goes: a cycle whose send fails still had
        // this command to give.
        sent_ = Sent{text, false};
        link_.sendData(text);
        sent_->taken = true;
    }
    std::string GetData() override { return link_.GetData(); }
    void Close() override { link_.Close(); }

private:
    SocketControl& link_;
    std::optional<Sent> sent_;
};

}  // namespace zentrik
