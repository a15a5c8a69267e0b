// The reply log as the operator sees it. The log draws each line once for
// each look it takes and copies that picture at later repaints; whatever
// happens to the log (the newest line selected, focus coming and going, a
// hovered line, a long line, lines scrolled back to and picked, or across,
// a flood of lines), it must look exactly as Qt's own drawing of the same
// lines.

#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QtTest>

#include "tests/window/WindowFixture.h"
#include "window/ReplyLogDelegate.h"

using namespace zentrik;
using namespace zentrik::testing;

namespace {

// Qt's drawing of a line, with the log's cut of long lines: how the log
// must look.
class QtDrawnLine final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (option->text.size() > ReplyLogDelegate::kShownCharacters) {
            option->text.truncate(ReplyLogDelegate::kShownCharacters);
            option->text += QChar(0x2026);
        }
    }
};

// Empty when the log's picture is the same drawn by its own delegate and by
// Qt's; else where they differ, with both pictures saved for a look.
QString LookDiffers(QListWidget& list, const QString& when)
{
    const QImage ours = list.grab().toImage();
    QAbstractItemDelegate* own = list.itemDelegate();
    QtDrawnLine qts;
    list.setItemDelegate(&qts);
    const QImage reference = list.grab().toImage();
    list.setItemDelegate(own);
    if (ours == reference) {
        return {};
    }
    const QString stem = QDir::temp().filePath("tst_reply_log-" + QString(when).replace(' ', '_'));
    ours.save(stem + "-ours.png");
    reference.save(stem + "-qt.png");
    return QString("the log looks different from Qt's drawing %1; see %2-ours.png and -qt.png")
        .arg(when, stem);
}

}  // namespace

class ReplyLogTest : public QObject {
    Q_OBJECT

    // One arrival, one line: the next is sent only once the last is logged.
    static void Arrive(WindowFixture& f, const QByteArray& data)
    {
        const int before = f.window->List1->count();
        QVERIFY(f.controller.send(data));
        QTRY_VERIFY(f.window->List1->count() > before);
    }

    static void ArriveLines(WindowFixture& f, int lines)
    {
        for (int i = 0; i < lines; ++i) {
            Arrive(f, "OK " + QByteArray::number(f.window->List1->count()));
        }
    }

    static QPoint LineCentre(QListWidget& list, int row)
    {
        return list.visualItemRect(list.item(row)).center();
    }

private slots:
    void a_line_measures_as_qt_measures_it()
    {
        QListWidget list;
        list.addItem("OK 1");
        ReplyLogDelegate ours;
        QtDrawnLine qts;
        const QModelIndex first = list.model()->index(0, 0);
        const auto measuredAlike = [&](const char* when) {
            QStyleOptionViewItem option;
            option.initFrom(list.viewport());
            option.font = list.font();
            option.widget = &list;
            const QSize mine = ours.sizeHint(option, first),
                        reference = qts.sizeHint(option, first);
            if (mine != reference) {
                QTest::qFail(qPrintable(QString("%1: %2 x %3, Qt says %4 x %5")
                                            .arg(when)
                                            .arg(mine.width())
                                            .arg(mine.height())
                                            .arg(reference.width())
                                            .arg(reference.height())),
                             __FILE__, __LINE__);
                return false;
            }
            return true;
        };
        QVERIFY(measuredAlike("a short line"));
        QVERIFY(measuredAlike("the same line again"));
        QFont larger = list.font();
        larger.setPointSizeF(larger.pointSizeF() * 2);
        list.setFont(larger);
        QVERIFY(measuredAlike("in a larger font"));
        list.item(0)->setText("OK 1 and a good deal more");
        QVERIFY(measuredAlike("with longer text"));
        list.item(0)->setText(QString(5000, 'x'));
        QVERIFY(measuredAlike("cut short"));
        list.item(0)->setSizeHint({40, 50});
        QVERIFY(measuredAlike("with a size of its own"));
    }

    // Each step changes the log, then its look is compared with Qt's.
    void the_log_looks_as_qt_draws_it_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("the newest selected") << QStringList{"lines", "line"};
        QTest::newRow("focus comes and goes")
            << QStringList{"lines", "focus", "line", "unfocus", "line"};
        QTest::newRow("a hovered line") << QStringList{"lines", "hover", "line", "unhover"};
        QTest::newRow("a long line") << QStringList{"lines", "long line", "line", "line"};
        QTest::newRow("long lines scrolled across")
            << QStringList{"lines", "long line", "scroll across", "long line", "scroll across"};
        QTest::newRow("scrolled back, a line picked")
            << QStringList{"lines", "scroll back", "pick", "line"};
        QTest::newRow("the background changes")
            << QStringList{"lines", "purple", "line", "green", "line"};
        QTest::newRow("the window disabled") << QStringList{"lines", "disable", "line", "enable"};
    }
    void the_log_looks_as_qt_draws_it()
    {
        QFETCH(QStringList, steps);
        WindowFixture f;
        QListWidget& list = *f.window->List1;
        for (const QString& step : steps) {
            if (step == "lines") {
                ArriveLines(f, 30);
            } else if (step == "line") {
                ArriveLines(f, 1);
            } else if (step == "long line") {
                Arrive(f, QByteArray(5000, 'x'));
            } else if (step == "focus") {
                list.setFocus();
                QTRY_VERIFY(list.hasFocus());
            } else if (step == "unfocus") {
                f.window->txtDirection->setFocus();
                QTRY_VERIFY(!list.hasFocus());
            } else if (step == "hover") {
                QTest::mouseMove(list.viewport(), LineCentre(list, list.count() - 3));
            } else if (step == "unhover") {
                QTest::mouseMove(f.window.get(), QPoint(5, 5));
            } else if (step == "scroll across") {
                QScrollBar& across = *list.horizontalScrollBar();
                QVERIFY(across.maximum() > 0);
                across.setValue(across.value() + across.maximum() / 3);
            } else if (step == "scroll back") {
                list.scrollToTop();
            } else if (step == "pick") {
                QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, LineCentre(list, 2));
                QCOMPARE(list.currentRow(), 2);
            } else if (step == "purple") {
                f.window->setBackColor(kPurple);
            } else if (step == "green") {
                f.window->setBackColor(kLightGreen);
            } else if (step == "disable") {
                list.setEnabled(false);
            } else if (step == "enable") {
                list.setEnabled(true);
            }
            QCOMPARE(LookDiffers(list, QTest::currentDataTag() + (" after " + step)), QString());
        }
        // A new line takes the selection back to the newest, in view.
        ArriveLines(f, 1);
        QCOMPARE(list.currentRow(), list.count() - 1);
        QVERIFY(list.viewport()->rect().contains(LineCentre(list, list.count() - 1)));
    }

    // More lines than the log keeps pictures of, of many lengths.
    void a_flood_of_lines_still_shows_the_newest()
    {
        WindowFixture f;
        QListWidget& list = *f.window->List1;
        for (int i = 0; i < 600; ++i) {
            Arrive(f, QByteArray::number(i) + QByteArray(i % 40, '.'));
        }
        QCOMPARE(list.count(), 600);
        QCOMPARE(list.currentItem()->text(), "arriv 599" + QString(599 % 40, '.'));
        QVERIFY(list.viewport()->rect().contains(LineCentre(list, 599)));
        QCOMPARE(LookDiffers(list, "after a flood"), QString());
    }
};

QTEST_MAIN(ReplyLogTest)
#include "tst_reply_log.moc"
