// How the controller's bytes appear in the reply log: as one plain line,
// with nothing dropped and nothing interpreted.

#include <QtTest>

#include "window/ReplyText.h"

using namespace zentrik;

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
        // The length 3 is needed: without it QByteArray would stop at the NUL and the row would
        // test just "a".
        QTest::newRow("a NUL byte") << QByteArray("a\0b", 3) << "a\\x00b";
        QTest::newRow("backslash is escaped too") << QByteArray("C:\\n") << "C:\\\\n";
        QTest::newRow("UTF-8") << QByteArray("gr\xc3\xbc\xc3\x9f") << QString::fromUtf8("grüß");
        // 0xff can't occur in UTF-8, so the bytes are read as Latin-1, one character for each
        // byte.
        QTest::newRow("not UTF-8: Latin-1")
            << QByteArray("\xff\xfe") << QString::fromLatin1("\xff\xfe");
        QTest::newRow("a leading byte-order mark is kept")
            << QByteArray("\xef\xbb\xbfOK") << "\\ufeffOK";
        // The literal is split because b is a hex digit and would otherwise be read as part of
        // \xa8; the a of the next row is split off for the same reason.
        QTest::newRow("line separator") << QByteArray(
                                               "a\xe2\x80\xa8"
                                               "b")
                                        << "a\\u2028b";
        QTest::newRow("direction override") << QByteArray(
                                                   "\xe2\x80\xae"
                                                   "abc")
                                            << "\\u202eabc";
        QTest::newRow("C1 control through Latin-1")
            << QByteArray("\xff\x85") << QString::fromLatin1("\xff") + "\\x85";
        QTest::newRow("empty") << QByteArray() << "";
    }
    void replies_show_as_plain_single_lines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QCOMPARE(ReplyText(bytes.toStdString()), shown);
    }
};

QTEST_APPLESS_MAIN(ReplyTextTest)
#include "tst_reply_text.moc"
