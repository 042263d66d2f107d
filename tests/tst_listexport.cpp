// The station's "Export list...": the element list with the tree's states, groups and key fields
// written as CSV or JSON by the writer `tramelon-snmp list` uses, replacing the file as a whole.
#include "mainwindowtestbase.h"
#include "inifixture.h"
#include "messageboxrecorder.h"
#include "fleet/fleetmonitor.h"
#include "mainwindow/mainwindow.h"
#include "store/elementrecord.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Builds the health given to the tree for fixture element `number`, setting only its MAC, its
// state and a start time of now, so one element can stay unjudged beside the others.
fleet::ElementHealth judged(int number, fleet::Health state)
{
    fleet::ElementHealth h;
    // The MAC ties this health to a tree row, so it is decoded from the same fixture key the
    // database was written with.
    h.target.mac = store::Decode_MAC(fixtureElementKey(number));
    h.verdict.state = state;
    h.since = QDateTime::currentDateTimeUtc();
    return h;
}

// What a reader of either form gets per element: "mac|name|group|state".
QStringList exportedRows(const QByteArray &data, bool json)
{
    QStringList rows;
    // For JSON the document is read as one array with one object per element, and the four fields
    // are taken by name; a missing field reads as an empty string.
    if (json) {
        for (const QJsonValue &v : QJsonDocument::fromJson(data).array())
            rows << QStringList{v[QStringLiteral("mac")].toString(), v[QStringLiteral("name")].toString(),
                                v[QStringLiteral("group")].toString(), v[QStringLiteral("state")].toString()}
                        .join(QLatin1Char('|'));
        return rows;
    }
    // The names of this fixture hold a comma and quotes but no line break: a row per CRLF, and
    // quoted fields read by hand.
    const QStringList lines = QString::fromUtf8(data).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (const QString &line : lines.mid(1)) {
        QStringList fields;
        QString field;
        bool quoted = false;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar c = line[i];
            // Inside quotes a doubled quote stands for one quote. For the field "MAST, ""OLD"""
            // the first quote opens, each inner pair is taken here two characters at a time, and
            // the last quote closes, leaving MAST, "OLD".
            if (quoted && c == QLatin1Char('"') && i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = !quoted;
            } else if (c == QLatin1Char(',') && !quoted) {
                // A comma ends a field only outside quotes, so the commas in the name and the
                // group stay in their fields.
                fields << field;
                field.clear();
            } else {
                field += c;
            }
        }
        // The last field has no comma after it, so it is added once the line ends.
        fields << field;
        // Fields 1, 2, 8 and 9 are mac, name, group and state in the header that the CSV case
        // checks. value() gives an empty string for a short row instead of failing.
        rows << QStringList{fields.value(1), fields.value(2), fields.value(8), fields.value(9)}.join(QLatin1Char('|'));
    }
    return rows;
}

} // namespace

class TestListExport : public MainWindowTestBase
{
    Q_OBJECT
private slots:
    void init() { setUpWindowTest(); }
    void cleanup() { tearDownWindowTest(); }

    // The file's suffix chooses the format. ".json" in either case gives JSON, and anything else,
    // including no suffix, gives CSV.
    void writesTheTreeStates_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("json");
        QTest::newRow("csv") << "elements.csv" << false;
        QTest::newRow("json") << "elements.json" << true;
        QTest::newRow("json in capitals") << "ELEMENTS.JSON" << true;
        QTest::newRow("no suffix is csv") << "elements" << false;
    }

    void writesTheTreeStates()
    {
        QFETCH(QString, fileName);
        QFETCH(bool, json);
        // Elements 1 and 3 share a group that holds a comma and quotes, and element 1's name does
        // too, so both writers must escape them. Element 2 has no group.
        QVERIFY(IniFixture()
                    .element(fixtureElementKey(1), "MAST, \"OLD\"", 2, "127.0.151.1")
                    .key("group", "North, site \"A\"")
                    .element(fixtureElementKey(2), "studio", 1, "127.0.151.2")
                    .element(fixtureElementKey(3), "valley", 2, "127.0.151.3")
                    .key("group", "North, site \"A\"")
                    .write(m_db));
        MessageBoxRecorder boxes;
        mainwindow::MainWindow w{store::ElementDatabase(m_db)};
        w.Load_Config();
        // setHealth reports how many elements it matched: 2, because element 3 is given no health.
        QCOMPARE(w.tree()->elementModel()->setHealth(
                     {judged(1, fleet::Health::AudioLost), judged(2, fleet::Health::Ok)}),
                 2);
        const QString path = m_dir->filePath(fileName);
        QVERIFY(w.exportListTo(path));
        // A successful export shows no message box. If one appears, its text is printed.
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.texts().join('\n')));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        // The fixture's communities.
        QVERIFY2(!data.contains("wrenfold") && !data.contains("mossgate"), data.constData());
        const QString group = QStringLiteral("North, site \"A\"");
        // Names come out in capitals ("studio" becomes STUDIO). An element without a group gets an
        // empty group, and element 3, never judged, gets an empty state.
        QCOMPARE(exportedRows(data, json),
                 QStringList({"2E:8B:F2:00:00:01|MAST, \"OLD\"|" + group + "|AUDIO LOST",
                              "2E:8B:F2:00:00:02|STUDIO||OK",
                              "2E:8B:F2:00:00:03|VALLEY|" + group + "|"})); // not judged yet: no state
        // Only CSV has a header row, and its column order is the one exportedRows reads by index.
        if (!json)
            QVERIFY(data.startsWith("section,mac,name,role,address,sfn,missing,damaged,group,state\r\n"));
    }

    // A second export replaces the first as a whole; one that cannot be written says why and
    // leaves nothing behind.
    void replacesOrRefuses()
    {
        QVERIFY(writeThreeElements());
        MessageBoxRecorder boxes;
        mainwindow::MainWindow w{store::ElementDatabase(m_db)};
        w.Load_Config();
        const QString path = m_dir->filePath("elements.csv");
        // A 10000-character file is already there. Writing the short list over it in place would
        // leave its tail, so finding no 'x' after the export shows the file was replaced as a
        // whole.
        QVERIFY(writeTextFile(path, QString(10000, QLatin1Char('x'))));
        QVERIFY(w.exportListTo(path));
        QVERIFY(!readTextFile(path).contains(QLatin1Char('x')));
        // Four CRLFs: the header plus one row for each of the three elements.
        QCOMPARE(readTextFile(path).count(QStringLiteral("\r\n")), 4);
        QVERIFY(boxes.isEmpty());

        // A path inside a folder that does not exist cannot be written.
        const QString nowhere = m_dir->filePath("no-such-folder/elements.csv");
        QVERIFY(!w.exportListTo(nowhere));
        // The refusal shows exactly one Critical box. Its text begins with the path, followed by
        // the reason after ": ", and no file is created.
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().icon, platform::MessageIcon::Critical);
        QVERIFY2(boxes.last().text.startsWith("The element list was not exported to " + nowhere + ": "),
                 qPrintable(boxes.last().text));
        QVERIFY(!QFile::exists(nowhere));
    }
};

QTEST_MAIN(TestListExport)
#include "tst_listexport.moc"
