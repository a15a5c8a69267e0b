// The picture size an H.264 stream's sequence parameter set states, read
// before the decoder sees it: from x264's own streams in each kind of
// parameter set, in both of the forms streams carry them, and nothing from
// what is cut short or has no parameter set before its slices.

#include <QtTest>

#include "platform/camera/stream/H264StatedSize.h"
#include "tests/platform/camera/TestPictures.h"

using namespace zentrik::opencv;
using zentrik::testing::EncodeH264;
using zentrik::testing::H264Claiming;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The first NAL unit of `type` in an Annex B stream, without its start code.
Bytes NalOf(const Bytes& stream, int type)
{
    for (std::size_t i = 0; i + 3 < stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 &&
            (stream[i + 3] & 0x1F) == type) {
            std::size_t end = i + 3;
            while (end + 2 < stream.size() &&
                   !(stream[end] == 0 && stream[end + 1] == 0 && stream[end + 2] <= 1)) {
                ++end;
            }
            return Bytes(
                stream.begin() + std::ptrdiff_t(i + 3),
                end + 2 < stream.size() ? stream.begin() + std::ptrdiff_t(end) : stream.end());
        }
    }
    return {};
}

// The parts one after another. (Byte by byte: GCC 12 warns falsely of
// inserting into a short vector.)
Bytes Joined(std::initializer_list<Bytes> parts)
{
    Bytes joined;
    for (const Bytes& part : parts) {
        for (const std::uint8_t byte : part) {
            joined.push_back(byte);
        }
    }
    return joined;
}

// An MP4's avcC record of one parameter set of each kind.
Bytes AvcRecord(const Bytes& stream)
{
    const Bytes sps = NalOf(stream, 7);
    const Bytes pps = NalOf(stream, 8);
    return Joined({{1, sps.at(1), sps.at(2), sps.at(3), 0xFF, 0xE1, std::uint8_t(sps.size() >> 8),
                    std::uint8_t(sps.size())},
                   sps,
                   {1, std::uint8_t(pps.size() >> 8), std::uint8_t(pps.size())},
                   pps});
}

}  // namespace

class H264StatedSizeTest : public QObject {
    Q_OBJECT

private slots:
    void reads_the_size_the_parameter_set_states_data()
    {
        QTest::addColumn<Bytes>("stream");
        QTest::addColumn<QSize>("stated");
        // In whole macroblocks, as the decoder allocates them: 120 rows are
        // 8 macroblocks high.
        QTest::newRow("baseline") << EncodeH264(160, 120, "baseline") << QSize(160, 128);
        QTest::newRow("high, with its chroma format and bit depths")
            << EncodeH264(320, 240, "high") << QSize(320, 240);
        QTest::newRow("claiming 16384 x 16384")
            << H264Claiming(16384, 16384) << QSize(16384, 16384);
        QTest::newRow("claiming 8208 x 8208") << H264Claiming(8208, 8208) << QSize(8208, 8208);
        QTest::newRow("an avcC record")
            << AvcRecord(EncodeH264(640, 480, "high")) << QSize(640, 480);
    }
    void reads_the_size_the_parameter_set_states()
    {
        QFETCH(Bytes, stream);
        QFETCH(QSize, stated);
        const auto size = H264StatedSize(stream.data(), stream.size());
        QVERIFY(size.has_value());
        QCOMPARE(QSize(int(size->width), int(size->height)), stated);
    }

    void states_nothing_it_cannot_read_data()
    {
        QTest::addColumn<Bytes>("stream");
        const Bytes whole = EncodeH264(160, 120, "high");
        const Bytes sps = NalOf(whole, 7);
        QTest::newRow("a parameter set cut short")
            << Joined({{0, 0, 1}, Bytes(sps.begin(), sps.begin() + 5)});
        QTest::newRow("a slice before any parameter set")
            << Joined({{0, 0, 1}, NalOf(whole, 5), whole});
        QTest::newRow("no start code") << Bytes(64, 0x67);
        QTest::newRow("nothing") << Bytes{};
        // Exp-Golomb codes of more leading zeros than any value has.
        QTest::newRow("codes too long for a value")
            << Joined({{0, 0, 1, 0x67, 66, 0, 40}, Bytes(8, 0), Bytes(4, 0xFF)});
    }
    void states_nothing_it_cannot_read()
    {
        QFETCH(Bytes, stream);
        QVERIFY(!H264StatedSize(stream.data(), stream.size()).has_value());
    }
};

QTEST_GUILESS_MAIN(H264StatedSizeTest)
#include "tst_h264_stated_size.moc"
