// MJPEG frames handed to FFmpeg's decoder without the Huffman tables it
// already holds: every frame decodes exactly as it does with its tables,
// the tables are dropped only while the decoder is known to hold them, and
// a frame whose tables could change in a way the reader does not follow is
// handed over whole.

#include <QtTest>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

#include "platform/camera/stream/RepeatedHuffmanTables.h"

using zentrik::opencv::RepeatedHuffmanTables;

namespace {

using Bytes = std::vector<std::uint8_t>;

cv::Mat Scene(int seed)
{
    cv::Mat scene(120, 160, CV_8UC3);
    // The generator is set anew on each call, so a seed gives the same picture however often a
    // test asks for it. The seed also moves the disc: its centre is at x = 60 for 1 and x = 80 for
    // 2.
    cv::theRNG().state = std::uint64_t(seed);
    cv::randu(scene, 0, 255);
    cv::GaussianBlur(scene, scene, {7, 7}, 2);
    cv::circle(scene, {40 + 20 * seed, 70}, 15, {30, 30, 220}, cv::FILLED);
    return scene;
}

Bytes Encoded(const cv::Mat& picture, std::vector<int> options = {})
{
    options.insert(options.end(), {cv::IMWRITE_JPEG_QUALITY, 90});
    Bytes jpeg;
    cv::imencode(".jpg", picture, jpeg, options);
    return jpeg;
}

// Where the header's segments start, up to the first scan's.
std::vector<std::size_t> SegmentStarts(const Bytes& jpeg)
{
    std::vector<std::size_t> starts;
    // Starts behind the two-byte start of image. A segment's length counts its own two bytes but
    // not the marker's, hence the 2 added: a stated length of 67 puts the next segment 69 bytes
    // on. The bound keeps both length bytes inside the data.
    for (std::size_t at = 2; at + 4 <= jpeg.size(); at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3])) {
        starts.push_back(at);
        // The walk must end at the scan's header, since the coded data behind it carries no
        // lengths to step by.
        if (jpeg[at + 1] == 0xDA) {
            break;
        }
    }
    return starts;
}

// One segment with its marker and length bytes; for a scan that is its header without the coded
// data. The segment must lie wholly inside `jpeg`.
Bytes Segment(const Bytes& jpeg, std::size_t start)
{
    const std::size_t length = 2 + (jpeg[start + 2] << 8 | jpeg[start + 3]);
    return Bytes(jpeg.begin() + std::ptrdiff_t(start),
                 jpeg.begin() + std::ptrdiff_t(start + length));
}

// The frame as cameras that leave the tables to the decoder send it.
Bytes WithoutTables(const Bytes& jpeg)
{
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    const auto starts = SegmentStarts(jpeg);
    for (std::size_t start : starts) {
        // 0xC4 marks a segment of Huffman tables.
        if (jpeg[start + 1] != 0xC4) {
            const Bytes segment = Segment(jpeg, start);
            out.insert(out.end(), segment.begin(), segment.end());
        }
    }
    // The last start is the scan's header, which the loop has already copied. What is still to add
    // is everything behind it: the coded data and the end of image.
    const Bytes scan = Segment(jpeg, starts.back());
    out.insert(out.end(), jpeg.begin() + std::ptrdiff_t(starts.back() + scan.size()), jpeg.end());
    return out;
}

// The first Huffman table segment's offset, or 0 for none; no segment can start at 0, where the
// start of image is.
std::size_t FirstTablesAt(const Bytes& jpeg)
{
    for (std::size_t start : SegmentStarts(jpeg)) {
        if (jpeg[start + 1] == 0xC4) {
            return start;
        }
    }
    return 0;
}

Bytes Joined(Bytes head, const Bytes& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The frames of the cases, by letter.
Bytes Frame(char letter)
{
    const cv::Mat a = Scene(1);
    const cv::Mat b = Scene(2);
    switch (letter) {
    case 'a': return Encoded(a);  // the standard tables, as most cameras send them
    case 'b': return Encoded(b);
    // Optimizing computes the tables from the picture itself, so 'o' and 'p', made from different
    // scenes, carry different ones.
    case 'o': return Encoded(a, {cv::IMWRITE_JPEG_OPTIMIZE, 1});  // tables of its own
    case 'p': return Encoded(b, {cv::IMWRITE_JPEG_OPTIMIZE, 1});
    case 'n': return WithoutTables(Encoded(b));
    case 'g': return Encoded(a, {cv::IMWRITE_JPEG_PROGRESSIVE, 1});
    case 'x': {
        const Bytes whole = Encoded(a);
        // Twenty bytes are the marker, the length and 16 bytes of the table, so the segment ends
        // before its stated length.
        return Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(FirstTablesAt(whole) + 20));
    }
    }
    qFatal("no frame '%c'", letter);
}

// FFmpeg's MJPEG decoder, as a stream's reader sets it up.
class Decoder {
public:
    Decoder()
    {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
        context_ = avcodec_alloc_context3(codec);
        // decode() asks for the picture straight after sending its packet, so the codec must not
        // hold pictures back.
        context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
        // Holds for the whole process; the cut frames would otherwise fill the test's output with
        // FFmpeg's messages.
        av_log_set_level(AV_LOG_QUIET);
        if (avcodec_open2(context_, codec, nullptr) < 0) {
            qFatal("cannot open FFmpeg's MJPEG decoder");
        }
    }
    ~Decoder()
    {
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&context_);
    }
    // A copy would free the same context, packet and frame a second time.
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // The picture's planes one after another; empty when no picture came.
    Bytes decode(const Bytes& jpeg)
    {
        // Allocates the zeroed padding behind the data that FFmpeg's decoders may read into, which
        // a plain vector lacks.
        if (av_new_packet(packet_, int(jpeg.size())) < 0) {
            qFatal("out of memory");
        }
        std::memcpy(packet_->data, jpeg.data(), jpeg.size());
        // The result is not checked: a packet the decoder refuses shows as no picture below, which
        // decode() reports as empty. The context lives on between calls, and with it the tables
        // from earlier frames.
        avcodec_send_packet(context_, packet_);
        av_packet_unref(packet_);
        Bytes planes;
        if (avcodec_receive_frame(context_, frame_) == 0) {
            const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(AVPixelFormat(frame_->format));
            // A grey picture has no second plane, so the loop ends at the first null pointer.
            for (int plane = 0; plane < 3 && frame_->data[plane]; ++plane) {
                // Chroma sizes are rounded up, as FFmpeg does: with rows halved, 121 rows of luma
                // have 61 of chroma.
                const int rows = plane == 0 ? frame_->height
                                            : AV_CEIL_RSHIFT(frame_->height, format->log2_chroma_h);
                const int width = plane == 0 ? frame_->width
                                             : AV_CEIL_RSHIFT(frame_->width, format->log2_chroma_w);
                for (int y = 0; y < rows; ++y) {
                    // Rows may be longer in memory than the picture is wide. Copying `width` bytes
                    // keeps that filler out of the comparison.
                    const std::uint8_t* row = frame_->data[plane] + y * frame_->linesize[plane];
                    planes.insert(planes.end(), row, row + width);
                }
            }
            av_frame_unref(frame_);
        }
        return planes;
    }

private:
    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = av_packet_alloc();
    AVFrame* frame_ = av_frame_alloc();
};

// The frame as it goes to the decoder after a decoded frame of `before`.
Bytes AfterDecoded(RepeatedHuffmanTables& tables, const Bytes& before, Bytes frame)
{
    // A copy, because dropRepeated() shortens the frame in its own buffer and returns how many
    // bytes to keep.
    Bytes first = before;
    tables.dropRepeated(first.data(), first.size());
    // Tables count as held by the decoder only once their frame is reported decoded; without this
    // the next frame would keep its own.
    tables.decoded(true);
    frame.resize(tables.dropRepeated(frame.data(), frame.size()));
    return frame;
}

}  // namespace

// The first test runs real decoders side by side and compares pictures. The others call
// RepeatedHuffmanTables alone, telling it by decoded() what a decoder would have made of each
// frame.
class RepeatedHuffmanTablesTest : public QObject {
    Q_OBJECT

private slots:
    void frames_decode_as_with_their_tables_data()
    {
        QTest::addColumn<QString>("frames");
        QTest::addColumn<QString>("dropped");  // 'd': the frame went without its tables
        QTest::newRow("the same tables in every frame") << "abab"
                                                        << ".ddd";
        // The second 'o' repeats the first one's tables. 'p' brings new ones, and 'b' needs the
        // standard ones back, which 'o' had replaced.
        QTest::newRow("tables that change") << "aoopb"
                                            << "..d..";
        // 'n' counts as not dropped because it has nothing to drop. It leaves the decoder's tables
        // as they were, so the 'a' after it can still go without.
        QTest::newRow("a frame without tables keeps the decoder's") << "anab"
                                                                    << "..dd";
        // After the cut frame the decoder's tables are no longer known, so 'a' goes whole and only
        // 'b' is shortened again.
        QTest::newRow("a frame cut in its tables") << "axab"
                                                   << "...d";
        QTest::newRow("a progressive frame between") << "agab"
                                                     << "...d";
    }
    void frames_decode_as_with_their_tables()
    {
        QFETCH(QString, frames);
        QFETCH(QString, dropped);
        // `shortened` gets what dropRepeated() leaves and `whole` the untouched frames. Each needs
        // its own context, since the tables a decoder holds depend on all it was given before.
        Decoder shortened;
        Decoder whole;
        RepeatedHuffmanTables tables;
        QString actuallyDropped;
        for (int i = 0; i < frames.size(); ++i) {
            const Bytes frame = Frame(frames[i].toLatin1());
            Bytes given = frame;
            given.resize(tables.dropRepeated(given.data(), given.size()));
            actuallyDropped += given.size() < frame.size() ? 'd' : '.';
            const Bytes picture = shortened.decode(given);
            // Must follow each decode and precede the next dropRepeated(), which relies on this
            // answer.
            tables.decoded(!picture.empty());
            // Two empty results are equal too, as for a frame cut in its tables.
            QVERIFY2(
                picture == whole.decode(frame),
                qPrintable(QString("frame %1 ('%2') decodes otherwise").arg(i).arg(frames[i])));
        }
        // Without this check, handing over every frame whole would pass as well.
        QCOMPARE(actuallyDropped, dropped);
    }

    void a_frame_not_followed_is_left_whole_and_forgets_data()
    {
        QTest::addColumn<Bytes>("frame");
        const Bytes a = Frame('a');
        const std::size_t tablesAt = FirstTablesAt(a);
        const Bytes table = Segment(a, tablesAt);
        QTest::newRow("cut in its tables") << Frame('x');
        QTest::newRow("no start of image") << Bytes(a.begin() + 2, a.end());
        QTest::newRow("two images in one") << Joined(a, a);
        QTest::newRow("a progressive frame") << Frame('g');
        // The table goes between the coded data and the end of image: the last two bytes are taken
        // off and put back behind it.
        QTest::newRow("a table after its scan")
            << Joined(Joined(Bytes(a.begin(), a.end() - 2), table), {0xFF, 0xD9});
        Bytes manyTables(a.begin(), a.begin() + std::ptrdiff_t(tablesAt));
        // Nine more copies of a table the frame already has. They change nothing in the tables'
        // content, so it is their number alone that is tested.
        for (int i = 0; i < 9; ++i) {
            manyTables = Joined(manyTables, table);
        }
        QTest::newRow("more tables than a camera sends")
            << Joined(manyTables, Bytes(a.begin() + std::ptrdiff_t(tablesAt), a.end()));
    }
    void a_frame_not_followed_is_left_whole_and_forgets()
    {
        QFETCH(Bytes, frame);
        const Bytes a = Frame('a');
        RepeatedHuffmanTables tables;
        QCOMPARE(AfterDecoded(tables, a, frame), frame);
        // Reported as decoded on purpose: the forgetting must come from the frame that was not
        // followed, not from a failed picture.
        tables.decoded(true);
        Bytes next = a;
        // The full size returned means nothing was dropped, although 'a' had been decoded with
        // these same tables earlier.
        QCOMPARE(tables.dropRepeated(next.data(), next.size()), a.size());
    }

    void a_frame_of_no_picture_forgets()
    {
        const Bytes a = Frame('a');
        RepeatedHuffmanTables tables;
        // Shows first that the tables were being dropped, so that the full size at the end can
        // only come from the failure reported in between.
        QVERIFY(AfterDecoded(tables, a, a).size() < a.size());
        tables.decoded(false);
        Bytes next = a;
        QCOMPARE(tables.dropRepeated(next.data(), next.size()), a.size());
    }
};

QTEST_GUILESS_MAIN(RepeatedHuffmanTablesTest)
#include "tst_repeated_huffman_tables.moc"
