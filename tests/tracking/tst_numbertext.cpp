// How the target fields' texts become numbers, and how numbers and times
// are written back.

#include <QtTest>

#include "tracking/NumberText.h"

using namespace zentrik;

// Checks the conversions as plain functions on text and numbers, without a window. The tables are
// the rules a field's text must meet, so a change in what is accepted belongs there first.
class NumberTextTest : public QObject {
    Q_OBJECT

private slots:
    // In the rows marked false the value 0 is a filler that is not compared.
    void field_texts_read_as_32_bit_whole_numbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("value");
        QTest::newRow("plain") << "128" << true << 128;
        QTest::newRow("blanks around") << "  42 " << true << 42;
        QTest::newRow("plus sign") << "+7" << true << 7;
        QTest::newRow("minus sign") << "-7" << true << -7;
        QTest::newRow("leading zeros") << "007" << true << 7;
        // An exact half goes to the even neighbour, so 2.5 falls to 2 while 3.5 rises to 4. The
        // least bit above or below the half decides by itself, as the rows with 2.5000001 and
        // 2.4999999 show.
        QTest::newRow("half rounds to even, down") << "2.5" << true << 2;
        QTest::newRow("half rounds to even, up") << "3.5" << true << 4;
        QTest::newRow("negative half") << "-2.5" << true << -2;
        QTest::newRow("just above half") << "2.5000001" << true << 3;
        QTest::newRow("just below half") << "2.4999999" << true << 2;
        QTest::newRow("fraction only") << ".5" << true << 0;
        QTest::newRow("trailing point") << "5." << true << 5;
        QTest::newRow("largest") << "2147483647" << true << 2147483647;
        // The digits alone do not fit an int, so the literal is a long long, negated first and
        // narrowed afterwards.
        QTest::newRow("smallest") << "-2147483648" << true << int(-2147483648LL);
        // The range is judged after rounding: .4 falls back to the largest value and is accepted,
        // .5 rises to 2147483648 and is refused.
        QTest::newRow("rounds down into range") << "2147483647.4" << true << 2147483647;
        QTest::newRow("rounds out of range") << "2147483647.5" << false << 0;
        QTest::newRow("one past the largest") << "2147483648" << false << 0;
        QTest::newRow("one past the smallest") << "-2147483649" << false << 0;
        // Far more digits than a built-in integer can hold: the text must be refused, not wrap
        // round to some number in range.
        QTest::newRow("huge") << QString(5000, '9') << false << 0;
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("blank") << "   " << false << 0;
        QTest::newRow("letters") << "abc" << false << 0;
        QTest::newRow("number then letters") << "12abc" << false << 0;
        QTest::newRow("two numbers") << "1 2" << false << 0;
        QTest::newRow("exponent") << "1e3" << false << 0;
        QTest::newRow("hex") << "0x10" << false << 0;
        QTest::newRow("sign only") << "-" << false << 0;
        QTest::newRow("point only") << "." << false << 0;
        QTest::newRow("two signs") << "--1" << false << 0;
        QTest::newRow("comma") << "1,5" << false << 0;
    }
    void field_texts_read_as_32_bit_whole_numbers()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(int, value);
        const auto parsed = ParseWholeNumber(text.toStdString());
        QCOMPARE(parsed.has_value(), valid);
        // A refused text yields an empty optional, which must not be read.
        if (valid) {
            QCOMPARE(*parsed, value);
        }
    }

    // The seconds are rounded to two decimals, which are shown even when zero, and long times are
    // not split into minutes or hours.
    void elapsed_time_shows_hundredths_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("0.347") << 0.347 << "0.35 sec.";
        QTest::newRow("1.5") << 1.5 << "1.50 sec.";
        QTest::newRow("nothing") << 0.0 << "0.00 sec.";
        QTest::newRow("long") << 86412.004 << "86412.00 sec.";
    }
    void elapsed_time_shows_hundredths()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(ElapsedText(seconds)), text);
    }

    // The direction texts rely on this form, as in "Turn Left:-10".
    void decimal_text_has_no_plus_sign_or_padding()
    {
        QCOMPARE(QString::fromStdString(DecimalText(-10)), QString("-10"));
        QCOMPARE(QString::fromStdString(DecimalText(128)), QString("128"));
        QCOMPARE(QString::fromStdString(DecimalText(0)), QString("0"));
    }
};

QTEST_APPLESS_MAIN(NumberTextTest)
#include "tst_numbertext.moc"
