// The find box's rules: which elements a typed text keeps, and the count beside the box.
#include "mainwindow/elementfilter.h"

#include <QtTest>

using fleet::Health;
using mainwindow::ElementFilter;
using mainwindow::FilterFields;

// Lets FilterFields be used as a QTest data column.
Q_DECLARE_METATYPE(FilterFields)

namespace {

// Health is AudioLost, so the words "lost" and "audio lost" match this element.
const FilterFields kHilltop{QStringLiteral("TX-HILLTOP"), QStringLiteral("2E:8B:F2:00:00:15"),
                            QStringLiteral("127.0.0.21"), Health::AudioLost};
// No health yet, so no state word can match it.
const FilterFields kUnjudged{QStringLiteral("STUDIO-A"), QStringLiteral("2E:8B:F2:00:00:0B"),
                             QStringLiteral("127.0.0.11"), std::nullopt};

} // namespace

class TestElementFilter : public QObject
{
    Q_OBJECT
private slots:
    void matches_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<FilterFields>("element");
        QTest::addColumn<bool>("kept");
        // Empty or blank text keeps every element.
        QTest::newRow("nothing typed") << "" << kHilltop << true;
        QTest::newRow("blanks only") << "  \t " << kHilltop << true;
        QTest::newRow("part of the name, other case") << "hill" << kHilltop << true;
        QTest::newRow("name that is not there") << "valley" << kHilltop << false;
        QTest::newRow("MAC with colons") << "2E:8B:F2:00:00:15" << kHilltop << true;
        // MAC matching ignores separators and case and compares hex digits only, so dashes, dotted
        // groups and plain digits all find the same MAC.
        QTest::newRow("MAC without separators, lower case") << "2e8bf2000015" << kHilltop << true;
        QTest::newRow("MAC with dashes") << "2E-8B-F2-00-00-15" << kHilltop << true;
        QTest::newRow("MAC in dotted groups") << "2e8b.f200.0015" << kHilltop << true;
        QTest::newRow("end of the MAC, colon form") << "00:15" << kHilltop << true;
        // A trailing run of digits such as 0015 is enough to match.
        QTest::newRow("end of the MAC, no colon") << "0015" << kHilltop << true;
        QTest::newRow("another MAC") << "00:16" << kHilltop << false;
        // "00:15" with separators in the wrong places still names the same digits.
        QTest::newRow("MAC split oddly") << "0:001:5" << kHilltop << true;
        QTest::newRow("whole address") << "127.0.0.21" << kHilltop << true;
        QTest::newRow("start of the address") << "127.0.0.2" << kHilltop << true;
        QTest::newRow("another address") << "127.0.0.22" << kHilltop << false;
        QTest::newRow("state") << "lost" << kHilltop << true;
        QTest::newRow("state of two words") << "audio lost" << kHilltop << true;
        QTest::newRow("other state") << "down" << kHilltop << false;
        // Every typed word must match something, but each word may match a different field, as the
        // next row shows.
        QTest::newRow("every word must match") << "hilltop down" << kHilltop << false;
        QTest::newRow("words on different facts") << "hilltop 127.0.0.21 audio" << kHilltop << true;
        QTest::newRow("no state before the first judgement") << "unknown" << kUnjudged << false;
        // A word containing letters that are not hex is never treated as a MAC, yet it can still
        // match the name.
        QTest::newRow("a word that is no hex is no MAC") << "studio-a" << kUnjudged << true;
        QTest::newRow("not hex, not in the name") << "0g" << kUnjudged << false;
    }
    void matches()
    {
        QFETCH(QString, text);
        QFETCH(FilterFields, element);
        QFETCH(bool, kept);
        QCOMPARE(ElementFilter(text).matches(element), kept);
    }

    void countText_data()
    {
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("text");
        // Counts get thousands separators; when every element is shown, only one number appears.
        QTest::newRow("some of many") << 35 << 1000 << "35 of 1,000";
        QTest::newRow("none") << 0 << 10000 << "0 of 10,000";
        QTest::newRow("all") << 1000 << 1000 << "1,000";
        QTest::newRow("empty list") << 0 << 0 << "0";
    }
    void countText()
    {
        QFETCH(int, shown);
        QFETCH(int, total);
        QFETCH(QString, text);
        QCOMPARE(mainwindow::filterCountText(shown, total), text);
    }
};

QTEST_MAIN(TestElementFilter)
#include "tst_elementfilter.moc"
