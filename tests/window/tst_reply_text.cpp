// How the controller's bytes appear in the reply log: as one plain line,
// with nothing interpreted, and of a flood in one piece its newest bytes,
// as many as zentrik-track keeps, with a count of what was left out.

#include <QtTest>

#include "recording/ReplyBuffer.h"
#include "window/ReplyText.h"

using namespace zentrik;

// Feeds byte strings to two plain functions, ReplyText and ReplyLogLine, and compares the text
// they return with tables of expected results; no window or socket takes part. Qt Test runs a slot
// once for each row added by its namesake ending in _data, and QFETCH looks a column up by name,
// so names and types must agree in both. The first pair covers decoding and escaping, the second
// the cut at the size limit and the dropped count.
class ReplyTextTest : public QObject {
    Q_OBJECT

private slots:
    void replies_show_as_plain_single_lines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QByteArray("OK") << "OK";
        QTest::newRow("line end") << QByteArray("OK TL\r\n") << "OK TL\\r\\n";
        QTest::newRow("tab") << QByteArray("a\tb") << "a\\tb";
        QTest::newRow("markup stays text") << QByteArray("<b>bold</b>&amp;") << "<b>bold</b>&amp;";
        QTest::newRow("other control bytes")
            << QByteArray("\x01\x1b[31m\x7f", 7) << "\\x01\\x1b[31m\\x7f";
        // The explicit length 3 is needed: without it QByteArray would stop at the NUL and hold
        // only "a".
        QTest::newRow("a NUL byte") << QByteArray("a\0b", 3) << "a\\x00b";
        // Doubling the backslash keeps these typed characters distinct from a real line end, which
        // shows as a single backslash and n.
        QTest::newRow("backslash is escaped too") << QByteArray("C:\\n") << "C:\\\\n";
        QTest::newRow("UTF-8") << QByteArray("gr\xc3\xbc\xc3\x9f") << QString::fromUtf8("grüß");
        QTest::newRow("not UTF-8: Latin-1")
            << QByteArray("\xff\xfe") << QString::fromLatin1("\xff\xfe");
        QTest::newRow("a leading byte-order mark is kept")
            << QByteArray("\xef\xbb\xbfOK") << "\\ufeffOK";
        // The literal is split because a hex escape takes every hex digit after it: an unsplit b
        // would join the a8.
        QTest::newRow("line separator") << QByteArray(
                                               "a\xe2\x80\xa8"
                                               "b")
                                        << "a\\u2028b";
        QTest::newRow("direction override") << QByteArray(
                                                   "\xe2\x80\xae"
                                                   "abc")
                                            << "\\u202eabc";
        // The ff makes the bytes invalid as UTF-8, so 85 is read as Latin-1 too and becomes the
        // control character U+0085, which is escaped.
        QTest::newRow("C1 control through Latin-1")
            << QByteArray("\xff\x85") << QString::fromLatin1("\xff") + "\\x85";
        QTest::newRow("outside the BMP")
            << QByteArray("\xf0\x9f\x98\x80!") << QString::fromUtf8("\xf0\x9f\x98\x80!");
        // These four bytes encode U+E0001, a surrogate pair in a QString, yet one escape of eight
        // digits is expected, not two of four.
        QTest::newRow("a format character outside the BMP")
            << QByteArray("a\xf3\xa0\x80\x81") << "a\\U000e0001";
        QTest::newRow("empty") << QByteArray() << "";
    }
    void replies_show_as_plain_single_lines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QCOMPARE(ReplyText(bytes.toStdString()), shown);
    }

    // `dropped`: older bytes the socket already left out, unread.
    void a_line_keeps_the_newest_bytes_and_says_how_many_it_dropped_data()
    {
        // Taken from ReplyBuffer, so the rows follow a change of the limit.
        constexpr qsizetype kLimit = qsizetype(recording::ReplyBuffer::kDefaultLimit);
        const QByteArray full(kLimit, 'x');
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<quint64>("dropped");
        QTest::addColumn<QString>("line");
        QTest::newRow("a reply") << QByteArray("OK\r\n") << quint64(0) << "arriv OK\\r\\n";
        QTest::newRow("exactly the limit") << full << quint64(0) << "arriv " + QString(full);
        QTest::newRow("a byte over")
            << "a" + full << quint64(0) << "arriv [1 bytes dropped] " + QString(full);
        QTest::newRow("megabytes over, the newest kept")
            << QByteArray(3 * kLimit, 'a') + full << quint64(0)
            << QString("arriv [%1 bytes dropped] ").arg(3 * kLimit) + QString(full);
        // One byte over the limit: the cut falls between c3 and a9, and the orphaned a9 goes as
        // well, hence 2 dropped and kLimit - 1 characters shown.
        QTest::newRow("no cut inside a character")
            << "\xc3\xa9" + full.left(kLimit - 1) << quint64(0)
            << "arriv [2 bytes dropped] " + QString(full.left(kLimit - 1));
        // The six bytes of the word and kLimit - 6 more fill the limit exactly, so only ff is
        // dropped; were it still to count, the umlaut would come out as Latin-1.
        QTest::newRow("the kept part alone decides UTF-8")
            << "\xff" + QByteArray("gr\xc3\xbc\xc3\x9f") + full.left(kLimit - 6) << quint64(0)
            << "arriv [1 bytes dropped] " + QString::fromUtf8("grüß") +
                   QString(full.left(kLimit - 6));
        QTest::newRow("left out by the socket")
            << QByteArray("OK") << quint64(5) << "arriv [5 bytes dropped] OK";
        // The 7 bytes already lost and the orphaned a9 add up to 8, though the data is far below
        // the limit.
        QTest::newRow("left out by the socket inside a character")
            << QByteArray("\xa9OK") << quint64(7) << "arriv [8 bytes dropped] OK";
    }
    void a_line_keeps_the_newest_bytes_and_says_how_many_it_dropped()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(quint64, dropped);
        QFETCH(QString, line);
        const QString logged = ReplyLogLine(bytes.toStdString(), dropped);
        // Not QCOMPARE: a megabyte each side would flood the failure's output.
        QVERIFY2(logged == line,
                 qPrintable(QString("logged %1 characters starting \"%2\"; expected %3 "
                                    "starting \"%4\"")
                                .arg(logged.size())
                                .arg(logged.left(40))
                                .arg(line.size())
                                .arg(line.left(40))));
    }
};

QTEST_APPLESS_MAIN(ReplyTextTest)
#include "tst_reply_text.moc"
