// A stream's frame must reach the decoder once its last byte is in, not
// when the next frame begins: a camera's stream served by the test sends a
// few whole frames and then holds the connection open, sending nothing, and
// every one of those frames must come out of the reader. Read that way, a
// frame waiting for the next one's start is never handed out at all, so no
// clock is needed to see the wait.

#include <QtTest>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include <QCryptographicHash>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "platform/camera/stream/StreamReader.h"
#include "tests/support/ErrorFacts.h"

using namespace zentrik;
using namespace zentrik::opencv;
using zentrik::testing::Lacking;

namespace {

constexpr int kFrames = 5;

// H.264 from Debian's ffmpeg, x264 set as cameras set it, `kFrames` frames
// of 160 x 120, in the container `arguments` ask for.
QByteArray Encoded(const QString& folder, const QString& name, const QStringList& arguments)
{
    const QString path = folder + "/" + name;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", QStringList{"-hide_banner", "-nostdin", "-y", "-loglevel", "error", "-f",
                                       "lavfi", "-i", "testsrc2=s=160x120:r=25", "-frames:v",
                                       QString::number(kFrames), "-c:v", "libx264", "-preset",
                                       "ultrafast", "-tune", "zerolatency", "-pix_fmt", "yuv420p"} +
                               arguments + QStringList{path});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        qFatal("ffmpeg could not write the test's stream: %s",
               ffmpeg.readAllStandardError().constData());
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("cannot read %s", qPrintable(path));
    }
    return file.readAll();
}

// MPEG-TS whose PES packets each hold one access unit and state their
// length, as a camera's muxer writes them.
QByteArray MpegTsOfWholeFrames(const QString& folder)
{
    return Encoded(folder, "frames.ts", {"-omit_video_pes_length", "0", "-f", "mpegts"});
}

// The frames as RTP packets on channel 0 of an RTSP connection: NAL units
// of up to 700 bytes alone, longer ones in FU-A fragments, the marker bit
// on each frame's last packet.
QByteArray RtpOfWholeFrames(const QString& folder)
{
    const QByteArray stream =
        Encoded(folder, "frames.h264", {"-bsf:v", "h264_metadata=aud=insert", "-f", "h264"});
    constexpr int kMaxPayload = 700;
    QByteArray interleaved;
    std::uint16_t sequence = 0;
    const auto send = [&](const QByteArray& payload, bool marker, std::uint32_t timestamp) {
        QByteArray packet(12, '\0');
        packet[0] = char(0x80);
        packet[1] = char((marker ? 0x80 : 0) | 96);
        packet[2] = char(sequence >> 8);
        packet[3] = char(sequence & 0xFF);
        for (int i = 0; i < 4; ++i) {
            packet[4 + i] = char(timestamp >> (24 - 8 * i));
        }
        ++sequence;
        packet += payload;
        interleaved += '$';
        interleaved += '\0';
        interleaved += char(packet.size() >> 8);
        interleaved += char(packet.size() & 0xFF);
        interleaved += packet;
    };
    // Each frame's NAL units, split at the access unit delimiters (type 9).
    const QByteArray kStartCode("\0\0\1", 3);
    std::vector<std::vector<QByteArray>> frames;
    for (qsizetype start = stream.indexOf(kStartCode); start >= 0;) {
        const qsizetype begin = start + kStartCode.size();
        const qsizetype next = stream.indexOf(kStartCode, begin);
        QByteArray nal = stream.mid(begin, next < 0 ? -1 : next - begin);
        while (nal.endsWith('\0')) {
            nal.chop(1);  // a four-byte start code's first zero
        }
        if (!nal.isEmpty() && (nal[0] & 0x1F) == 9) {
            frames.emplace_back();
        } else if (!nal.isEmpty() && !frames.empty()) {
            frames.back().push_back(nal);
        }
        start = next;
    }
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const auto timestamp = std::uint32_t(f * 3600);
        for (std::size_t n = 0; n < frames[f].size(); ++n) {
            const QByteArray& nal = frames[f][n];
            const bool last = n + 1 == frames[f].size();
            if (nal.size() <= kMaxPayload) {
                send(nal, last, timestamp);
                continue;
            }
            for (qsizetype at = 1; at < nal.size(); at += kMaxPayload) {
                const bool end = at + kMaxPayload >= nal.size();
                QByteArray fragment;
                fragment += char((nal[0] & 0xE0) | 28);
                fragment += char((at == 1 ? 0x80 : 0) | (end ? 0x40 : 0) | (nal[0] & 0x1F));
                fragment += nal.mid(at, kMaxPayload);
                send(fragment, last && end, timestamp);
            }
        }
    }
    return interleaved;
}

// Serves a client on 127.0.0.1 through `answer`, which takes the requests
// received so far and answers those it can, dropping what it took. After
// the stream's last frame the connection stays open and silent: a camera
// whose next frame is not yet taken.
class HeldStreamServer : public QObject {
public:
    using Answer = std::function<void(QByteArray& requests, QTcpSocket& client)>;

    explicit HeldStreamServer(Answer answer) : answer_(std::move(answer))
    {
        if (!server_.listen(QHostAddress::LocalHost, 0)) {
            qFatal("cannot listen on 127.0.0.1");
        }
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = server_.nextPendingConnection()) {
                connect(client, &QTcpSocket::readyRead, client, [this, client] {
                    requests_ += client->readAll();
                    answer_(requests_, *client);
                });
            }
        });
    }

    quint16 port() const { return server_.serverPort(); }

private:
    QTcpServer server_;
    Answer answer_;
    QByteArray requests_;
};

// An HTTP camera: the stream after an answer's header, to the first request.
HeldStreamServer::Answer HttpAnswer(QByteArray contentType, QByteArray stream)
{
    return [contentType, stream, answered = false](QByteArray& requests,
                                                   QTcpSocket& client) mutable {
        if (!answered && requests.contains("\r\n\r\n")) {
            answered = true;
            client.write("HTTP/1.0 200 OK\r\nContent-Type: " + contentType + "\r\n\r\n" + stream);
        }
    };
}

// Whether `request` carries the credentials user:secret in the form the
// camera's `challenge` (its WWW-Authenticate) asked for.
bool Authorized(const QByteArray& request, const QByteArray& challenge)
{
    QByteArray given;
    for (const QByteArray& line : request.split('\n')) {
        if (line.toLower().startsWith("authorization:")) {
            given = line.mid(14).trimmed();
        }
    }
    if (challenge.startsWith("Basic")) {
        return given == "Basic " + QByteArray("user:secret").toBase64();
    }
    const auto md5 = [](const QByteArray& text) {
        return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
    };
    const QByteArray method = request.left(request.indexOf(' '));
    const QByteArray uri = request.split(' ').value(1);
    const QByteArray expected = md5(md5("user:cam:secret") + ":abc123:" + md5(method + ":" + uri));
    return given.startsWith("Digest ") && given.contains("response=\"" + expected + "\"") &&
           given.contains("uri=\"" + uri + "\"");
}

// An RTSP camera: its description of `media`, a session whose RTP comes
// interleaved on the connection, and `rtp` once it plays; with a
// `challenge`, only to requests that carry user:secret.
HeldStreamServer::Answer RtspAnswer(QByteArray rtp, QByteArray challenge = {},
                                    QByteArray media =
                                        "m=video 0 RTP/AVP 96\r\n"
                                        "a=rtpmap:96 H264/90000\r\n"
                                        "a=fmtp:96 packetization-mode=1\r\n"
                                        "a=control:track1\r\n")
{
    return [rtp, challenge, media](QByteArray& requests, QTcpSocket& client) {
        for (qsizetype end = requests.indexOf("\r\n\r\n"); end >= 0;
             end = requests.indexOf("\r\n\r\n")) {
            const QByteArray request = requests.left(end);
            requests.remove(0, end + 4);
            const QByteArray method = request.left(request.indexOf(' '));
            const QByteArray url = request.split(' ').value(1);
            QByteArray cseq;
            for (const QByteArray& line : request.split('\n')) {
                if (line.toLower().startsWith("cseq:")) {
                    cseq = line.mid(5).trimmed();
                }
            }
            QByteArray answer = "RTSP/1.0 200 OK\r\nCSeq: " + cseq + "\r\n";
            if (!challenge.isEmpty() && !Authorized(request, challenge)) {
                client.write("RTSP/1.0 401 Unauthorized\r\nCSeq: " + cseq +
                             "\r\nWWW-Authenticate: " + challenge + "\r\n\r\n");
                continue;
            }
            if (method == "DESCRIBE") {
                const QByteArray sdp =
                    "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=camera\r\nc=IN IP4 127.0.0.1\r\n"
                    "t=0 0\r\n" +
                    media;
                answer += "Content-Base: " + url + "/\r\nContent-Type: application/sdp\r\n" +
                          "Content-Length: " + QByteArray::number(sdp.size()) + "\r\n\r\n" + sdp;
            } else if (method == "SETUP") {
                answer +=
                    "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"
                    "Session: 4711;timeout=60\r\n\r\n";
            } else if (method == "OPTIONS") {
                answer += "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n\r\n";
            } else {
                answer += "Session: 4711\r\n\r\n";
            }
            client.write(answer);
            if (method == "PLAY") {
                client.write(rtp);
            }
        }
    };
}

// Opens `url` and reads on a thread of its own until a read fails, counting
// the frames, while the test's thread serves.
struct CountedReads {
    std::atomic<int> frames{0};
    std::atomic<bool> opened{false};
    std::atomic<bool> ended{false};
    std::string failure;  // set before `ended`
    std::jthread thread;

    explicit CountedReads(const std::string& url)
    {
        thread = std::jthread([this, url](std::stop_token stop) {
            // Longer than any machine takes to deliver bytes already sent;
            // a read that waits it out found no frame end.
            const StreamTimeouts timeouts{std::chrono::milliseconds(10000),
                                          std::chrono::milliseconds(5000)};
            auto reader =
                StreamReader::open(CameraSource::parse(url), timeouts, {160, 120}, stop, failure);
            opened = reader != nullptr;
            cv::Mat frame;
            std::string why;
            while (reader && reader->read(frame, why) && !frame.empty()) {
                ++frames;
                if (frames == kFrames) {
                    break;
                }
            }
            if (reader && frames < kFrames) {
                failure = why;
            }
            ended = true;
        });
    }
};

}  // namespace

Q_DECLARE_METATYPE(HeldStreamServer::Answer)

class FrameEndTest : public QObject {
    Q_OBJECT

private slots:
    void every_frame_sent_comes_out_before_the_next_frame_begins_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<HeldStreamServer::Answer>("answer");
        QVERIFY(folder_.isValid());
        QTest::newRow("MPEG-TS over HTTP, a PES packet of stated length for each frame")
            << "http://127.0.0.1:%1/stream.ts"
            << HttpAnswer("video/mp2t", MpegTsOfWholeFrames(folder_.path()));
        QTest::newRow("RTSP, RTP interleaved, a marker bit on each frame's last packet")
            << "rtsp://127.0.0.1:%1/camera" << RtspAnswer(RtpOfWholeFrames(folder_.path()));
    }
    void every_frame_sent_comes_out_before_the_next_frame_begins()
    {
        QFETCH(QString, url);
        QFETCH(HeldStreamServer::Answer, answer);
        HeldStreamServer server(answer);
        CountedReads reads(url.arg(server.port()).toStdString());
        QTRY_VERIFY_WITH_TIMEOUT(reads.ended, 30000);
        QVERIFY2(reads.failure.empty(), reads.failure.c_str());
        QCOMPARE(reads.frames.load(), kFrames);
    }

    // The credentials in the URL, in whichever form the camera asks for
    // them; wrong ones fail the open, said as such.
    void a_camera_asking_for_credentials_gets_those_in_the_url_data()
    {
        QTest::addColumn<QByteArray>("challenge");
        QTest::addColumn<QString>("credentials");
        QTest::addColumn<bool>("accepted");
        QVERIFY(folder_.isValid());
        const QByteArray digest = "Digest realm=\"cam\", nonce=\"abc123\"";
        QTest::newRow("Digest") << digest << "user:secret" << true;
        QTest::newRow("Basic") << QByteArray("Basic realm=\"cam\"") << "user:secret" << true;
        QTest::newRow("Digest, a wrong password") << digest << "user:wrong" << false;
    }
    void a_camera_asking_for_credentials_gets_those_in_the_url()
    {
        QFETCH(QByteArray, challenge);
        QFETCH(QString, credentials);
        QFETCH(bool, accepted);
        HeldStreamServer server(RtspAnswer(RtpOfWholeFrames(folder_.path()), challenge));
        CountedReads reads(QString("rtsp://%1@127.0.0.1:%2/camera")
                               .arg(credentials)
                               .arg(server.port())
                               .toStdString());
        QTRY_VERIFY_WITH_TIMEOUT(reads.ended, 30000);
        if (accepted) {
            QVERIFY2(reads.failure.empty(), reads.failure.c_str());
            QCOMPARE(reads.frames.load(), kFrames);
        } else {
            // The password stays out of the line.
            const QString from = QString("cannot open stream rtsp://user:***@127.0.0.1:%1/camera")
                                     .arg(server.port());
            QCOMPARE(
                Lacking(QString::fromStdString(reads.failure), from, {"user name and password"}),
                QString());
        }
    }

    // The session reads H.264 alone: a camera describing video of another
    // codec (JPEG here) is left to FFmpeg's reader, which opens it.
    void an_rtsp_camera_of_another_codec_is_opened_by_ffmpeg()
    {
        HeldStreamServer server(RtspAnswer({}, {}, "m=video 0 RTP/AVP 26\r\na=control:track1\r\n"));
        CountedReads reads(QString("rtsp://127.0.0.1:%1/camera").arg(server.port()).toStdString());
        QTRY_VERIFY_WITH_TIMEOUT(reads.opened || reads.ended, 30000);
        QVERIFY2(reads.opened, reads.failure.c_str());
    }

private:
    QTemporaryDir folder_;
};

QTEST_GUILESS_MAIN(FrameEndTest)
#include "tst_frame_end.moc"
