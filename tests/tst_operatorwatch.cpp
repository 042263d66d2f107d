// The station's side of the operator's marks: the event lines between two readings of the file
// (a table), acknowledgements ended by an element judged OK again (the rule station, serve and
// status share), and the watch over the file: another writer's change read within a check, a
// window ending by itself at its end time, a damaged or foreign file told once and never replaced.
#include "fleet/eventlog.h"
#include "fleet/fleetmonitor.h"
#include "fleet/operatormarks.h"
#include "station/operatorwatch.h"
#include "store/operatorstate.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// The one instant every reading is judged against. Times in the expected lines are counted from
// it: 13:00 plus 7200 seconds prints as 15:00, and plus 60 seconds as 13:01.
const QDateTime kNow(QDate(2026, 12, 13), QTime(13, 0), Qt::UTC);
// The mark language writes kA as A and kB as B. judged() and the name lookup in events() map kA to
// HILL and every other MAC to VALLEY.
const QString kA = QStringLiteral("2E:8B:F2:00:00:01");
const QString kB = QStringLiteral("2E:8B:F2:00:00:02");

// A small language for a reading of the marks: "ack A ana note", "maint B bo +3600 note"
// (seconds from kNow; "-" for until cleared), separated by ";".
store::OperatorState marks(const QString &text)
{
    // Each mark goes into the state through its own call, in the order written, so what a later
    // mark for the same element does is decided by OperatorState.
    store::OperatorState state;
    for (const QString &part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Split on single spaces: w[0] is the verb, w[1] the element letter and w[2] the operator.
        // A doubled space would give an empty word and shift every later field.
        const QStringList w = part.trimmed().split(QLatin1Char(' '));
        // Any letter other than A selects kB.
        const QString mac = w[1] == "A" ? kA : kB;
        // Any verb but "ack" is read as maintenance, with w[3] as the end offset in seconds;
        // toLongLong takes the sign, so "-60" ends a minute before kNow. Every mark is dated 600
        // seconds before kNow.
        if (w[0] == "ack")
            state.acknowledge({mac, w[2], kNow.addSecs(-600), w.mid(3).join(' ')});
        else
            state.setMaintenance({mac, w[2], kNow.addSecs(-600),
                                  w[3] == "-" ? std::nullopt : std::optional(kNow.addSecs(w[3].toLongLong())),
                                  w.mid(4).join(' ')});
    }
    return state;
}

// Flattens events to "element kind: text". The element shown is the display name nameOf gave, not
// the MAC, so rows can list expected lines as plain strings.
QStringList texts(const QList<fleet::Event> &events)
{
    QStringList out;
    for (const fleet::Event &e : events)
        out << QStringLiteral("%1 %2: %3").arg(e.element, e.kind, e.text);
    return out;
}

// Fills only what endRecoveredAcknowledgements is handed here: the target MAC, a display name and
// the verdict state. All other fields keep their defaults.
fleet::ElementHealth judged(const QString &mac, fleet::Health health)
{
    fleet::ElementHealth e;
    e.target.mac = mac;
    e.name = mac == kA ? QStringLiteral("HILL") : QStringLiteral("VALLEY");
    e.verdict.state = health;
    return e;
}

// Truncate makes shorter content replace the whole earlier file. A failing QVERIFY here returns
// from this helper only, and the calling test goes on.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

} // namespace

// Each test builds its own temporary directory, so no test sees another's marks file or event log.
class TestOperatorWatch : public QObject
{
    Q_OBJECT

private slots:
    void events_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<qint64>("laterSeconds"); // the second reading this long after kNow
        // MACs judged OK again between the two readings. When an acknowledgement gone from the
        // second reading belongs to one of these, it is reported as ended by itself instead of
        // cleared by the operator.
        QTest::addColumn<QStringList>("recovered");
        QTest::addColumn<QStringList>("lines");

        // Identical readings yield no lines, even with marks in force in both.
        QTest::newRow("nothing changed") << "ack A ana x; maint B bo +3600" << "ack A ana x; maint B bo +3600" << 0LL
                                         << QStringList() << QStringList();
        QTest::newRow("acknowledged") << "" << "ack A ana crew on the way" << 0LL << QStringList()
                                      << QStringList{"HILL acknowledgement: acknowledged by ana: crew on the way"};
        // A new operator or note on an existing acknowledgement is reported as a fresh
        // "acknowledged" line, with the new operator and note.
        QTest::newRow("acknowledged again with another note") << "ack A ana x" << "ack A bo y" << 0LL << QStringList()
                                                              << QStringList{"HILL acknowledgement: acknowledged by bo: y"};
        QTest::newRow("cleared by the operator") << "ack A ana x" << "" << 0LL << QStringList()
                                                 << QStringList{"HILL acknowledgement: acknowledgement cleared by the operator"};
        // The readings are the same as in the row above. Only the recovered list differs, and it
        // alone picks the wording.
        QTest::newRow("ended by itself, OK again")
            << "ack A ana x" << "" << 0LL << QStringList{kA}
            << QStringList{"HILL acknowledgement: acknowledgement ended by itself: the element is OK again"};
        QTest::newRow("maintenance started") << "" << "maint B bo - mast work" << 0LL << QStringList()
                                             << QStringList{"VALLEY maintenance: maintenance started until cleared by bo: mast work"};
        // The end moves from +3600 to +7200, so 13:00 plus two hours prints as 15:00 under UTC.
        // The changed line carries no note.
        QTest::newRow("maintenance changed") << "maint B bo +3600" << "maint B bo +7200" << 0LL << QStringList()
                                             << QStringList{"VALLEY maintenance: maintenance changed until 15:00 by bo"};
        QTest::newRow("maintenance ended by the operator") << "maint B bo +3600" << "" << 0LL << QStringList()
                                                           << QStringList{"VALLEY maintenance: maintenance ended by the operator"};
        // The file is the same both times. The second reading is 61 seconds after kNow, past the
        // +60 end, so MarksInForce::of leaves the window out and the clock alone produces the
        // line.
        QTest::newRow("maintenance ended by itself") << "maint B bo +60" << "maint B bo +60" << 61LL << QStringList()
                                                     << QStringList{"VALLEY maintenance: maintenance ended by itself at its end time (13:01)"};
        // The window ends before the reading time, so it is not in force in the second reading and
        // nothing starts.
        QTest::newRow("a window already over is no start") << "" << "maint B bo -60" << 0LL << QStringList() << QStringList();
        // The newline in the note comes out escaped as a backslash and n, so one event stays on
        // one display line. events() checks this for every row.
        QTest::newRow("a note cannot forge a line")
            << "" << "ack A ana one\nHILL maintenance: forged" << 0LL << QStringList()
            << QStringList{"HILL acknowledgement: acknowledged by ana: one\\nHILL maintenance: forged"};
        // Lines come grouped by kind, acknowledgements before maintenance, and within a kind kA
        // before kB, whatever order the marks were written in.
        QTest::newRow("several, in a stable order")
            << "ack B ana x; maint A bo +60" << "ack A ana y; maint B bo -" << 0LL << QStringList()
            << QStringList{"HILL acknowledgement: acknowledged by ana: y",
                           "VALLEY acknowledgement: acknowledgement cleared by the operator",
                           "HILL maintenance: maintenance ended by the operator",
                           "VALLEY maintenance: maintenance started until cleared by bo"};
    }

    void events()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(qint64, laterSeconds);
        QFETCH(QStringList, recovered);
        QFETCH(QStringList, lines);
        // Set before anything is formatted, so end times print in UTC and the clock times in the
        // expected lines hold on any machine.
        qputenv("TZ", "UTC");
        const auto nameOf = [](const QString &mac) { return mac == kA ? QStringLiteral("HILL") : QStringLiteral("VALLEY"); };
        // Each reading is reduced to the marks in force at its own time: the first at kNow, the
        // second laterSeconds later.
        const QList<fleet::Event> events =
            fleet::markEvents(fleet::MarksInForce::of(marks(before), kNow),
                              fleet::MarksInForce::of(marks(after), kNow.addSecs(laterSeconds)), recovered, nameOf);
        QCOMPARE(texts(events), lines);
        for (const fleet::Event &e : events)
            QVERIFY2(!e.displayText().contains('\n'), qPrintable(e.displayText()));
    }

    // Only an element judged OK ends its acknowledgement; the file keeps the others and every
    // maintenance window.
    void recoveredAcknowledgementsEnd()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("nms-operator.json"));
        // The lambda replaces the whole state, so the file starts with exactly these three marks.
        const auto saved = store::editOperatorState(path, [](store::OperatorState &state) {
            state = marks("ack A ana x; ack B ana y; maint A bo +3600");
            return true;
        });
        QVERIFY(saved);
        // A is OK, so its acknowledgement ends. B is Down, so its acknowledgement stays. A's
        // maintenance window must survive even though A recovered.
        const QList<fleet::ElementHealth> elements{judged(kA, fleet::Health::Ok), judged(kB, fleet::Health::Down)};
        const fleet::AcknowledgementsEnded ended = fleet::endRecoveredAcknowledgements(path, elements);
        QVERIFY(ended.saved);
        QCOMPARE(ended.macs, QStringList{kA});
        // Read back from the file, not from the returned value, to show the ending was saved.
        const store::OperatorStateRead read = store::readOperatorState(path);
        QCOMPARE(read.state.acknowledgements.size(), 1);
        QCOMPARE(read.state.acknowledgements[0].mac, kB);
        QCOMPARE(read.state.maintenance.size(), 1);
        // UNKNOWN is no judgement: nothing ends, and nothing is written.
        struct stat before{};
        // The inode is taken before and after; an unchanged st_ino is this test's evidence that
        // the file was not replaced.
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
        const fleet::AcknowledgementsEnded none = fleet::endRecoveredAcknowledgements(path, {judged(kB, fleet::Health::Unknown)});
        // With nothing to end, saved is still true, so saved does not mean that anything changed.
        QVERIFY(none.saved);
        QVERIFY(none.macs.isEmpty());
        struct stat after{};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
    }

    // The file as another writer changes it: read within a check, a line per change; a window
    // ends by itself when the clock passes its end.
    void watchFollowsTheFile()
    {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("nms.ini"));
        // The marks file's path is derived from the database path. start() gets the database path,
        // and the test writes to the derived path, so both meet on one file.
        const QString path = store::operatorStatePath(db);
        fleet::EventLog log(dir.filePath(QStringLiteral("events.jsonl")));
        fleet::FleetMonitor monitor;
        station::OperatorWatch watch(monitor, log);
        // now is captured by reference, so assigning it later moves the watch's clock without
        // another setClock.
        QDateTime now = kNow;
        watch.setClock([&now] { return now; });
        // The file holds a window ending 60 seconds after kNow before the watch starts.
        QVERIFY(store::editOperatorState(path, [](store::OperatorState &state) {
            state = marks("maint B bo +60");
            return true;
        }));
        // Attached before start(), so the signal for the first reading is counted.
        QSignalSpy changed(&watch, &station::OperatorWatch::marksChanged);
        watch.start(db);
        // The first reading signals a change even though it logs nothing.
        QCOMPARE(changed.count(), 1);
        QVERIFY(log.recent().empty()); // what was there at start is no news
        QVERIFY(watch.inForce().maintenance.contains(kB));

        QVERIFY(store::editOperatorState(path, [](store::OperatorState &state) {
            state.acknowledge({kA, QStringLiteral("cy"), kNow, QStringLiteral("van")});
            return true;
        }));
        // Another writer's edit must be picked up by the time check() returns. One new
        // acknowledgement gives one signal and one log line.
        watch.check();
        QCOMPARE(changed.count(), 2);
        QCOMPARE(log.recent().size(), size_t(1));
        QVERIFY2(log.recent().back().displayText().contains("acknowledged by cy: van"), qPrintable(log.recent().back().displayText()));
        watch.check(); // the same version: nothing new
        QCOMPARE(log.recent().size(), size_t(1));

        // 61 seconds passes the +60 end while the file stays the same, so the third signal and the
        // "ended by itself" line come from the clock alone.
        now = kNow.addSecs(61);
        watch.check();
        QCOMPARE(changed.count(), 3);
        QVERIFY(!watch.inForce().maintenance.contains(kB));
        QVERIFY2(log.recent().back().text.contains("ended by itself"), qPrintable(log.recent().back().text));
    }

    // A file that cannot be read: told once (signal and event log) naming the file and the reason,
    // the marks last read kept, the file left as it is; told again once it reads.
    void damagedFileToldOnce_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("reason");
        // JSON cut off in the middle of a key, so it does not parse.
        QTest::newRow("cut short") << QByteArray("{\"format\": \"tramelon-operator-state\", \"ver") << 0600 << "damaged";
        // Valid JSON, but an array instead of the expected document.
        QTest::newRow("another document") << QByteArray("[1, 2]") << 0600 << "not an operator state file";
        // Mode 0000 makes opening fail. The reason expected is the system's error text.
        QTest::newRow("no permission") << QByteArray("{}") << 0000 << "Permission denied";
    }

    void damagedFileToldOnce()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, mode);
        QFETCH(QString, reason);
        // Only the mode 0 row is skipped. Permission bits do not stop root from reading, so
        // nothing would be told.
        if (mode == 0 && ::geteuid() == 0)
            QSKIP("root reads any file");
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("nms.ini"));
        const QString path = store::operatorStatePath(db);
        fleet::EventLog log(dir.filePath(QStringLiteral("events.jsonl")));
        fleet::FleetMonitor monitor;
        station::OperatorWatch watch(monitor, log);
        // The clock is pinned at kNow, so no mark expires during the checks.
        watch.setClock([] { return kNow; });
        QVERIFY(store::editOperatorState(path, [](store::OperatorState &state) {
            state = marks("ack A ana x");
            return true;
        }));
        watch.start(db);
        // Attached after start(), so only what check() reports is counted. Argument 0 is read as a
        // flag and argument 1 as the message.
        QSignalSpy told(&watch, &station::OperatorWatch::readChanged);
        writeFile(path, content);
        // chmod comes after the write, which needs permission. For the 0000 row it is this call
        // that makes the file unreadable.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
        // Three checks of the same bad file must give one signal and one log line, not three.
        for (int i = 0; i < 3; ++i)
            watch.check();
        QCOMPARE(told.count(), 1);
        const QString message = told.first().at(1).toString();
        QVERIFY2(message.contains(path) && message.contains(reason), qPrintable(message));
        QCOMPARE(log.recent().size(), size_t(1));
        QVERIFY(log.recent().back().text.contains(path));
        QVERIFY(watch.inForce().acknowledgements.contains(kA)); // last read, kept
        // Permission is given back before reading, so the comparison can open the file. Equal
        // bytes show the watch neither rewrote nor repaired it.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0600) == 0);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
        file.close();

        // A missing file counts as a good reading: argument 0 turns true, and the marks kept from
        // the last reading are dropped.
        QVERIFY(QFile::remove(path));
        watch.check();
        QCOMPARE(told.count(), 2);
        QCOMPARE(told.last().at(0).toBool(), true);
        QVERIFY(watch.inForce().acknowledgements.isEmpty()); // a missing file: no marks
    }
};

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestOperatorWatch)
#include "tst_operatorwatch.moc"
