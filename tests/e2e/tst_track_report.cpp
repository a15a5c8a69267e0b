// What zentrik-track reports and keeps, without running it: the JSON line
// of a cycle (a failed grab, replies that are not UTF-8, bytes left out),
// the bounded reply kept between cycles, and the command line's checks.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "headless/TrackOptions.h"
#include "platform/SocketControl.h"
#include "recording/CycleJson.h"
#include "recording/ReplyBuffer.h"
#include "tests/support/ErrorFacts.h"

using namespace zentrik;
using namespace zentrik::headless;
using namespace zentrik::recording;
using zentrik::testing::Lacking;

namespace {

// Returns the line's object, or ends the whole run through qFatal when the line is not valid JSON
// or its top level is an array or a plain value. Callers can therefore look up keys without
// checking for a parse error first.
QJsonObject Parsed(const std::string& line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qFatal("not a JSON object: %s", line.c_str());
    }
    return document.object();
}

// The keys in the order the line gives them.
QStringList KeysInOrder(const std::string& line)
{
    // QJsonObject hands its keys out sorted by name, so the written order is lost in parsing and
    // has to be found again from the raw text.
    QStringList keys;
    for (const QString& key : Parsed(line).keys()) {
        keys << key;
    }
    // Sorts by where "key": first stands in the line. The closing quote and colon keep "reply"
    // from matching "reply_base64", and a quote inside a string value is escaped, so text in a
    // value cannot pass for a key. A blank between key and colon would break the search.
    std::sort(keys.begin(), keys.end(), [&](const QString& a, const QString& b) {
        return line.find(QString("\"%1\":").arg(a).toStdString()) <
               line.find(QString("\"%1\":").arg(b).toStdString());
    });
    return keys;
}

// The baseline of a cycle that had a picture, a command and a reply. Tests change a field or two
// of a fresh copy, and use the untouched record to show that an optional key stays away when its
// field is not set.
CycleRecord TurnRecord()
{
    CycleRecord record;
    record.cycle = 7;
    record.summary.direction = -6;
    record.summary.matches = 120;
    record.summary.mean = {200, 40, 41};
    record.text = "Turn Left:-6";
    record.command = "*ROBOT*TL1";
    record.reply = "OK";
    record.target = {200, 40, 41};
    return record;
}

}  // namespace

class TrackReportTest : public QObject {
    Q_OBJECT

private slots:
    void a_cycle_with_a_picture_reports_its_decision()
    {
        const std::string line = CycleJson(TurnRecord());
        // The full list is compared, so a new, missing or moved key fails here. The optional keys,
        // such as grab_error and link_error, must not appear for this record.
        const QStringList keys{"cycle", "grab",    "direction", "text",   "command",  "sent",
                               "reply", "matches", "mean",      "target", "elapsed_s"};
        QCOMPARE(KeysInOrder(line), keys);
        const QJsonObject cycle = Parsed(line);
        QCOMPARE(cycle["grab"].toString(), QString("ok"));
        QCOMPARE(cycle["direction"].toInt(), -6);
        QCOMPARE(cycle["mean"].toArray(), QJsonArray({200, 40, 41}));
    }

    void a_cycle_without_a_picture_has_no_direction_and_says_why()
    {
        CycleRecord record;
        record.cycle = 3;
        record.summary.grabFailure = modImageProcess::GrabFailure{"no new frame within 2 s", false};
        record.text = modImageProcess::kNoPictureText;
        const std::string line = CycleJson(record);
        // The same eleven keys as with a picture, plus grab_error straight after grab. What has no
        // value stays in the line as null instead of vanishing.
        const QStringList keys{"cycle", "grab",  "grab_error", "direction", "text",   "command",
                               "sent",  "reply", "matches",    "mean",      "target", "elapsed_s"};
        QCOMPARE(KeysInOrder(line), keys);
        const QJsonObject cycle = Parsed(line);
        QCOMPARE(cycle["grab"].toString(), QString("failed"));
        QCOMPARE(cycle["grab_error"].toString(), QString("no new frame within 2 s"));
        // Looking up a missing key gives an undefined value, for which isNull() is false. These
        // two checks thus demand that the key is there and holds null.
        QVERIFY(cycle["direction"].isNull());
        QVERIFY(cycle["command"].isNull());
        QCOMPARE(cycle["text"].toString(), QString("No Picture"));
    }

    void a_cycle_whose_reply_never_came_says_why_beside_the_grab()
    {
        CycleRecord record = TurnRecord();
        // An empty optional means that no reply came, which the line shows as null; a reply of no
        // bytes would be a different case.
        record.reply.reset();
        record.sent = true;
        record.summary.linkFailure = "the controller at 127.0.0.1:3900 closed the connection";
        const std::string line = CycleJson(record);
        // The first four keys are enough to show where link_error goes: after grab, and before the
        // decision.
        QCOMPARE(KeysInOrder(line).mid(0, 4),
                 QStringList({"cycle", "grab", "link_error", "direction"}));
        const QJsonObject cycle = Parsed(line);
        QCOMPARE(cycle["link_error"].toString(),
                 QString("the controller at 127.0.0.1:3900 closed the connection"));
        QVERIFY(cycle["reply"].isNull());
        QCOMPARE(cycle["command"].toString(), QString("*ROBOT*TL1"));
        // Unlike reply, link_error is left out altogether when there is no failure to tell.
        QVERIFY(!Parsed(CycleJson(TurnRecord())).contains("link_error"));
    }

    void a_recorded_line_names_its_frame_and_what_was_scanned_with()
    {
        CycleRecord record = TurnRecord();
        // The first three numbers come out as read_target and the fourth as read_tolerance. They
        // differ from the record's own target of 200, 40, 41, so a mix-up of the two targets would
        // show.
        record.summary.target = modImageProcess::ScanTarget{190, 45, 38, 40};
        record.recorded = CycleRecord::Recorded{"000007.png", 0};
        const std::string line = CycleJson(record);
        // Skips the eleven regular keys. The rest must be exactly these three, so a dropped count
        // of 0 adds no frames_dropped key.
        QCOMPARE(KeysInOrder(line).mid(11),
                 QStringList({"frame", "read_target", "read_tolerance"}));
        const QJsonObject cycle = Parsed(line);
        QCOMPARE(cycle["frame"].toString(), QString("000007.png"));
        QCOMPARE(cycle["read_target"].toArray(), QJsonArray({190, 45, 38}));
        QCOMPARE(cycle["read_tolerance"].toInt(), 40);

        // A dropped frame: no file, and the count so far; without a picture
        // nothing was scanned.
        record.recorded = CycleRecord::Recorded{std::nullopt, 3};
        record.summary.target.reset();
        const QJsonObject dropped = Parsed(CycleJson(record));
        QVERIFY(dropped["frame"].isNull());
        QVERIFY(dropped["read_target"].isNull());
        QCOMPARE(dropped["frames_dropped"].toInt(), 3);
        // A cycle that is not being recorded has no frame key, whereas a dropped frame has one
        // that is null.
        QVERIFY(!Parsed(CycleJson(TurnRecord())).contains("frame"));
    }

    void a_reply_that_is_not_utf8_comes_with_its_exact_bytes_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("base64");  // empty: no such key
        QTest::newRow("ASCII") << QByteArray("OK TL\r\n") << "OK TL\r\n"
                               << "";
        // This row and the next give the same text, "ÿ", from different bytes: C3 BF is its UTF-8
        // form, FF its Latin-1 form. The reply_base64 key is what tells them apart.
        QTest::newRow("valid UTF-8: y with diaeresis") << QByteArray("\xc3\xbf") << "\u00ff"
                                                       << "";
        QTest::newRow("the byte 0xFF alone") << QByteArray("\xff") << "\u00ff"
                                             << "/w==";
        // The length 3 is given because a QByteArray made from a bare literal would end at the
        // NUL.
        QTest::newRow("a NUL is valid UTF-8")
            << QByteArray("a\0b", 3) << QString("a") + QChar(0) + "b"
            << "";
        // One bad sequence turns the whole reply over to one character per byte: 67 72 C3 reads as
        // "grÃ", and the same three bytes make the four base64 characters Z3LD, with no padding.
        QTest::newRow("UTF-8 cut short") << QByteArray("gr\xc3") << "gr\u00c3"
                                         << "Z3LD";
        // ED A0 80 has the shape of a three-byte character but would stand for U+D800, a
        // surrogate, which UTF-8 forbids. A check of lead and continuation bytes alone would let
        // it through.
        QTest::newRow("a surrogate in UTF-8 form")
            << QByteArray("\xed\xa0\x80") << "\u00ed\u00a0\u0080"
            << "7aCA";
    }

    void a_reply_that_is_not_utf8_comes_with_its_exact_bytes()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, text);
        QFETCH(QString, base64);
        CycleRecord record = TurnRecord();
        record.reply = reply.toStdString();
        const QJsonObject cycle = Parsed(CycleJson(record));
        QCOMPARE(cycle["reply"].toString(), text);
        // The key must be there when the row expects base64 and absent when it does not, so a
        // valid reply is not written twice.
        QCOMPARE(cycle.contains("reply_base64"), !base64.isEmpty());
        if (!base64.isEmpty()) {
            QCOMPARE(cycle["reply_base64"].toString(), base64);
            QCOMPARE(QByteArray::fromBase64(base64.toLatin1()), reply);
        }
    }

    void base64_pads_every_length()
    {
        // No input gives no output, not even padding.
        QCOMPARE(QString::fromStdString(Base64("")), QString(""));
        // Lengths 1 to 7 pass through each remainder of three: 1 byte ends in two "=", 2 bytes in
        // one, 3 in none, and longer ones repeat this after whole groups. Qt's own encoder gives
        // the expected text.
        for (int length = 1; length <= 7; ++length) {
            // The explicit 7 keeps the leading NUL from ending the array. The bytes FF and 80 are
            // negative where char is signed, so an encoder that shifts them without going through
            // unsigned char would give wrong digits.
            const QByteArray bytes = QByteArray("\x00\xff\x10\x80zA\x7f", 7).left(length);
            QCOMPARE(QString::fromStdString(Base64(bytes.toStdString())),
                     QString::fromLatin1(bytes.toBase64()));
        }
    }

    void bytes_left_out_of_the_reply_are_counted_in_the_line()
    {
        CycleRecord record = TurnRecord();
        QVERIFY(!Parsed(CycleJson(record)).contains("reply_dropped"));
        // Five thousand million does not fit in 32 bits, so a count narrowed on its way into the
        // line would show. It is read back as a double, which holds whole numbers of this size
        // exactly.
        record.replyDropped = 5'000'000'000ULL;
        QCOMPARE(Parsed(CycleJson(record))["reply_dropped"].toDouble(), 5e9);
    }

    void the_reply_kept_between_cycles_is_the_newest_mebibyte()
    {
        ReplyBuffer kept;
        // With nothing appended, take() gives an empty optional, not an entry of no bytes.
        QVERIFY(!kept.take());
        std::string sent;
        for (int i = 0; i < 3000; ++i) {  // 3 MB in 1,000-byte pieces, each numbered
            std::string piece(1000, char('a' + i % 26));
            kept.append(piece);
            sent += piece;
        }
        const auto taken = kept.take();
        QVERIFY(taken);
        // The text is plain ASCII, so no cut can fall inside a character and the buffer keeps its
        // limit to the byte.
        QCOMPARE(taken->bytes.size(), ReplyBuffer::kDefaultLimit);
        // With a limit of 1,048,576 bytes, 3,000,000 sent leave 1,951,424 dropped. That count is
        // also the offset in the sent text where the kept part begins, which the next check uses.
        QCOMPARE(taken->dropped, sent.size() - ReplyBuffer::kDefaultLimit);
        QVERIFY(taken->bytes == sent.substr(std::size_t(taken->dropped)));
        QVERIFY(!kept.take());  // nothing since
        kept.append("x");
        // Taking the reply also starts the dropped count afresh; the loss already reported must
        // not be counted again.
        QCOMPARE(kept.take()->dropped, 0u);
    }

    void a_cut_in_the_reply_falls_between_characters()
    {
        ReplyBuffer kept(10);
        // The literal is split because a hex escape runs on through further hex digits: "\xac0123"
        // would be read as one oversized escape.
        const std::string text =
            "ab\xe2\x82\xac"
            "0123456789";  // "ab€0123456789"
        // The text is 2 + 3 + 10 = 15 bytes. A limit of 10 drops the first 5, which ends just
        // after the "€", so nothing more needs trimming.
        kept.append(text);
        const auto taken = kept.take();
        QCOMPARE(taken->bytes, std::string("0123456789"));
        QCOMPARE(taken->dropped, 5u);
        // A limit of 11 would drop 4 bytes and leave the last byte of the "€" in front. That byte
        // goes too, so 10 bytes are kept, one below the limit, and 5 are counted.
        ReplyBuffer tight(11);
        tight.append(text);
        const auto cut = tight.take();
        QCOMPARE(cut->bytes, std::string("0123456789"));  // not a stray continuation byte
        QCOMPARE(cut->dropped, 5u);
    }

    // The window's reader leaves the older part of a flood unread.
    void bytes_a_reader_left_out_are_counted_with_what_was_kept_before_them()
    {
        ReplyBuffer kept(10);
        kept.append("old");
        kept.append(
            "\x82\xac"
            "0123",
            100);  // left out: 100 bytes ending inside a "€"
        const auto taken = kept.take();
        QCOMPARE(taken->bytes, std::string("0123"));
        // The 3 bytes of "old" go because the gap cuts them off from what follows, though they
        // would have fitted in the limit. Then come the 100 left unread and the 2 trailing bytes
        // of the split "€". The 4 digits remain.
        QCOMPARE(taken->dropped, 3u + 100u + 2u);
    }

    void bad_options_are_refused_naming_the_range_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("option");
        // Pieces of text that the error message must contain; its exact wording is left free.
        QTest::addColumn<QStringList>("facts");
        // The form the option takes, its range, and the value refused.
        const auto target = [](const QString& value) {
            return QStringList{"R,G,B", "0", "255", "'" + value + "'"};
        };
        const auto tolerance = [](const QString& value) {
            return QStringList{"0", "255", "'" + value + "'"};
        };
        const auto controller = [](const QString& value) {
            return QStringList{"HOST:PORT", "[IPv6]:PORT", "1", "65535", "'" + value + "'"};
        };
        // For a single option with its value: the option passed in is also the one the message
        // must begin with. Cases with more arguments build their row by hand.
        const auto row = [](const char* name, const QString& option, const QString& value,
                            const QStringList& facts) {
            QTest::newRow(name) << QStringList{option, value} << option << facts;
        };
        row("channel above 255", "--target", "300,0,0", target("300,0,0"));
        row("negative channel", "--target", "-5,0,0", target("-5,0,0"));
        row("fractions", "--target", "1.5,2.5,3.5", target("1.5,2.5,3.5"));
        row("two channels", "--target", "1,2", target("1,2"));
        row("negative tolerance", "--tolerance", "-1", tolerance("-1"));
        row("fractional tolerance", "--tolerance", "2.5", tolerance("2.5"));
        // Two colons do not make this a bare IPv6 address, unlike "::1", which is accepted as a
        // host.
        row("two ports", "--controller", "127.0.0.1:3900:3900", controller("127.0.0.1:3900:3900"));
        row("an empty port", "--controller", "127.0.0.1:", controller("127.0.0.1:"));
        row("an empty host", "--controller", ":3900", controller(":3900"));
        row("brackets around no IPv6 address", "--controller", "[robot]:3900",
            controller("[robot]:3900"));
        row("an empty port after brackets", "--controller", "[::1]:", controller("[::1]:"));
        row("a port of 0", "--controller", "robot:0", controller("robot:0"));
        // Both options are given, and the message has to start with --no-controller while also
        // naming the other.
        QTest::newRow("no controller, and one named")
            << QStringList{"--no-controller", "--controller", "robot"} << "--no-controller"
            << QStringList{"--controller", "exclude"};
        row("settings that cannot be read", "--settings", "/nonexistent/run.json",
            {"cannot read", "/nonexistent/run.json"});
        const auto serve = [](const QString& value) {
            return QStringList{"ADDR:PORT", "1", "65535", "'" + value + "'"};
        };
        // A host name is refused here although --controller takes one: the view is served at a
        // numeric address.
        row("a name to serve at", "--serve", "robot.local:8000", serve("robot.local:8000"));
        row("a port of 0 to serve at", "--serve", "0", serve("0"));
        row("IPv6 to serve at without brackets", "--serve", "::1:8000", serve("::1:8000"));
        QTest::newRow("a token too short")
            << QStringList{"--serve", "8000", "--serve-token", "short"} << "--serve-token"
            << QStringList{"16", "256"};
        // This token has 16 characters, the lower bound named in the row above, so its length is
        // no ground for refusal; the missing --serve is.
        QTest::newRow("a token without a view") << QStringList{"--serve-token", "0123456789abcdef"}
                                                << "--serve-token" << QStringList{"--serve"};
    }

    void bad_options_are_refused_naming_the_range()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, option);
        QFETCH(QStringList, facts);
        const ParsedTrackOptions parsed =
            ParseTrackOptions(QStringList{"zentrik-track"} + arguments);
        QCOMPARE(parsed.outcome, ParsedTrackOptions::Outcome::Error);
        // As the program prints it: after its name, the option first.
        const QString line = "zentrik-track: " + QString::fromStdString(parsed.text);
        // Lacking gives an empty string when none of the facts is missing; otherwise the
        // comparison prints what it returned.
        QCOMPARE(Lacking(line, "zentrik-track", facts), QString());
        // Containing the facts is not enough: the option at fault must directly follow the
        // program's name.
        QVERIFY2(line.startsWith("zentrik-track: " + option), qPrintable(line));
    }

    void good_options_are_taken_as_meant_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("tolerance");
        QTest::newRow("the defaults") << QStringList{} << "localhost" << 3900 << "0,0,0"
                                      << "15";
        QTest::newRow("edges of the ranges")
            << QStringList{"--target", "255,0, 255", "--tolerance", "0"} << "localhost" << 3900
            << "255,0,255"
            << "0";
        // The values are kept without sign or blanks: "+7, 8 ,9" becomes 7, 8 and 9, and "+255"
        // becomes 255.
        QTest::newRow("a sign and blanks")
            << QStringList{"--target", "+7, 8 ,9", "--tolerance", "+255"} << "localhost" << 3900
            << "7,8,9"
            << "255";
        QTest::newRow("host and port")
            << QStringList{"--controller", "robot.local:4000"} << "robot.local" << 4000 << "0,0,0"
            << "15";
        QTest::newRow("a bare IPv6 address")
            << QStringList{"--controller", "::1"} << "::1" << 3900 << "0,0,0"
            << "15";
        // The whole text is a valid IPv6 address, so its last group is not split off as a port and
        // the default 3900 applies. Giving a port with IPv6 takes brackets, as in the next row,
        // and these are not kept in the host.
        QTest::newRow("an IPv6 address that looks like one with a port")
            << QStringList{"--controller", "fe80::1:3900"} << "fe80::1:3900" << 3900 << "0,0,0"
            << "15";
        QTest::newRow("IPv6 in brackets with a port")
            << QStringList{"--controller", "[::1]:4000"} << "::1" << 4000 << "0,0,0"
            << "15";
        QTest::newRow("IPv6 in brackets alone")
            << QStringList{"--controller", "[::1]"} << "::1" << 3900 << "0,0,0"
            << "15";
    }

    void good_options_are_taken_as_meant()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, target);
        QFETCH(QString, tolerance);
        const ParsedTrackOptions parsed =
            ParseTrackOptions(QStringList{"zentrik-track"} + arguments);
        QCOMPARE(parsed.outcome, ParsedTrackOptions::Outcome::Run);
        const TrackOptions& options = parsed.options;
        QCOMPARE(QString::fromStdString(options.host), host);
        QCOMPARE(options.port, port);
        // The target is held as three strings, so joining them with commas shows their stored
        // form, including any blank or sign that had been left in.
        QCOMPARE(QString::fromStdString(options.target[0] + "," + options.target[1] + "," +
                                        options.target[2]),
                 target);
        QCOMPARE(QString::fromStdString(options.tolerance), tolerance);
    }

    void the_cycles_without_a_controller_run_back_to_back_unless_paced_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("intervalMs");
        QTest::newRow("a controller's robot") << QStringList{} << 800;
        QTest::newRow("no controller") << QStringList{"--no-controller"} << 0;
        // 800 is also the default with a controller. Asking for it must still override the 0 of
        // --no-controller, so the parser has to know that the option was given and cannot just
        // compare its value with the default.
        QTest::newRow("no controller, paced")
            << QStringList{"--no-controller", "--interval", "800"} << 800;
        QTest::newRow("a controller's robot, paced") << QStringList{"--interval", "50"} << 50;
    }

    void the_cycles_without_a_controller_run_back_to_back_unless_paced()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, intervalMs);
        const ParsedTrackOptions parsed =
            ParseTrackOptions(QStringList{"zentrik-track"} + arguments);
        QCOMPARE(parsed.outcome, ParsedTrackOptions::Outcome::Run);
        QCOMPARE(parsed.options.intervalMs, intervalMs);
    }

    void endpoints_show_ipv6_in_brackets()
    {
        // Without brackets the port would read as one more group of the address. Names and IPv4
        // addresses contain no colon and stay bare.
        QCOMPARE(QString::fromStdString(EndpointText("::1", 3900)), QString("[::1]:3900"));
        QCOMPARE(QString::fromStdString(EndpointText("10.0.0.7", 3900)), QString("10.0.0.7:3900"));
        QCOMPARE(QString::fromStdString(EndpointText("robot", 1)), QString("robot:1"));
    }
};

// Runs on a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TrackReportTest)
#include "tst_track_report.moc"
