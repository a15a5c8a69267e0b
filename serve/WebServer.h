#pragma once

#include <memory>
#include <optional>
#include <string>

#include "serve/CycleHandoff.h"
#include "serve/Health.h"
#include "serve/ServeAddress.h"

class QThread;

namespace zentrik::serve {

class ServerCore;

// zentrik-track's web view (--serve): the page, the annotated frames as
// MJPEG, the cycles and the health as Server-Sent Events, and the settings
// a POST changes. It runs on a thread of its own and encodes on another;
// the cycle's thread only hands each cycle over (publish) and takes the
// settings asked for (takeSettings), each under a short lock, and never
// waits on a socket.
class WebServer {
public:
    struct Options {
        ServeAddress address;
        std::string token;  // every server has one
        HealthSources health;
    };

    // Listening, or null with `problem` saying why (the address in use,
    // not one of this machine's).
    static std::unique_ptr<WebServer> start(Options options, std::string& problem);
    ~WebServer();

    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // The address to open, with the token: "http://ADDR:PORT/?token=...".
    std::string url() const;

    void publish(ServedCycle cycle);
    std::optional<SettingsChange> takeSettings() { return handoff_.takeSettings(); }

private:
    explicit WebServer(Options options);

    Options options_;
    CycleHandoff handoff_;
    std::unique_ptr<QThread> thread_;
    ServerCore* core_ = nullptr;  // lives on thread_, deleted there as it ends
};

}  // namespace zentrik::serve
