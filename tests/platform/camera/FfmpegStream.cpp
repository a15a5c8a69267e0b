#include "tests/platform/camera/FfmpegStream.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <tuple>
#include <utility>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTimer>

namespace zentrik::testing {
namespace {

// TCP sockets on this machine whose local port is `port`, in the kernel's
// state `state` ("01" established, "0A" listening), from /proc/net/tcp*.
int SocketsAt(quint16 port, const char* state)
{
    // The tables give a port as a colon and four upper-case hex digits: 8554 is looked for as
    // ":216A", 80 as ":0050".
    const QByteArray portField =
        ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    int count = 0;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        file.readLine();  // the heading
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            // Field 1 is the local address, 2 the remote one and 3 the state. Matching the local
            // port only counts a connection within this machine once, at the server's end.
            if (fields.size() > 3 && fields[1].endsWith(portField) && fields[3] == state) {
                ++count;
            }
        }
    }
    return count;
}

quint16 FreeTcpPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error("no free TCP port on 127.0.0.1");
    }
    // The probe closes as this returns, which leaves the port free for the child process to bind.
    return probe.serverPort();
}

QString Executable(const QString& name, const QString& package)
{
    const QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty()) {
        throw std::runtime_error(name.toStdString() + " not found: install Debian's " +
                                 package.toStdString() + " (scripts/test does)");
    }
    return path;
}

// Debian's own Python, which its python3-gi and GStreamer's bindings are
// installed for, whatever python3 comes first on PATH.
QString GstreamerPython()
{
    const QString python = "/usr/bin/python3";
    if (!QFile::exists(python)) {
        throw std::runtime_error(
            "/usr/bin/python3 not found: install Debian's python3-gi and "
            "gir1.2-gst-rtsp-server-1.0 (scripts/test installs them)");
    }
    return python;
}

}  // namespace

// Lives on the stream's thread; every member is touched there only.
class FfmpegStreamWorker : public QObject {
    Q_OBJECT

public:
    // Three bytes a pixel with no padding between rows, so 160 x 120 takes 57600 bytes. The size
    // is read from options_, which therefore has to stay declared before frame_.
    explicit FfmpegStreamWorker(FfmpegStream::Options options)
        : options_(std::move(options)),
          frame_(std::size_t(options_.width) * std::size_t(options_.height) * 3)
    {
    }

    // The URL clients read, and the port they connect to.
    std::pair<QString, quint16> start()
    {
        ffmpeg_ = Executable("ffmpeg", "ffmpeg");
        // Chosen once and kept, so that clients find the stream at the same URL after it was
        // dropped and served again.
        clientPort_ = FreeTcpPort();
        QString url;
        if (options_.transport == FfmpegStream::Transport::GstreamerRtsp) {
            url = QString("rtsp://127.0.0.1:%1/camera").arg(clientPort_);
        } else if (options_.transport == FfmpegStream::Transport::Rtsp) {
            relayScript_ = ZENTRIK_RTSP_RELAY;
            perl_ = Executable("perl", "perl");
            // ffmpeg publishes to the relay on this port, while clients read from the relay on
            // clientPort_.
            sourcePort_ = FreeTcpPort();
            // RTP ports the relay counts up from, a few for each session.
            rtpBase_ = quint16(20000 + 2 * QRandomGenerator::global()->bounded(10000));
            url = QString("rtsp://127.0.0.1:%1/camera").arg(clientPort_);
        } else {
            url =
                QString("http://127.0.0.1:%1/%2")
                    .arg(clientPort_)
                    .arg(options_.codec == FfmpegStream::Codec::H264 ? "stream.ts" : "stream.mjpg");
        }
        auto* timer = new QTimer(this);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, &FfmpegStreamWorker::sendFrame);
        // Has to run before startServing(), whose waits depend on frames going out. Ticks that
        // come before there is an encoder do nothing.
        timer->start(options_.intervalMs);
        startServing();
        return {url, clientPort_};
    }

    void stop()
    {
        // Set first, so that a restart already scheduled by the encoder's finished handler finds
        // it and starts nothing. This also works after a start() that failed halfway, as
        // stopServing() passes over null processes.
        refusing_ = true;
        stopServing();
    }

    // Shows from the next frame sent, and only where options_.paint is not set.
    void setColour(Bgr colour) { options_.colour = colour; }
    void setPaused(bool paused) { paused_ = paused; }

    // Refusing kills the processes, so open connections break and nothing listens for new ones.
    // Passing false is meant to follow true: startServing() sets encoder_ and relay_ anew without
    // stopping what they held.
    void setRefusing(bool refusing)
    {
        refusing_ = refusing;
        if (refusing) {
            stopServing();
        } else {
            startServing();
        }
    }

private:
    // Whole frames a second: 40 ms gives 25, 30 ms gives 33, and 2000 ms would give 0 but is
    // raised to 1. The interval must not be 0, as it divides.
    int framesPerSecond() const { return std::max(1, 1000 / options_.intervalMs); }

    QStringList encoderArguments() const
    {
        // Raw video has no header, so the pixel format and size given here must match frame_
        // exactly. Standard input carries the frames, hence -nostdin, which keeps ffmpeg from
        // reading it as key commands.
        QStringList arguments{"-hide_banner", "-nostdin", "-nostats", "-loglevel", "error",
                              // The test's frames, as they come
                              "-f", "rawvideo", "-pix_fmt", "bgr24", "-video_size",
                              QString("%1x%2").arg(options_.width).arg(options_.height),
                              "-framerate", QString::number(framesPerSecond()), "-i", "pipe:0"};
        if (options_.codec == FfmpegStream::Codec::H264) {
            // A camera's encoder: every frame out at once, a key frame each second.
            arguments << "-c:v"
                      << "libx264"
                      << "-preset"
                      << "ultrafast"
                      << "-tune"
                      << "zerolatency"
                      << "-pix_fmt"
                      << "yuv420p"
                      << "-g" << QString::number(framesPerSecond());
        } else {
            arguments << "-c:v"
                      << "mjpeg"
                      << "-q:v"
                      << "4"
                      << "-threads"
                      << "1"
                      << "-pix_fmt"
                      << "yuvj420p";
        }
        if (options_.transport == FfmpegStream::Transport::Rtsp) {
            arguments << "-f"
                      << "rtsp" << QString("rtsp://127.0.0.1:%1/camera").arg(sourcePort_);
        } else if (options_.codec == FfmpegStream::Codec::H264) {
            arguments << "-f"
                      << "mpegts"
                      << "-listen"
                      << "1" << QString("http://127.0.0.1:%1/stream.ts").arg(clientPort_);
        } else {
            // The boundary in the content type has to be the one the mpjpeg muxer writes between
            // pictures, which is "ffmpeg" by default.
            arguments << "-f"
                      << "mpjpeg"
                      << "-content_type"
                      << "multipart/x-mixed-replace;boundary=ffmpeg"
                      << "-listen"
                      << "1" << QString("http://127.0.0.1:%1/stream.mjpg").arg(clientPort_);
        }
        return arguments;
    }

    void startServing()
    {
        if (options_.transport == FfmpegStream::Transport::GstreamerRtsp) {
            startEncoder();
            waitFor([this] { return SocketsAt(clientPort_, "0A") > 0; },
                    "GStreamer's RTSP server listening");
            return;
        }
        if (options_.transport == FfmpegStream::Transport::Rtsp) {
            // The relay must listen before ffmpeg starts, because ffmpeg connects to it as a
            // client.
            startRelay();
            waitFor([this] { return SocketsAt(sourcePort_, "0A") > 0; }, "RTSP relay listening");
        }
        startEncoder();
        if (options_.transport == FfmpegStream::Transport::Rtsp) {
            // A listening relay has no stream to give yet; only this line of its log tells that
            // ffmpeg's has arrived.
            waitForRelayOutput("Got record for mountpoint", "ffmpeg's stream into the relay");
        } else {
            // Looks in the kernel's table instead of connecting, since a trial connection would
            // use up the one client that -listen 1 serves.
            waitFor([this] { return SocketsAt(clientPort_, "0A") > 0; }, "ffmpeg listening");
        }
    }

    void stopServing()
    {
        for (QProcess* process : {encoder_, relay_}) {
            if (process) {
                // Without this, the finished handler would run inside waitForFinished() and could
                // schedule a new encoder for the one being killed.
                process->disconnect(this);
                process->kill();
                process->waitForFinished();
                process->deleteLater();
            }
        }
        encoder_ = nullptr;
        relay_ = nullptr;
    }

    void startEncoder()
    {
        encoder_ = new QProcess(this);
        encoder_->setProcessChannelMode(QProcess::MergedChannels);
        // The process is captured by value, as encoder_ may be null or a newer process by the time
        // the signal comes.
        connect(encoder_, &QProcess::readyRead, this,
                [this, process = encoder_] { keepLog(process->readAll()); });
        // -listen 1 serves one client; the next needs a new ffmpeg.
        connect(encoder_, &QProcess::finished, this, [this, process = encoder_] {
            keepLog(process->readAll());
            process->deleteLater();
            if (encoder_ == process) {
                encoder_ = nullptr;
                if (!refusing_) {
                    // Both conditions are checked again after the 20 ms, in which the stream may
                    // have been dropped or given another encoder.
                    QTimer::singleShot(20, this, [this] {
                        if (!refusing_ && !encoder_) {
                            startEncoder();
                        }
                    });
                }
            }
        });
        if (options_.transport == FfmpegStream::Transport::GstreamerRtsp) {
            encoder_->start(GstreamerPython(),
                            {ZENTRIK_GST_RTSP_CAMERA, QString::number(clientPort_),
                             QString::number(options_.width), QString::number(options_.height),
                             QString::number(framesPerSecond())});
        } else {
            encoder_->start(ffmpeg_, encoderArguments());
        }
        if (!encoder_->waitForStarted()) {
            throw std::runtime_error("cannot start " + ffmpeg_.toStdString());
        }
    }

    void startRelay()
    {
        relay_ = new QProcess(this);
        relay_->setProcessChannelMode(QProcess::MergedChannels);
        // Otherwise the line that waitForRelayOutput() looks for could be found in the previous
        // relay's output.
        relayOutput_.clear();
        relay_->start(perl_, {relayScript_, QString::number(clientPort_),
                              QString::number(sourcePort_), QString::number(rtpBase_)});
        if (!relay_->waitForStarted()) {
            throw std::runtime_error("cannot start the RTSP relay " + relayScript_.toStdString());
        }
        // Its log tells when ffmpeg's stream is in; later sessions count up
        // from the next RTP ports.
        rtpBase_ = quint16(rtpBase_ + 200 > 60000 ? 20000 : rtpBase_ + 200);
    }

    // ffmpeg opens its output only once frames come: the frames go on while
    // this waits.
    template <typename Ready>
    void waitFor(Ready ready, const char* what)
    {
        QDeadlineTimer deadline(kStartTimeoutMs);
        while (!ready()) {
            // A relay that exits ends the wait at once. An encoder that exits during
            // processEvents() is cleared and replaced by its finished handler, so the wait goes on
            // until the deadline.
            if (deadline.hasExpired() || (encoder_ && encoder_->state() != QProcess::Running) ||
                (relay_ && relay_->state() != QProcess::Running)) {
                fail(what);
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
    }

    void waitForRelayOutput(const QByteArray& line, const char* what)
    {
        waitFor(
            [&] {
                // Collected over the rounds, as the line may arrive in pieces.
                relayOutput_ += relay_->readAll();
                return relayOutput_.contains(line);
            },
            what);
        keepLog(relayOutput_);
        // Connected only now: a handler reading earlier would take the output away from the wait
        // above.
        connect(relay_, &QProcess::readyRead, this,
                [this, process = relay_] { keepLog(process->readAll()); });
    }

    [[noreturn]] void fail(const char* what)
    {
        if (encoder_) {
            keepLog(encoder_->readAll());
        }
        if (relay_) {
            // relayOutput_ holds what the wait has read so far, which is not in log_ yet.
            keepLog(relayOutput_ + relay_->readAll());
        }
        throw std::runtime_error(std::string("test stream: no ") + what + " within " +
                                 std::to_string(kStartTimeoutMs / 1000) + " s; its log:\n" +
                                 log_.toStdString());
    }

    // Keeps the last 4096 bytes, so a long run cannot grow the log without end.
    void keepLog(const QByteArray& output) { log_ = (log_ + output).right(4096); }

    void sendFrame()
    {
        // Only once ffmpeg has taken the last frame: a waiting ffmpeg makes
        // the stream skip frames, as a camera does, rather than queue them.
        if (paused_ || !encoder_ || encoder_->state() != QProcess::Running ||
            encoder_->bytesToWrite() > 0) {
            return;
        }
        if (options_.paint) {
            // The painter runs on the worker's thread and gets the buffer as the last frame left
            // it.
            options_.paint(number_, frame_);
        } else {
            for (std::size_t i = 0; i < frame_.size(); i += 3) {
                frame_[i] = options_.colour.b;
                frame_[i + 1] = options_.colour.g;
                frame_[i + 2] = options_.colour.r;
            }
        }
        encoder_->write(reinterpret_cast<const char*>(frame_.data()), qint64(frame_.size()));
        // Tells that the frame was handed to the process, not that a client has it.
        if (options_.sent) {
            options_.sent(number_);
        }
        // Skipped ticks do not get here, so the frames sent are numbered without gaps.
        ++number_;
    }

    // The limit of one wait, not of the whole start: the relay transport has two waits and may
    // take up to 40 s.
    static constexpr int kStartTimeoutMs = 20000;

    FfmpegStream::Options options_;
    std::vector<std::uint8_t> frame_;
    std::int64_t number_ = 0;
    QString ffmpeg_;
    QString perl_;
    QString relayScript_;
    quint16 clientPort_ = 0;
    quint16 sourcePort_ = 0;
    // Stays even: it begins between 20000 and 39998 and moves on by 200 with each relay, returning
    // to 20000 once it would pass 60000.
    quint16 rtpBase_ = 0;
    // Null while refusing, and between one encoder's exit and the start of the next.
    QProcess* encoder_ = nullptr;
    QProcess* relay_ = nullptr;
    QByteArray relayOutput_;
    QByteArray log_;
    bool paused_ = false;
    bool refusing_ = false;
};

namespace {

// Runs `work` on the worker's thread and waits; what it throws is thrown here.
template <typename Work>
void OnWorker(FfmpegStreamWorker* worker, Work work)
{
    std::exception_ptr failure;
    // An exception must not pass through Qt's event loop, so it is carried over by hand. Called on
    // the worker's own thread this would deadlock, so the paint and sent callbacks must not call
    // the stream's methods that come through here.
    QMetaObject::invokeMethod(
        worker,
        [&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace

FfmpegStream::FfmpegStream(Options options) : worker_(new FfmpegStreamWorker(std::move(options)))
{
    worker_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
    try {
        OnWorker(worker_, [this] { std::tie(url_, clientPort_) = worker_->start(); });
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the processes and the
        // thread are ended here.
        OnWorker(worker_, [this] { worker_->stop(); });
        thread_.quit();
        thread_.wait();
        throw;
    }
}

FfmpegStream::~FfmpegStream()
{
    // Must come before quit(): with the event loop gone, the blocking call would never return.
    OnWorker(worker_, [this] { worker_->stop(); });
    thread_.quit();
    thread_.wait();
}

void FfmpegStream::setColour(Bgr colour)
{
    OnWorker(worker_, [&] { worker_->setColour(colour); });
}

void FfmpegStream::pause()
{
    // The processes and their connections stay up; only the frames cease.
    OnWorker(worker_, [this] { worker_->setPaused(true); });
}

void FfmpegStream::resume()
{
    OnWorker(worker_, [this] { worker_->setPaused(false); });
}

void FfmpegStream::dropClients()
{
    OnWorker(worker_, [this] { worker_->setRefusing(true); });
}

void FfmpegStream::acceptClients()
{
    // Returns once the stream is being served again, and throws if that takes too long.
    OnWorker(worker_, [this] { worker_->setRefusing(false); });
}

int FfmpegStream::clientCount() const
{
    // Read on the caller's thread, from the stream's own copy of the port, so it does not wait for
    // the worker.
    return SocketsAt(clientPort_, "01");
}

}  // namespace zentrik::testing

#include "FfmpegStream.moc"
