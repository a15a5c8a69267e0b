#include "platform/camera/stream/StreamReader.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "platform/camera/shared/FfmpegLog.h"
#include "platform/camera/shared/FrameSizeLimit.h"
#include "platform/camera/shared/JpegDamage.h"
#include "platform/camera/stream/H264StatedSize.h"
#include "platform/camera/stream/RepeatedHuffmanTables.h"
#include "platform/camera/stream/RtspSession.h"
#include "platform/camera/stream/ScaledJpeg.h"

namespace zentrik::opencv {
namespace {

using Clock = std::chrono::steady_clock;

// RTSP's teardown, sent while closing, may wait this long for the camera.
constexpr auto kCloseWait = std::chrono::milliseconds(500);

// What a stream may send before it must have shown what it is, beyond
// which FFmpeg would read on for as long as the server sends: an answer's
// header block (a camera's is under a kilobyte), the bytes before the
// stream's first packet (FFmpeg probes a few megabytes at most), and one
// packet (an 8K MJPEG frame is some tens of megabytes).
constexpr std::size_t kMaxHeaderBytes = 64 << 10;
constexpr std::int64_t kMaxOpeningBytes = 16 << 20;
constexpr std::int64_t kMaxPacketBytes = 128 << 20;

std::string Bytes(std::int64_t bytes)
{
    return bytes >= (1 << 20) ? std::to_string(bytes >> 20) + " MB"
                              : std::to_string(bytes >> 10) + " kB";
}

struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct IoCloser {
    void operator()(AVIOContext* context) const { avio_closep(&context); }
};
struct CodecFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct ScalerFreer {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
struct ParametersFreer {
    void operator()(AVCodecParameters* parameters) const { avcodec_parameters_free(&parameters); }
};
struct DictionaryFreer {
    void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
};

std::string ErrorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

std::string Seconds(std::chrono::milliseconds duration)
{
    const auto tenths = (duration.count() + 50) / 100;
    return tenths % 10 == 0
               ? std::to_string(tenths / 10) + " s"
               : std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

std::string SizeText(std::int64_t width, std::int64_t height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

std::string TooLarge(std::int64_t width, std::int64_t height)
{
    return "its frames are " + SizeText(width, height) + " pixels, more than the " +
           SizeText(kMaxFrameWidth, kMaxFrameHeight) + " (and " + SizeText(7680, 4320) +
           " in all) a camera may send";
}

// FFmpeg's reason, when it logged one, after our own words.
std::string WithFfmpegReason(std::string cause)
{
    const std::string reason = TakeLastFfmpegError();
    if (!reason.empty()) {
        cause += " (FFmpeg: " + reason + ")";
    }
    return cause;
}

// FFmpeg's options for the stream, as OpenCV's FFmpeg reader took them, so
// that what worked there works here: the user's from
// OPENCV_FFMPEG_CAPTURE_OPTIONS ("rtsp_transport;udp|..."), or else RTSP's
// video over the RTSP connection itself (TCP), which passes firewalls and
// loses no part of a frame.
AVDictionary* StreamOptions()
{
    AVDictionary* options = nullptr;
    if (const char* text = std::getenv("OPENCV_FFMPEG_CAPTURE_OPTIONS")) {
        av_dict_parse_string(&options, text, ";", "|", 0);
    } else {
        av_dict_set(&options, "rtsp_transport", "tcp", 0);
    }
    return options;
}

bool StartsWith(const std::string& url, const char* scheme)
{
    return av_strncasecmp(url.c_str(), scheme, std::strlen(scheme)) == 0;
}

bool IsHttp(const std::string& url)
{
    return StartsWith(url, "http://") || StartsWith(url, "https://");
}

// RTSP's H.264 as cameras send it, read by RtspSession: with TCP, the
// default. Options of the user's own are FFmpeg's, and so is the demuxer
// they are for.
bool ReadsRtspItself(const std::string& url)
{
    return StartsWith(url, "rtsp://") && !std::getenv("OPENCV_FFMPEG_CAPTURE_OPTIONS");
}

void InitNetworkOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { avformat_network_init(); });
}

}  // namespace

struct StreamReader::State {
    std::string name;  // "stream rtsp://cam/live", for messages
    StreamTimeouts timeouts;
    std::stop_token stop;

    // The end of the wait under way; FFmpeg's blocking calls poll Interrupt().
    Clock::time_point deadline;
    // Once set, stays: FFmpeg keeps the interrupted read's error and may
    // return it only from a later read.
    bool timedOut = false;

    // What Interrupt() counts the wait's bytes in: an HTTP stream's
    // connection, which this reader opens and closes itself so that it
    // cannot go while counted; its bytes read when the wait began; and the
    // answer's header lines while opening. Each has its bound; once one is
    // passed, overrun says which, and stays.
    AVIOContext* counted = nullptr;
    std::int64_t bytesAtWaitStart = 0;
    const HttpHeaderCount* headers = nullptr;
    enum class Overrun { None, Headers, Opening, Packet } overrun = Overrun::None;

    std::unique_ptr<AVIOContext, IoCloser> connection;  // an HTTP stream's, outlives format
    std::unique_ptr<AVFormatContext, FormatCloser> format;
    // Or an RTSP camera's H.264, read without FFmpeg's demuxer: its stream's
    // parameters are then our own.
    std::unique_ptr<RtspSession> rtsp;
    std::unique_ptr<AVCodecParameters, ParametersFreer> rtspParameters;
    std::unique_ptr<AVCodecContext, CodecFreer> decoder;
    std::unique_ptr<AVPacket, PacketFreer> packet{av_packet_alloc()};
    std::unique_ptr<AVFrame, FrameFreer> decoded{av_frame_alloc()};
    std::unique_ptr<SwsContext, ScalerFreer> scaler;
    int streamIndex = -1;

    // MJPEG's frames, decoded scaled to at least `least`. A frame too small
    // to scale leaves the decoding to FFmpeg while its frames keep that size.
    cv::Size least;
    std::unique_ptr<ScaledJpeg> scaledJpeg;
    std::optional<cv::Size> unscaledSize;
    // MJPEG's frames for FFmpeg's decoder, without the tables it holds.
    std::optional<RepeatedHuffmanTables> repeatedTables;
    // H.264 in NAL units after start codes: the size of each parameter set
    // in its packets is checked before the decoder sees it.
    bool checksH264Size = false;
    // H.264 in MPEG-TS: PES packets go to the decoder as they come.
    bool decodesPesPackets = false;

    // The colour conversion scaler_ was set up for.
    struct Conversion {
        int width = 0, height = 0, format = -1, colourSpace = -1, fullRange = -1;
        bool operator==(const Conversion&) const = default;
    } conversion;

    // Set when the decoder stated a frame size past the limit.
    std::string refusedSize;
    // Since the last picture: a key frame the decoder could not decode.
    bool keyFrameFailed = false;
    Clock::time_point lastPicture;

    ~State()
    {
        counted = nullptr;  // closing may wait in Interrupt(), which must not count then
        rtsp.reset();
        format.reset();
        connection.reset();
    }

    void startWait(std::chrono::milliseconds wait)
    {
        deadline = Clock::now() + wait;
        bytesAtWaitStart = bytesRead();
    }

    std::int64_t bytesRead() const
    {
        return counted ? counted->bytes_read : rtsp ? rtsp->bytesRead() : 0;
    }
    bool opened() const { return format || rtsp; }

    Overrun overrunNow() const
    {
        if (headers && headers->bytes() > kMaxHeaderBytes) {
            return Overrun::Headers;
        }
        const std::int64_t sent = bytesRead() - bytesAtWaitStart;
        if (!opened() && sent > kMaxOpeningBytes) {
            return Overrun::Opening;
        }
        return sent > kMaxPacketBytes ? Overrun::Packet : Overrun::None;
    }

    static int Interrupt(void* opaque)
    {
        auto* state = static_cast<State*>(opaque);
        if (state->stop.stop_requested()) {
            return 1;
        }
        if (state->overrun == Overrun::None) {
            state->overrun = state->overrunNow();
        }
        if (state->overrun != Overrun::None) {
            return 1;
        }
        if (Clock::now() >= state->deadline) {
            state->timedOut = true;
            return 1;
        }
        return 0;
    }

    // Allocates each frame the decoder makes, once its size is within the
    // limit: the size a stream claims is checked before any memory is taken
    // for it.
    static int CheckedBuffer(AVCodecContext* context, AVFrame* frame, int flags)
    {
        auto* state = static_cast<State*>(context->opaque);
        if (!FrameSizeAllowed(frame->width, frame->height)) {
            state->refusedSize = TooLarge(frame->width, frame->height);
            return AVERROR(ERANGE);
        }
        return avcodec_default_get_buffer2(context, frame, flags);
    }

    // What became of a packet before FFmpeg's decoder saw it.
    enum class Screened {
        ToDecoder,  // FFmpeg's decoder is to decode it
        Picture,    // decoded scaled, into the frame
        Damaged,    // a JPEG frame cut short or corrupt: `why` says which
        Refused,    // a frame stating a size past the limit: `why` says so
    };

    std::string openFailure(int error) const;
    std::string openStream(const std::string& url);
    std::optional<std::string> openRtsp(const std::string& url);
    const AVCodecParameters& parameters() const;
    int readPacket();
    std::string openDecoder();
    std::string lossCause(int error) const;
    bool decodeFailed(int error, bool keyFrame, std::string& why);
    bool toBgr(cv::Mat& frame, std::string& why);
    Screened screen(const AVPacket& packet, cv::Mat& frame, std::string& why);
    Screened screenJpeg(const AVPacket& packet, cv::Mat& frame, std::string& why);
    bool jpegDamage(int error, std::string& why) const;
    void dropRepeatedTables(AVPacket& packet);
};

std::string StreamReader::State::openFailure(int error) const
{
    switch (overrun) {
    case Overrun::None: break;
    case Overrun::Headers:
        return "its answer's header lines ran past " + Bytes(kMaxHeaderBytes) +
               " without an end (not a camera's stream? check the URL)";
    case Overrun::Opening:
    case Overrun::Packet:
        return "it sent " + Bytes(kMaxOpeningBytes) +
               " without the start of a video stream (not a camera's stream? check the URL)";
    }
    // Whatever FFmpeg made of the interrupted wait (RTSP calls it invalid
    // data), the cause was the silence.
    if (timedOut) {
        return "no answer within " + Seconds(timeouts.open) +
               " (check the address, and that the camera is on)";
    }
    if (stop.stop_requested()) {
        return "stopped";
    }
    switch (error) {
    case AVERROR(ECONNREFUSED):
        return "the connection was refused (check the port, and that the camera is on)";
    case AVERROR(ETIMEDOUT): return "no answer (check the address, and that the camera is on)";
    case AVERROR_HTTP_NOT_FOUND: return "the camera has no stream at this path (check the URL)";
    case AVERROR_HTTP_UNAUTHORIZED:
        return "the camera wants a user name and password, or refused the ones in the URL";
    case AVERROR_HTTP_FORBIDDEN: return "the camera refused access (forbidden)";
    case AVERROR_HTTP_BAD_REQUEST:
    case AVERROR_HTTP_OTHER_4XX: return "the camera refused the request (check the URL)";
    case AVERROR_HTTP_SERVER_ERROR: return "the camera reported an error of its own";
    case AVERROR_INVALIDDATA: return "not a video stream FFmpeg can read (check the URL)";
    case AVERROR_PROTOCOL_NOT_FOUND: return "this FFmpeg cannot read such URLs";
    default: return WithFfmpegReason(ErrorText(error));
    }
}

std::string StreamReader::State::openStream(const std::string& url)
{
    if (ReadsRtspItself(url)) {
        startWait(timeouts.open);
        if (auto cause = openRtsp(url)) {
            return *cause;  // empty once playing
        }
    }
    AVFormatContext* context = avformat_alloc_context();
    if (!context) {
        return "out of memory";
    }
    context->interrupt_callback = {&State::Interrupt, this};
    std::unique_ptr<AVDictionary, DictionaryFreer> options(StreamOptions());
    AVDictionary* rawOptions = options.release();
    startWait(timeouts.open);
    if (IsHttp(url)) {
        AVIOContext* io = nullptr;
        const HttpHeaderCount headerCount;
        headers = &headerCount;
        const int connected =
            avio_open2(&io, url.c_str(), AVIO_FLAG_READ, &context->interrupt_callback, &rawOptions);
        headers = nullptr;
        if (connected < 0) {
            options.reset(rawOptions);
            avformat_free_context(context);
            return openFailure(connected);
        }
        connection.reset(io);
        counted = io;
        context->pb = io;  // the demuxer leaves it open: connection closes it
    }
    const int opened = avformat_open_input(&context, url.c_str(), nullptr, &rawOptions);
    options.reset(rawOptions);
    if (opened < 0) {
        return openFailure(opened);  // FFmpeg has freed the context
    }
    format.reset(context);
    // Live: a packet goes out as soon as it is whole, none kept for probing.
    format->flags |= AVFMT_FLAG_NOBUFFER;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            streamIndex = int(i);
            break;
        }
    }
    if (streamIndex < 0) {
        return "the stream has no video";
    }
    // A PES packet holds an access unit whole, as cameras mux H.264, and
    // ends when its stated length is in or the next one starts. FFmpeg's
    // parser would then hold it until the next access unit's first slice;
    // the decoder, taking chunks, ends a picture at its last slice instead,
    // and joins one spread over several PES packets itself.
    if (std::strcmp(format->iformat->name, "mpegts") == 0 &&
        format->streams[streamIndex]->codecpar->codec_id == AV_CODEC_ID_H264) {
        format->flags |= AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN;
        decodesPesPackets = true;
    }
    return {};
}

// The session's outcome: none when FFmpeg's demuxer is to open the stream.
std::optional<std::string> StreamReader::State::openRtsp(const std::string& url)
{
    RtspSession::Outcome outcome = RtspSession::Outcome::Failed;
    int error = 0;
    auto session = RtspSession::open(
        url, [this] { return Interrupt(this) == 0; }, outcome, error);
    if (outcome == RtspSession::Outcome::HandOver) {
        return std::nullopt;
    }
    if (!session) {
        return openFailure(error);
    }
    rtspParameters.reset(avcodec_parameters_alloc());
    const std::vector<std::uint8_t>& sets = session->parameterSets();
    if (!rtspParameters) {
        return "out of memory";
    }
    rtspParameters->codec_type = AVMEDIA_TYPE_VIDEO;
    rtspParameters->codec_id = AV_CODEC_ID_H264;
    if (!sets.empty()) {
        rtspParameters->extradata =
            static_cast<std::uint8_t*>(av_mallocz(sets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!rtspParameters->extradata) {
            return "out of memory";
        }
        std::memcpy(rtspParameters->extradata, sets.data(), sets.size());
        rtspParameters->extradata_size = int(sets.size());
    }
    rtsp = std::move(session);
    streamIndex = 0;
    return std::string();
}

const AVCodecParameters& StreamReader::State::parameters() const
{
    return rtsp ? *rtspParameters : *format->streams[streamIndex]->codecpar;
}

// The stream's next packet, from FFmpeg's demuxer or the RTSP session.
int StreamReader::State::readPacket()
{
    if (!rtsp) {
        return av_read_frame(format.get(), packet.get());
    }
    H264RtpFrames::Frame frame;
    if (const int error = rtsp->read(frame); error != 0) {
        return error;
    }
    if (const int error = av_new_packet(packet.get(), int(frame.bytes.size())); error < 0) {
        return error;
    }
    std::memcpy(packet->data, frame.bytes.data(), frame.bytes.size());
    packet->flags = frame.key ? AV_PKT_FLAG_KEY : 0;
    packet->stream_index = streamIndex;
    return 0;
}

std::string StreamReader::State::openDecoder()
{
    const AVCodecParameters* parameters = &this->parameters();
    if (parameters->width > 0 && parameters->height > 0 &&
        !FrameSizeAllowed(parameters->width, parameters->height)) {
        return TooLarge(parameters->width, parameters->height);
    }
    if (parameters->codec_id == AV_CODEC_ID_H264) {
        const auto stated =
            H264StatedSize(parameters->extradata, std::size_t(parameters->extradata_size));
        if (stated && !FrameSizeAllowed(stated->width, stated->height)) {
            return TooLarge(stated->width, stated->height);
        }
        // An avcC record says the packets are NAL units after lengths.
        checksH264Size = parameters->extradata_size == 0 || parameters->extradata[0] != 1;
    }
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec) {
        return std::string("its video (") + avcodec_get_name(parameters->codec_id) +
               ") has no decoder in this FFmpeg";
    }
    decoder.reset(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), parameters) < 0) {
        return "out of memory";
    }
    // Frame threads hold one frame back each; slices decode in parallel
    // without delay.
    decoder->thread_count = 0;
    decoder->thread_type = FF_THREAD_SLICE;
    decoder->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (decodesPesPackets) {
        decoder->flags2 |= AV_CODEC_FLAG2_CHUNKS;
    }
    // FFmpeg's own check, before it sizes its tables; CheckedBuffer() also
    // bounds width and height apart.
    decoder->max_pixels = kMaxFramePixels;
    decoder->opaque = this;
    decoder->get_buffer2 = &State::CheckedBuffer;
    if (const int error = avcodec_open2(decoder.get(), codec, nullptr); error < 0) {
        return std::string("cannot start its ") + codec->name +
               " decoder: " + WithFfmpegReason(ErrorText(error));
    }
    if (codec->id == AV_CODEC_ID_MJPEG) {
        // Each packet is a whole picture: one that fails to decode is a
        // damaged frame, to be refused, not concealed.
        decoder->err_recognition |= AV_EF_EXPLODE;
        scaledJpeg = std::make_unique<ScaledJpeg>();
        repeatedTables.emplace();
    }
    return {};
}

StreamReader::State::Screened StreamReader::State::screen(const AVPacket& packet, cv::Mat& frame,
                                                          std::string& why)
{
    if (checksH264Size) {
        const auto stated = H264StatedSize(packet.data, std::size_t(packet.size));
        if (stated && !FrameSizeAllowed(stated->width, stated->height)) {
            why = TooLarge(stated->width, stated->height);
            return Screened::Refused;
        }
    }
    return screenJpeg(packet, frame, why);
}

// An MJPEG frame, checked whole and decoded scaled where it can be; any
// other packet goes to FFmpeg's decoder as it is.
StreamReader::State::Screened StreamReader::State::screenJpeg(const AVPacket& packet,
                                                              cv::Mat& frame, std::string& why)
{
    if (!scaledJpeg) {
        return Screened::ToDecoder;
    }
    if (!HasJpegEnd(packet.data, std::size_t(packet.size))) {
        why = JpegDamageText(JpegDamage::CutShort);
        return Screened::Damaged;
    }
    if (unscaledSize) {
        if (decoder->coded_width == unscaledSize->width &&
            decoder->coded_height == unscaledSize->height) {
            return Screened::ToDecoder;
        }
        unscaledSize.reset();  // the frames changed size: they may scale now
    }
    cv::Size stated;
    switch (scaledJpeg->decode(packet.data, std::size_t(packet.size), least, frame, stated)) {
    case ScaledJpeg::Result::Decoded: return Screened::Picture;
    case ScaledJpeg::Result::Damaged:
        why = JpegDamageText(scaledJpeg->damage());
        return Screened::Damaged;
    case ScaledJpeg::Result::NotScaled:
        // Refused here in our words, before FFmpeg's decoder refuses it in
        // its own, which name neither the size nor the limit.
        if (!FrameSizeAllowed(stated.width, stated.height)) {
            why = TooLarge(stated.width, stated.height);
            return Screened::Refused;
        }
        unscaledSize = stated;
        return Screened::ToDecoder;
    case ScaledJpeg::Result::Failed: return Screened::ToDecoder;
    }
    return Screened::ToDecoder;
}

// Whether FFmpeg's decoder failed on an MJPEG frame for its data.
bool StreamReader::State::jpegDamage(int error, std::string& why) const
{
    if (!scaledJpeg || error >= 0 || error == AVERROR(EAGAIN) || error == AVERROR_EOF ||
        !refusedSize.empty()) {
        return false;
    }
    TakeLastFfmpegError();  // said in our words
    why = JpegDamageText(JpegDamage::Corrupt);
    return true;
}

void StreamReader::State::dropRepeatedTables(AVPacket& packet)
{
    if (!repeatedTables || av_packet_make_writable(&packet) < 0) {
        return;
    }
    const auto size = std::size_t(packet.size);
    const std::size_t shortened = repeatedTables->dropRepeated(packet.data, size);
    // The decoder's readers may look past the end: what they find there is 0.
    std::memset(packet.data + shortened, 0, size - shortened);
    packet.size = int(shortened);
}

std::unique_ptr<StreamReader> StreamReader::open(const CameraSource& source,
                                                 const StreamTimeouts& timeouts, cv::Size least,
                                                 std::stop_token stop, std::string& failure)
{
    RouteFfmpegLog();
    InitNetworkOnce();
    auto state = std::make_unique<State>();
    state->name = source.describe();
    state->timeouts = timeouts;
    state->stop = std::move(stop);
    state->least = least;
    if (!state->packet || !state->decoded) {
        failure = "cannot open " + state->name + ": out of memory";
        return nullptr;
    }
    TakeLastFfmpegError();  // only this open's reason may show
    std::string cause = state->openStream(source.location);
    if (cause.empty()) {
        cause = state->openDecoder();
    }
    if (!cause.empty()) {
        failure = "cannot open " + state->name + ": " + cause;
        return nullptr;
    }
    state->lastPicture = Clock::now();
    return std::unique_ptr<StreamReader>(new StreamReader(std::move(state)));
}

StreamReader::StreamReader(std::unique_ptr<State> state) : state_(std::move(state)) {}

StreamReader::~StreamReader()
{
    state_->startWait(kCloseWait);
    state_->decoder.reset();
    state_->rtsp.reset();
    state_->format.reset();
}

std::string StreamReader::State::lossCause(int error) const
{
    // A packet that claims more than it sends, such as a part of
    // Content-Length 2147483647, is read on while the frames after it
    // arrive as its data.
    const std::string unended =
        "no frame ended (one may claim more bytes than it sends; check "
        "the camera's stream settings)";
    if (overrun == Overrun::Packet) {
        return "more than " + Bytes(kMaxPacketBytes) + " came but " + unended;
    }
    if (timedOut) {
        if (bytesRead() > bytesAtWaitStart) {
            return "data came for " + Seconds(timeouts.read) + " (" +
                   Bytes(bytesRead() - bytesAtWaitStart) + ") but " + unended;
        }
        return "no data for " + Seconds(timeouts.read);
    }
    if (stop.stop_requested()) {
        return "stopped";
    }
    if (error == AVERROR_EOF) {
        return "the stream ended";
    }
    if (error == AVERROR(ECONNRESET) || error == AVERROR(EPIPE) || error == AVERROR(EIO)) {
        return "the connection broke off";
    }
    return WithFfmpegReason(ErrorText(error));
}

// A packet that does not decode is skipped (but for MJPEG's, each a whole
// picture, which are damaged frames): the decoder conceals what it can and
// picks up at the next key frame. Only a frame too large, or no picture
// at all for the read timeout although key frames came, ends the stream.
bool StreamReader::State::decodeFailed(int error, bool keyFrame, std::string& why)
{
    if (error >= 0 || error == AVERROR(EAGAIN) || error == AVERROR_EOF) {
        return false;
    }
    if (!refusedSize.empty()) {
        why = refusedSize;
        return true;
    }
    keyFrameFailed = keyFrameFailed || keyFrame;
    if (keyFrameFailed && Clock::now() - lastPicture >= timeouts.read) {
        why = WithFfmpegReason("no picture could be decoded for " + Seconds(timeouts.read));
        return true;
    }
    return false;
}

bool StreamReader::State::toBgr(cv::Mat& frame, std::string& why)
{
    const AVFrame& picture = *decoded;
    if (!FrameSizeAllowed(picture.width, picture.height)) {
        why = TooLarge(picture.width, picture.height);
        return false;
    }
    const auto format = AVPixelFormat(picture.format);
    const Conversion wanted{
        picture.width,
        picture.height,
        picture.format,
        picture.colorspace,
        picture.color_range == AVCOL_RANGE_JPEG ? 1 : 0,
    };
    if (!scaler || !(conversion == wanted)) {
        scaler.reset(sws_getContext(picture.width, picture.height, format, picture.width,
                                    picture.height, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr,
                                    nullptr, nullptr));
        if (!scaler) {
            why = std::string("cannot convert its frames (") +
                  (av_get_pix_fmt_name(format) ? av_get_pix_fmt_name(format) : "unknown") +
                  " pixels) to BGR";
            return false;
        }
        // Cameras mostly leave the colour space unsaid; then BT.601, as
        // FFmpeg itself assumes. The J formats are full range by name.
        int space = SWS_CS_DEFAULT;
        if (picture.colorspace == AVCOL_SPC_BT709 || picture.colorspace == AVCOL_SPC_BT2020_NCL ||
            picture.colorspace == AVCOL_SPC_SMPTE240M) {
            space = picture.colorspace;
        }
        int* inverse = nullptr;
        int* table = nullptr;
        int sourceRange = 0, targetRange = 0, brightness = 0, contrast = 0, saturation = 0;
        sws_getColorspaceDetails(scaler.get(), &inverse, &sourceRange, &table, &targetRange,
                                 &brightness, &contrast, &saturation);
        sourceRange = sourceRange || wanted.fullRange;
        sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(space), sourceRange, table,
                                 targetRange, brightness, contrast, saturation);
        conversion = wanted;
    }
    frame.create(picture.height, picture.width, CV_8UC3);
    std::uint8_t* const target[] = {frame.data};
    const int targetStride[] = {int(frame.step)};
    sws_scale(scaler.get(), picture.data, picture.linesize, 0, picture.height, target,
              targetStride);
    return true;
}

bool StreamReader::read(cv::Mat& frame, std::string& why)
{
    State& s = *state_;
    for (;;) {
        s.startWait(s.timeouts.read);
        const int read = s.readPacket();
        if (read < 0) {
            why = s.lossCause(read);
            return false;
        }
        // What an interrupted read still returns is what the demuxer held
        // back until the next frame's start (MPEG-TS does): old by now.
        if (s.timedOut || s.overrun != State::Overrun::None || s.stop.stop_requested()) {
            av_packet_unref(s.packet.get());
            why = s.lossCause(AVERROR_EXIT);
            return false;
        }
        if (s.packet->stream_index != s.streamIndex) {
            av_packet_unref(s.packet.get());
            continue;
        }
        cv::Mat picture;
        switch (s.screen(*s.packet, picture, why)) {
        case State::Screened::ToDecoder: break;
        case State::Screened::Picture:
            av_packet_unref(s.packet.get());
            frame = std::move(picture);
            s.lastPicture = Clock::now();
            s.keyFrameFailed = false;
            return true;
        case State::Screened::Damaged:
            av_packet_unref(s.packet.get());
            frame = cv::Mat();
            return true;
        case State::Screened::Refused: av_packet_unref(s.packet.get()); return false;
        }
        const bool keyFrame = (s.packet->flags & AV_PKT_FLAG_KEY) != 0;
        s.dropRepeatedTables(*s.packet);
        const int sent = avcodec_send_packet(s.decoder.get(), s.packet.get());
        av_packet_unref(s.packet.get());
        if (s.jpegDamage(sent, why)) {
            if (s.repeatedTables) {
                s.repeatedTables->decoded(false);
            }
            frame = cv::Mat();
            return true;
        }
        if (s.decodeFailed(sent, keyFrame, why)) {
            return false;
        }
        // Low delay: a packet gives at most one frame, at once. Should a
        // decoder still give several, the newest is the one that counts.
        bool got = false;
        bool damaged = false;
        int received = 0;
        while ((received = avcodec_receive_frame(s.decoder.get(), s.decoded.get())) == 0) {
            if (s.scaledJpeg && ((s.decoded->flags & AV_FRAME_FLAG_CORRUPT) != 0 ||
                                 s.decoded->decode_error_flags != 0)) {
                av_frame_unref(s.decoded.get());
                damaged = true;
                continue;
            }
            cv::Mat converted;  // new each time: the last one may be in use elsewhere
            const bool ok = s.toBgr(converted, why);
            av_frame_unref(s.decoded.get());
            if (!ok) {
                return false;
            }
            frame = std::move(converted);
            got = true;
        }
        damaged = damaged || s.jpegDamage(received, why);
        if (s.repeatedTables) {
            s.repeatedTables->decoded(got && !damaged);
        }
        if (damaged) {
            why = JpegDamageText(JpegDamage::Corrupt);
            frame = cv::Mat();
            return true;
        }
        if (got) {
            s.lastPicture = Clock::now();
            s.keyFrameFailed = false;
            return true;
        }
        if (s.decodeFailed(received, keyFrame, why)) {
            return false;
        }
    }
}

}  // namespace zentrik::opencv
