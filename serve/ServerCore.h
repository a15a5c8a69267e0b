#pragma once

#include <QObject>
#include <QTcpServer>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "serve/CycleHandoff.h"
#include "serve/FrameEncoder.h"
#include "serve/Health.h"
#include "serve/HttpRequest.h"
#include "serve/ServeAddress.h"

class QTcpSocket;
class QTimer;

namespace zentrik::serve {

// The web view's server on its own thread: every connection, the page, the
// two streams and the settings' POST. Lives and is called on that thread
// alone; it meets the cycles only through the CycleHandoff.
class ServerCore : public QObject {
    Q_OBJECT

public:
    static constexpr int kMostViewers = 16;
    static constexpr std::chrono::seconds kRequestTime{5};

    struct Setup {
        ServeAddress address;
        std::string token;
        HealthSources health;
    };

    ServerCore(Setup setup, CycleHandoff& handoff);
    ~ServerCore() override;

    // Empty when listening, else why not.
    QString listen();
    // Takes what the cycles handed over and passes it on.
    void takeCycles();

private:
    using Clock = std::chrono::steady_clock;
    enum class Role { Reading, Frames, Events, Closing };
    struct Connection {
        QTcpSocket* socket = nullptr;
        QTimer* timer = nullptr;  // the request's time, then the close's
        HttpRequestReader reader;
        Role role = Role::Reading;
        // A frame viewer's rate and size, and when its next frame is due.
        Clock::duration period{};
        int scale = 2;
        Clock::time_point due;
        bool awaitingFrame = false;
    };

    void accept();
    void read(Connection& connection);
    void answer(Connection& connection, const HttpRequest& request);
    void refuse(Connection& connection, int status, const std::string& text,
                const char* allow = nullptr);
    // Writes the last bytes, then closes: its sending side first, so that a
    // client still sending gets the answer before the connection goes.
    void finish(Connection& connection, const QByteArray& bytes);
    void drop(QTcpSocket* socket);
    int viewers() const;
    // Tells the cycles whether anyone watches, once a viewer comes or goes.
    void noteViewers();

    void postSettings(Connection& connection, const HttpRequest& request);
    void watchFrames(Connection& connection, const HttpRequest& request);
    void watchEvents(Connection& connection);
    void sendFrames(FrameEncoder::Encoded encoded);
    void sendHealth();

    Setup setup_;
    CycleHandoff& handoff_;
    QTcpServer server_;
    std::map<QTcpSocket*, std::unique_ptr<Connection>> connections_;
    std::deque<std::string> lines_;  // the last cycles', for a viewer that connects
    HealthMonitor health_;
    QByteArray page_;  // with the token in its meta
    QTimer* healthTimer_;
    QTimer* takeTimer_;
    ServedFrame lastFrame_;  // the newest picture, for picks and new viewers
    std::uint64_t frameNumber_ = 0;
    std::map<int, QByteArray> lastJpegs_;  // of frameNumber_, by scale
    std::uint64_t lastJpegsNumber_ = 0;
    std::unique_ptr<FrameEncoder> encoder_;
};

}  // namespace zentrik::serve
