// The web view's rules short of a connection: --serve's address, which Host
// headers name the server, the token, the POST's body, and what a pick on
// the served frame takes.

#include <QtTest>
#include <set>
#include <string>

#include "serve/FramePicture.h"
#include "serve/ServeAddress.h"
#include "serve/SettingsRequest.h"
#include "tests/support/BmpFrame.h"

using namespace zentrik::serve;

// Checks the web view's parsing and matching functions directly, without opening a socket. Qt Test
// runs a slot ending in _data first, then calls the slot of the same name once for each row, which
// fetches its columns by name; the remaining slots run once. Rows that must be refused sit beside
// accepted ones, often differing by a single character or number, so that they pin where a rule
// changes. The slots share no state. This macro lets std::string be a column type, since test data
// is stored through Qt's meta-type system.
Q_DECLARE_METATYPE(std::string)

class ServeRulesTest : public QObject {
    Q_OBJECT

private slots:
    void serve_address_forms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("address");  // empty: refused
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("loopback");
        QTest::newRow("port alone is loopback") << "8000"
                                                << "127.0.0.1" << 8000 << true;
        QTest::newRow("localhost") << "localhost:8000"
                                   << "127.0.0.1" << 8000 << true;
        QTest::newRow("another loopback address") << "127.0.0.2:1"
                                                  << "127.0.0.2" << 1 << true;
        QTest::newRow("wildcard is not loopback") << "0.0.0.0:65535"
                                                  << "0.0.0.0" << 65535 << false;
        QTest::newRow("IPv6 in brackets") << "[::1]:8000"
                                          << "::1" << 8000 << true;
        QTest::newRow("IPv6 wildcard") << "[::]:8000"
                                       << "::" << 8000 << false;
        QTest::newRow("port 0") << "0"
                                << "" << 0 << false;
        // One past the largest 16-bit value: cut to 16 bits it would become 0, so the range has to
        // be checked before narrowing.
        QTest::newRow("port past 65535") << "65536"
                                         << "" << 0 << false;
        QTest::newRow("signed port") << "+80"
                                     << "" << 0 << false;
        QTest::newRow("a name") << "robot.local:80"
                                << "" << 0 << false;
        // Without brackets the last colon is ambiguous, because ::1:8000 also reads as a complete
        // IPv6 address.
        QTest::newRow("IPv6 without brackets") << "::1:8000"
                                               << "" << 0 << false;
        QTest::newRow("no port") << "127.0.0.1:"
                                 << "" << 0 << false;
    }

    void serve_address_forms()
    {
        QFETCH(QString, text);
        QFETCH(QString, address);
        QFETCH(int, port);
        QFETCH(bool, loopback);
        const auto parsed = ParseServeAddress(text);
        // An empty address column stands for a refusal, so the port and loopback values of those
        // rows are never compared.
        QCOMPARE(parsed.has_value(), !address.isEmpty());
        if (parsed) {
            QCOMPARE(parsed->address, QHostAddress(address));
            QCOMPARE(int(parsed->port), port);
            QCOMPARE(parsed->loopback(), loopback);
        }
    }

    void host_header_must_name_this_server_data()
    {
        QTest::addColumn<QString>("served");
        QTest::addColumn<std::string>("host");
        QTest::addColumn<bool>("named");
        // The explicit std::string matters: a bare literal would be stored as a QString and not
        // match the column's type.
        QTest::newRow("its address and port") << "8000" << std::string("127.0.0.1:8000") << true;
        QTest::newRow("localhost on loopback") << "8000" << std::string("localhost:8000") << true;
        QTest::newRow("another port") << "8000" << std::string("127.0.0.1:8001") << false;
        QTest::newRow("no port on 8000") << "8000" << std::string("127.0.0.1") << false;
        // 80 is HTTP's default port, which clients leave out of the Host header, so only there may
        // the port be missing.
        QTest::newRow("no port on 80") << "80" << std::string("127.0.0.1") << true;
        QTest::newRow("rebinding name") << "8000" << std::string("evil.example:8000") << false;
        QTest::newRow("localhost off loopback")
            << "192.168.1.5:8000" << std::string("localhost:8000") << false;
        QTest::newRow("another address")
            << "192.168.1.5:8000" << std::string("192.168.1.6:8000") << false;
        QTest::newRow("wildcard takes an address")
            << "0.0.0.0:8000" << std::string("10.0.0.7:8000") << true;
        QTest::newRow("wildcard refuses a name")
            << "0.0.0.0:8000" << std::string("evil.example:8000") << false;
        QTest::newRow("IPv6 in brackets") << "[::1]:8000" << std::string("[::1]:8000") << true;
        QTest::newRow("empty") << "8000" << std::string() << false;
    }

    void host_header_must_name_this_server()
    {
        QFETCH(QString, served);
        QFETCH(std::string, host);
        QFETCH(bool, named);
        // The parse result is dereferenced unchecked, so the served column must hold a form that
        // ParseServeAddress accepts.
        QCOMPARE(HostNamesServer(*ParseServeAddress(served), host), named);
    }

    void made_tokens_are_128_random_bits_in_base64url()
    {
        std::set<std::string> seen;
        for (int i = 0; i < 50; ++i) {
            const std::string token = MakeServeToken();
            // Base64 carries 6 bits a character: 128 / 6 is 21.3, hence 22 characters without
            // padding.
            QCOMPARE(token.size(), std::size_t(22));
            QVERIFY(IsUsableServeToken(QString::fromStdString(token)));
            seen.insert(token);
        }
        // A set drops duplicates, so 50 entries after 50 rounds means that no token was repeated.
        QCOMPARE(seen.size(), std::size_t(50));
    }

    void token_rules_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("usable");
        QTest::newRow("16 unreserved") << "abcdefgh-_.~1234" << true;
        QTest::newRow("15") << "abcdefgh-_.~123" << false;
        QTest::newRow("257") << QString(257, 'a') << false;
        // This row and the next two are 16 characters long, like the accepted one, so only the
        // character in the middle can cause the refusal.
        QTest::newRow("a blank") << "abcdefgh 1234567" << false;
        QTest::newRow("an ampersand") << "abcdefgh&1234567" << false;
        QTest::newRow("a non-ASCII letter") << QString("abcdefgh\u00e91234567") << false;
    }

    void token_rules()
    {
        QFETCH(QString, token);
        QFETCH(bool, usable);
        QCOMPARE(IsUsableServeToken(token), usable);
    }

    void tokens_compare_whole()
    {
        QVERIFY(SameToken("abcdefghijklmnop", "abcdefghijklmnop"));
        // Differs in the last character only, and the next case is a prefix one character short; a
        // comparison that stopped early would take them for equal.
        QVERIFY(!SameToken("abcdefghijklmnoq", "abcdefghijklmnop"));
        QVERIFY(!SameToken("abcdefghijklmno", "abcdefghijklmnop"));
        QVERIFY(!SameToken("", "abcdefghijklmnop"));
    }

    void settings_body_data()
    {
        QTest::addColumn<std::string>("body");
        QTest::addColumn<QString>("problem");  // a word the text names; empty: taken
        QTest::newRow("target") << std::string(R"({"target":[255,0,10]})") << "";
        // Tolerance 0 is a value, not an absent key, and [159,119] is the last pixel of a 160 by
        // 120 frame; the rows with 160 and 120 below are the first positions outside it.
        QTest::newRow("tolerance and pick")
            << std::string(R"({"tolerance":0,"pick":[159,119]})") << "";
        QTest::newRow("channel past 255") << std::string(R"({"target":[256,0,0]})") << "red";
        QTest::newRow("negative blue") << std::string(R"({"target":[0,0,-1]})") << "blue";
        QTest::newRow("two channels") << std::string(R"({"target":[1,2]})") << "3 numbers";
        QTest::newRow("fraction") << std::string(R"({"tolerance":1.5})") << "tolerance";
        QTest::newRow("text for a number") << std::string(R"({"tolerance":"15"})") << "tolerance";
        QTest::newRow("pick off the frame") << std::string(R"({"pick":[160,0]})") << "x";
        QTest::newRow("pick below the frame") << std::string(R"({"pick":[0,120]})") << "y";
        QTest::newRow("unknown key") << std::string(R"({"exposure":3})") << "exposure";
        // Both keys are valid alone; it is the combination that is refused.
        QTest::newRow("target and pick")
            << std::string(R"({"target":[1,2,3],"pick":[1,1]})") << "either";
        QTest::newRow("empty object") << std::string("{}") << "nothing";
        QTest::newRow("an array") << std::string("[1]") << "object";
        QTest::newRow("not JSON") << std::string("tolerance=3") << "JSON";
    }

    void settings_body()
    {
        QFETCH(std::string, body);
        QFETCH(QString, problem);
        const auto parsed = ParseSettingsChange(body);
        if (problem.isEmpty()) {
            // get_if gives null when the result holds a change instead of a text, so the message
            // must test the pointer before reading it. Accepted rows end here, without their
            // values being compared.
            const std::string* refused = std::get_if<std::string>(&parsed);
            QVERIFY2(!refused, refused ? refused->c_str() : "");
            return;
        }
        QVERIFY(std::holds_alternative<std::string>(parsed));
        const QString text = QString::fromStdString(std::get<std::string>(parsed));
        QVERIFY2(text.contains(problem), qPrintable(text));
        QVERIFY(!text.contains('\n'));
    }

    void a_later_change_takes_over_what_it_names()
    {
        SettingsChange change =
            std::get<SettingsChange>(ParseSettingsChange(R"({"target":[1,2,3],"tolerance":4})"));
        // The second body names only the tolerance: 4 becomes 9, while the target it leaves out
        // must stay 1, 2, 3.
        change.mergeFrom(std::get<SettingsChange>(ParseSettingsChange(R"({"tolerance":9})")));
        // The parentheses keep the preprocessor from splitting the braced list at its commas into
        // extra macro arguments.
        QCOMPARE(change.target, (std::array<int, 3>{1, 2, 3}));
        QCOMPARE(change.tolerance, 9);
    }

    void a_pick_takes_the_pixel_the_window_shows_there()
    {
        // Image row r is drawn at y = r + 1, so the top row of the picture
        // is the background, as in the window.
        ServedFrame frame;
        // Each pixel encodes its own position, x in red and the row in green, so a picked colour
        // tells which pixel was read. Both fit in a byte in a frame of this size.
        frame.bytes = zentrik::testing::MakeFrame([](int x, int row) {
            return zentrik::Rgb{std::uint8_t(x), std::uint8_t(row), 7};
        });
        frame.bytes.push_back(0);  // a FrameBuffer is one byte longer than its picture
        // y = 50 shows image row 49, hence green 49. At y = 119 it is row 118, and at y = 0 no row
        // is drawn, so the black background comes back, without the blue 7 that image pixels
        // carry.
        QCOMPARE(PickedColour(frame, 10, 50), (std::array<int, 3>{10, 49, 7}));
        QCOMPARE(PickedColour(frame, 159, 119), (std::array<int, 3>{159, 118, 7}));
        QCOMPARE(PickedColour(frame, 10, 0), (std::array<int, 3>{0, 0, 0}));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(ServeRulesTest)
#include "tst_serve_rules.moc"
