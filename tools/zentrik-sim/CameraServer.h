#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdint>

#include "tools/zentrik-sim/ClientLimit.h"
#include "tools/zentrik-sim/JpegEncoder.h"
#include "tools/zentrik-sim/Robot.h"
#include "tools/zentrik-sim/SceneRenderer.h"
#include "tools/zentrik-sim/SimOptions.h"

namespace zentrik::sim {

// The robot's camera over HTTP, as small network cameras serve it: a GET of
// /snapshot.jpg gets the current frame as one JPEG, a GET of any other path
// (documented as /stream.mjpg) a multipart/x-mixed-replace stream of JPEG
// frames at the set rate, for any number of viewers at once. Frames are
// drawn only while someone watches; a viewer that falls behind misses
// frames rather than piling them up. It serves up to
// ClientLimit::kMaxClients clients at once, and closes one that has not
// sent a whole request head within kRequestHeadTimeoutMs.
class CameraServer final : public QObject {
    Q_OBJECT

public:
    static constexpr int kRequestHeadTimeoutMs = 10000;

    CameraServer(const Robot& robot, SceneRenderer& renderer, const SimOptions& options,
                 DescriptorPool& descriptors);

    // False, with a one-line reason in `error`, when the port cannot be had.
    bool listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const { return server_.serverPort(); }
    QAbstractSocket::SocketError listenError() const { return server_.serverError(); }

private:
    void acceptClients();
    void readRequest(QTcpSocket* client);
    void answer(QTcpSocket* client, const QByteArray& method, const QByteArray& path);
    void startStream(QTcpSocket* client);
    void sendSnapshot(QTcpSocket* client);
    void refuse(QTcpSocket* client, const QByteArray& status);

    void onTick();
    void scheduleNextTick();
    std::uint64_t frameIndexNow() const;
    // The JPEG of frame `frameIndex` from the robot's current heading;
    // empty when encoding failed, which ends the program.
    QByteArray encodedFrame(std::uint64_t frameIndex);
    static QByteArray streamPart(const QByteArray& jpeg);

    const Robot& robot_;
    SceneRenderer& renderer_;
    const SimOptions& options_;
    JpegEncoder encoder_;
    QTcpServer server_;
    ClientLimit limit_;

    QHash<QTcpSocket*, QByteArray> partialRequests_;
    QList<QTcpSocket*> viewers_;

    QElapsedTimer sinceStart_;
    QTimer clock_;
    std::uint64_t tick_ = 0;

    // The last frame encoded, kept for a snapshot or viewer in the same tick.
    std::uint64_t cachedIndex_ = UINT64_MAX;
    double cachedBearingDeg_ = 0.0;
    QByteArray cachedJpeg_;
};

}  // namespace zentrik::sim
