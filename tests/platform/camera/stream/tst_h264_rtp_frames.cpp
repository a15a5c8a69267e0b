// RTP's H.264 payload joined into access units: each whole at its marker
// bit and not before, in each of the forms a camera's server packs NAL units
// in, and what a lost packet or a server that marks nothing leaves.

#include <QtTest>

#include "platform/camera/stream/H264RtpFrames.h"

using zentrik::opencv::H264RtpFrames;

namespace {

using Packets = QList<QByteArray>;

// An RTP packet; `before` is a CSRC and a header extension, flagged so in
// its first byte.
QByteArray Packet(std::uint16_t sequence, std::uint32_t timestamp, bool marker,
                  const QByteArray& payload, int payloadType = 96, const QByteArray& before = {},
                  int padding = 0)
{
    QByteArray packet(12, '\0');
    // 0x80 is RTP version 2, 0x20 the padding bit, and 0x11 the extension bit with a CSRC count of
    // one. So `before` must hold exactly one four-byte CSRC and then a whole header extension, or
    // the flags would not match the bytes.
    packet[0] = char(0x80 | (padding > 0 ? 0x20 : 0) | (before.isEmpty() ? 0 : 0x11));
    // The marker is the top bit above a seven-bit payload type: type 96 with the marker set gives
    // 0xE0.
    packet[1] = char((marker ? 0x80 : 0) | payloadType);
    packet[2] = char(sequence >> 8);
    packet[3] = char(sequence);
    for (int i = 0; i < 4; ++i) {
        // The highest byte goes first, as in RTP: 3600 is written as 00 00 0E 10. Bytes 8 to 11,
        // the SSRC, stay zero.
        packet[4 + i] = char(timestamp >> (24 - 8 * i));
    }
    packet += before + payload;
    if (padding > 0) {
        // The last padding byte counts the padding with itself included, so a padding of 3 is 00
        // 00 03.
        packet += QByteArray(padding - 1, '\0') + char(padding);
    }
    return packet;
}

// A NAL unit behind its 16-bit length, high byte first, as a STAP-A packet holds it: the four
// bytes of kSps come out as 00 04 and then the unit.
QByteArray Sized(const QByteArray& nal)
{
    return QByteArray(1, char(nal.size() >> 8)) + char(nal.size()) + nal;
}

QByteArray AnnexB(const Packets& nals)
{
    QByteArray bytes;
    for (const QByteArray& nal : nals) {
        // The length 4 is given because the literal starts with zeros, at which a plain conversion
        // from a C string would stop.
        bytes += QByteArray("\0\0\0\1", 4) + nal;
    }
    return bytes;
}

// NAL units: a P slice, an IDR slice, a parameter set.
const QByteArray kSlice = "\x41\x9a\x01\x02\x03";
const QByteArray kIdr = "\x65\x88\x04\x05\x06\x07";
const QByteArray kSps = QByteArray("\x67\x42\xc0\x0b", 4);

}  // namespace

class H264RtpFramesTest : public QObject {
    Q_OBJECT

private slots:
    // `frames` holds what must come out after all packets went in, so units still waiting for an
    // end are not listed. `key` is about the first of those frames only.
    void frames_come_out_whole_at_their_end_data()
    {
        QTest::addColumn<Packets>("packets");
        QTest::addColumn<Packets>("frames");
        QTest::addColumn<bool>("key");

        QTest::newRow("single NAL units, whole at the marker")
            << Packets{Packet(0, 0, false, kSps), Packet(1, 0, true, kIdr),
                       Packet(2, 3600, true, kSlice)}
            << Packets{AnnexB({kSps, kIdr}), AnnexB({kSlice})} << true;
        // The second slice stays inside the joiner: no marker and no later packet ends it, so one
        // frame is expected from two packets.
        QTest::newRow("a frame whose marker has not come is not whole")
            << Packets{Packet(0, 0, true, kSlice), Packet(1, 3600, false, kSlice)}
            << Packets{AnnexB({kSlice})} << false;
        QTest::newRow("STAP-A: several NAL units in one packet")
            << Packets{Packet(0, 0, true, "\x18" + Sized(kSps) + Sized(kIdr))}
            << Packets{AnnexB({kSps, kIdr})} << true;
        // 0x7c is type 28 with the importance bits of 0x65. The second byte is type 5 with the
        // start bit (0x85), no bit (0x05) or the end bit (0x45). The unit's own first byte is not
        // sent but rebuilt from these two, so the fragments start at kIdr.mid(1).
        QTest::newRow("FU-A: one NAL unit over three packets")
            << Packets{Packet(0, 0, false, "\x7c\x85" + kIdr.mid(1, 2)),
                       Packet(1, 0, false, "\x7c\x05" + kIdr.mid(3, 2)),
                       Packet(2, 0, true, "\x7c\x45" + kIdr.mid(5))}
            << Packets{AnnexB({kIdr})} << true;
        // Sequence number 2 is left out. The marker still ends the frame, but without the IDR
        // slice it is no key frame.
        QTest::newRow("a lost fragment drops its NAL unit, not the frame's others")
            << Packets{Packet(0, 0, false, kSps), Packet(1, 0, false, "\x7c\x85" + kIdr.mid(1, 2)),
                       Packet(3, 0, true, "\x7c\x45" + kIdr.mid(5))}
            << Packets{AnnexB({kSps})} << false;
        QTest::newRow("no marker at all: a new timestamp ends the frame")
            << Packets{Packet(0, 0, false, kSlice), Packet(1, 0, false, kSlice),
                       Packet(2, 3600, false, kSlice)}
            << Packets{AnnexB({kSlice, kSlice})} << false;
        // The payload starts at byte 24: 12 of fixed header, 4 of CSRC, 4 of extension header
        // stating one 32-bit word, and that word.
        QTest::newRow("CSRC, header extension and padding are not payload")
            << Packets{Packet(
                   0, 0, true, kSlice, 96,
                   QByteArray(4, '\7') + QByteArray("\xbe\xde\0\1", 4) + QByteArray(4, '\3'), 3)}
            << Packets{AnnexB({kSlice})} << false;
        QTest::newRow("another payload type and a packet too short are skipped")
            << Packets{Packet(0, 0, true, kSps, 97), QByteArray("\x80\xe0\0", 3),
                       Packet(1, 0, true, kSlice)}
            << Packets{AnnexB({kSlice})} << false;
    }
    void frames_come_out_whole_at_their_end()
    {
        QFETCH(Packets, packets);
        QFETCH(Packets, frames);
        QFETCH(bool, key);
        // Packets of payload type 96 are joined, which is why the row with type 97 expects its
        // packet to leave no trace.
        H264RtpFrames joined(96);
        Packets out;
        bool firstKey = false;
        for (const QByteArray& packet : packets) {
            // Frames are taken out after each packet, as a stream's reader would, until none is
            // left.
            joined.add(reinterpret_cast<const std::uint8_t*>(packet.data()),
                       std::size_t(packet.size()));
            while (auto frame = joined.take()) {
                // This has to come before the append: `out` is empty just for the first frame, and
                // later frames leave the flag as it is.
                firstKey = out.isEmpty() ? frame->key : firstKey;
                out.append(QByteArray(reinterpret_cast<const char*>(frame->bytes.data()),
                                      qsizetype(frame->bytes.size())));
            }
        }
        QCOMPARE(out, frames);
        QCOMPARE(firstKey, key);
    }
};

QTEST_GUILESS_MAIN(H264RtpFramesTest)
#include "tst_h264_rtp_frames.moc"
