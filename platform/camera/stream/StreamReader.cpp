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
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "platform/camera/shared/FfmpegLog.h"
#include "platform/camera/shared/FrameSizeLimit.h"
#include "platform/camera/stream/RepeatedHuffmanTables.h"
#include "platform/camera/stream/ScaledJpeg.h"

namespace zentrik::opencv {
namespace {

using Clock = std::chrono::steady_clock;

// RTSP's teardown, sent while closing, may wait this long for the camera.
constexpr auto kCloseWait = std::chrono::milliseconds(500);

struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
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

    std::unique_ptr<AVFormatContext, FormatCloser> format;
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

    void startWait(std::chrono::milliseconds wait) { deadline = Clock::now() + wait; }

    static int Interrupt(void* opaque)
    {
        auto* state = static_cast<State*>(opaque);
        if (state->stop.stop_requested()) {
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

    std::string openFailure(int error) const;
    std::string openStream(const std::string& url);
    std::string openDecoder();
    std::string lossCause(int error) const;
    bool decodeFailed(int error, bool keyFrame, std::string& why);
    bool toBgr(cv::Mat& frame, std::string& why);
    bool decodedScaled(const AVPacket& packet, cv::Mat& frame);
    void dropRepeatedTables(AVPacket& packet);
};

std::string StreamReader::State::openFailure(int error) const
{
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
    AVFormatContext* context = avformat_alloc_context();
    if (!context) {
        return "out of memory";
    }
    context->interrupt_callback = {&State::Interrupt, this};
    std::unique_ptr<AVDictionary, DictionaryFreer> options(StreamOptions());
    AVDictionary* rawOptions = options.release();
    startWait(timeouts.open);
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
    return {};
}

std::string StreamReader::State::openDecoder()
{
    const AVCodecParameters* parameters = format->streams[streamIndex]->codecpar;
    if (parameters->width > 0 && parameters->height > 0 &&
        !FrameSizeAllowed(parameters->width, parameters->height)) {
        return TooLarge(parameters->width, parameters->height);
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
        scaledJpeg = std::make_unique<ScaledJpeg>();
        repeatedTables.emplace();
    }
    return {};
}

// True when the packet's frame came out scaled into `frame`; otherwise the
// packet is for FFmpeg's decoder.
bool StreamReader::State::decodedScaled(const AVPacket& packet, cv::Mat& frame)
{
    if (!scaledJpeg) {
        return false;
    }
    if (unscaledSize) {
        if (decoder->coded_width == unscaledSize->width &&
            decoder->coded_height == unscaledSize->height) {
            return false;
        }
        unscaledSize.reset();  // the frames changed size: they may scale now
    }
    cv::Size stated;
    switch (scaledJpeg->decode(packet.data, std::size_t(packet.size), least, frame, stated)) {
    case ScaledJpeg::Result::Decoded: return true;
    case ScaledJpeg::Result::NotScaled: unscaledSize = stated; return false;
    case ScaledJpeg::Result::Failed: return false;
    }
    return false;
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
    state_->format.reset();
}

std::string StreamReader::State::lossCause(int error) const
{
    if (timedOut) {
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

// A packet that does not decode is skipped: the decoder conceals what it can
// and picks up at the next key frame. Only a frame too large, or no picture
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
        const int read = av_read_frame(s.format.get(), s.packet.get());
        if (read < 0) {
            why = s.lossCause(read);
            return false;
        }
        // What an interrupted read still returns is what the demuxer held
        // back until the next frame's start (MPEG-TS does): old by now.
        if (s.timedOut || s.stop.stop_requested()) {
            av_packet_unref(s.packet.get());
            why = s.lossCause(AVERROR_EXIT);
            return false;
        }
        if (s.packet->stream_index != s.streamIndex) {
            av_packet_unref(s.packet.get());
            continue;
        }
        if (cv::Mat picture; s.decodedScaled(*s.packet, picture)) {
            av_packet_unref(s.packet.get());
            frame = std::move(picture);
            s.lastPicture = Clock::now();
            s.keyFrameFailed = false;
            return true;
        }
        const bool keyFrame = (s.packet->flags & AV_PKT_FLAG_KEY) != 0;
        s.dropRepeatedTables(*s.packet);
        const int sent = avcodec_send_packet(s.decoder.get(), s.packet.get());
        av_packet_unref(s.packet.get());
        if (s.decodeFailed(sent, keyFrame, why)) {
            return false;
        }
        // Low delay: a packet gives at most one frame, at once. Should a
        // decoder still give several, the newest is the one that counts.
        bool got = false;
        int received = 0;
        while ((received = avcodec_receive_frame(s.decoder.get(), s.decoded.get())) == 0) {
            cv::Mat picture;  // new each time: the last one may be in use elsewhere
            const bool converted = s.toBgr(picture, why);
            av_frame_unref(s.decoded.get());
            if (!converted) {
                return false;
            }
            frame = std::move(picture);
            got = true;
        }
        if (s.repeatedTables) {
            s.repeatedTables->decoded(got);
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
