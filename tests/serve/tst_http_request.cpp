// The web view's request reader: what it takes, in pieces of any size, and
// each way a request is refused, with the status a client is answered.

#include <QtTest>
#include <string>

#include "serve/HttpRequest.h"

using zentrik::serve::HttpRequestReader;

namespace {

using State = HttpRequestReader::State;

// Fed `pieceSize` bytes at a time (0: all at once).
State Feed(HttpRequestReader& reader, const std::string& bytes, std::size_t pieceSize = 0)
{
    // Also keeps the loop below from a step of 0, which would never move on.
    if (pieceSize == 0) {
        return reader.feed(bytes);
    }
    State state = State::Incomplete;
    // Stops at the first state other than Incomplete, so bytes after the end or the refusal are
    // not fed. substr shortens the last piece by itself, and `at` stays below the size, so it
    // cannot throw.
    for (std::size_t at = 0; at < bytes.size() && state == State::Incomplete; at += pieceSize) {
        state = reader.feed(std::string_view(bytes).substr(at, pieceSize));
    }
    return state;
}

// The body is exactly the 16 bytes announced, so the request is complete at its last character and
// one byte less leaves it waiting.
const std::string kPost =
    "POST /settings HTTP/1.1\r\nHost: 127.0.0.1:8000\r\n"
    "Content-Type: application/json\r\nContent-Length: 16\r\n\r\n"
    "{\"tolerance\":20}";

}  // namespace

// Lets a std::string travel in a QVariant, as the test table's columns and QFETCH need. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(std::string)

class HttpRequestTest : public QObject {
    Q_OBJECT

private slots:
    void a_request_in_any_pieces_reads_alike_data()
    {
        QTest::addColumn<int>("pieceSize");
        QTest::newRow("at once") << 0;
        // Parts every line end between its CR and LF.
        QTest::newRow("byte by byte") << 1;
        QTest::newRow("in sevens") << 7;
    }

    void a_request_in_any_pieces_reads_alike()
    {
        QFETCH(int, pieceSize);
        HttpRequestReader reader;
        // The request is 117 bytes. At once, the reader gets all the trailing bytes with it; in
        // sevens the 17th piece ends at 119 and brings two; byte by byte none. The body must come
        // out the same each time.
        QCOMPARE(Feed(reader, kPost + "trailing bytes", std::size_t(pieceSize)), State::Complete);
        QCOMPARE(reader.request().method, "POST");
        QCOMPARE(reader.request().path, "/settings");
        // Asked for in lower case though sent as "Content-Type": names match whatever their case.
        QCOMPARE(reader.request().header("content-type").value_or(""), "application/json");
        QCOMPARE(reader.request().header("host").value_or(""), "127.0.0.1:8000");
        QCOMPARE(reader.request().body, "{\"tolerance\":20}");
    }

    void a_target_splits_into_path_and_query_and_a_bare_lf_ends_lines()
    {
        HttpRequestReader reader;
        // Without a Content-Length the request ends at the blank line, with an empty body. The
        // blanks around the header's value are dropped, and the question mark belongs to neither
        // path nor query.
        QCOMPARE(reader.feed("GET /frames.mjpg?fps=2&scale=3 HTTP/1.0\nHost:  x  \n\n"),
                 State::Complete);
        QCOMPARE(reader.request().path, "/frames.mjpg");
        QCOMPARE(reader.request().query, "fps=2&scale=3");
        QCOMPARE(reader.request().header("host").value_or(""), "x");
        QVERIFY(reader.request().body.empty());
    }

    void a_request_short_of_its_end_waits_for_more()
    {
        HttpRequestReader reader;
        QCOMPARE(reader.feed("GET / HTTP/1.1\r\nHost: a\r\n"), State::Incomplete);
        HttpRequestReader body;
        QCOMPARE(body.feed(kPost.substr(0, kPost.size() - 1)), State::Incomplete);
    }

    void a_bad_request_is_refused_with_its_status_data()
    {
        QTest::addColumn<std::string>("bytes");
        QTest::addColumn<int>("status");
        const std::string host = "Host: a\r\n";
        QTest::newRow("request line past 8 KiB")
            << "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n"
            << 414;
        // The length alone must refuse this: a reader that waited for the line end before
        // measuring would stay Incomplete.
        QTest::newRow("request line past 8 KiB, no line end yet")
            << "GET /" + std::string(9000, 'a') << 414;
        QTest::newRow("headers past 8 KiB")
            << "GET / HTTP/1.1\r\n" + host + "X-Big: " + std::string(8200, 'b') + "\r\n\r\n"
            << 431;
        std::string many = "GET / HTTP/1.1\r\n";
        // These headers come to under 300 bytes in all, so it is their number that is refused, not
        // their size.
        for (int i = 0; i < 33; ++i) {
            many += "X-" + std::to_string(i) + ": 1\r\n";
        }
        QTest::newRow("33 headers") << many + "\r\n" << 431;
        // One byte over 4096. No body follows, so the refusal has to come from the announced
        // length.
        QTest::newRow("body past 4 KiB, refused before it comes")
            << "POST /settings HTTP/1.1\r\n" + host + "Content-Length: 4097\r\n\r\n"
            << 413;
        QTest::newRow("content length not a number")
            << "POST /settings HTTP/1.1\r\n" + host + "Content-Length: -1\r\n\r\n"
            << 400;
        // Two body bytes are there, enough for either length, so only the disagreement can cause
        // the refusal.
        QTest::newRow("two content lengths that disagree")
            << "POST /settings HTTP/1.1\r\n" + host +
                   "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab"
            << 400;
        QTest::newRow("chunked body")
            << "POST /settings HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n"
            << 501;
        // The literals here are wrapped because a bare one would not have the column's type,
        // std::string. In other rows, joining with a std::string does this already.
        QTest::newRow("no version") << std::string("GET /\r\n\r\n") << 400;
        QTest::newRow("HTTP/2") << std::string("GET / HTTP/2.0\r\n\r\n") << 505;
        QTest::newRow("absolute target") << std::string("GET http://a/ HTTP/1.1\r\n\r\n") << 400;
        QTest::newRow("blank before the colon")
            << std::string("GET / HTTP/1.1\r\nHost : a\r\n\r\n") << 400;
        QTest::newRow("folded header") << "GET / HTTP/1.1\r\n" + host + " folded\r\n\r\n" << 400;
        QTest::newRow("control character in a value")
            << std::string("GET / HTTP/1.1\r\nHost: a\x01\r\n\r\n") << 400;
        QTest::newRow("empty first line") << std::string("\r\n\r\n") << 400;
    }

    void a_bad_request_is_refused_with_its_status()
    {
        QFETCH(std::string, bytes);
        QFETCH(int, status);
        HttpRequestReader reader;
        // In pieces of 512 the long rows pass their bound in the middle of a feed sequence, and
        // Feed stops there.
        QCOMPARE(Feed(reader, bytes, 512), State::Refused);
        QCOMPARE(reader.refusal().status, status);
        QVERIFY(!reader.refusal().text.empty());
        // The text has to be a single line, and not an empty one.
        QVERIFY(reader.refusal().text.find('\n') == std::string::npos);
        // Once refused it takes nothing more.
        QCOMPARE(reader.feed("GET / HTTP/1.1\r\n\r\n"), State::Refused);
    }

    void a_flood_of_bytes_keeps_no_more_than_the_bounds()
    {
        // 1 MiB of a header that never ends: refused at the bound, not
        // after the whole of it has been kept.
        HttpRequestReader reader;
        QCOMPARE(reader.feed("GET / HTTP/1.1\r\nX: "), State::Incomplete);
        const std::string flood(64 * 1024, 'x');
        State state = State::Incomplete;
        int pieces = 0;
        // The cap of 16 pieces, 1 MiB in all, ends the loop even if the reader never refuses.
        while (state == State::Incomplete && pieces < 16) {
            state = reader.feed(flood);
            ++pieces;
        }
        QCOMPARE(state, State::Refused);
        QCOMPARE(reader.refusal().status, 431);
        // One piece of 64 KiB is already past the 8 KiB for headers, so the first must be refused.
        QCOMPARE(pieces, 1);
    }
};

// Runs the tests without an application object, as the reader is fed directly and no event loop is
// used.
QTEST_APPLESS_MAIN(HttpRequestTest)
#include "tst_http_request.moc"
