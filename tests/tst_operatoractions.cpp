// The rules behind the element's Acknowledge..., Clear acknowledgement, Maintenance... and End
// maintenance: what they write to the operator state file beside the database, and what they
// refuse without touching it (a time in the past, a window longer than a year, a note too long,
// an element the database does not list, an element without a problem, a damaged file).
#include "inifixture.h"
#include "mainwindow/operatoractions.h"
#include "store/operatorstate.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using mainwindow::MaintenanceEnd;
using mainwindow::MarkTarget;
using mainwindow::OperatorActions;
using mainwindow::OperatorOutcome;

namespace {

// Given to every OperatorActions through the clock lambda in actions(), so the stored
// acknowledgement time and maintenance start equal kNow exactly and can be compared.
const QDateTime kNow(QDate(2026, 12, 13), QTime(13, 0), Qt::UTC);
// The only element init writes, there given as "2E8BF2000001"; kAbsent is not in the database.
const QString kListed = QStringLiteral("2E:8B:F2:00:00:01");
const QString kAbsent = QStringLiteral("2E:8B:F2:00:00:99");

} // namespace

// Needed so std::optional<fleet::Health> can be a QTest column and be read back with QFETCH.
Q_DECLARE_METATYPE(std::optional<fleet::Health>)

class TestOperatorActions : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_db;

    // A new object on each call, acting as user "ana", so one call can see another's marks only
    // through the state file; clearAndEnd depends on that.
    OperatorActions actions() const { return OperatorActions(m_db, QStringLiteral("ana"), [] { return kNow; }); }
    QString statePath() const { return store::operatorStatePath(m_db); }

private slots:
    // Runs before every test and every data row: deletes the state file so each row starts with no
    // marks, then rewrites the database with the single HILLTOP element.
    void init()
    {
        m_db = m_dir.filePath(QStringLiteral("nms.ini"));
        QFile::remove(statePath());
        IniFixture ini;
        ini.element(QStringLiteral("2E8BF2000001"), QStringLiteral("HILLTOP"), 2, QStringLiteral("127.0.0.61"));
        QVERIFY(ini.write(m_db));
    }

    void commands_data()
    {
        QTest::addColumn<QString>("command"); // ack, unack, maint, endmaint
        QTest::addColumn<QString>("mac");
        QTest::addColumn<std::optional<fleet::Health>>("health");
        QTest::addColumn<qint64>("untilSeconds"); // from now; 0: none
        QTest::addColumn<qint64>("forSeconds");   // 0: none
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("done");
        QTest::addColumn<QString>("message"); // a part of it
        QTest::addColumn<int>("acks");        // in the file afterwards
        QTest::addColumn<int>("windows");

        using H = fleet::Health;
        const std::optional<H> down = H::Down;
        const QString hostile = QStringLiteral("crew\non the way\r\n\t\x1b[2J<b>bold</b> \\ \x7f");
        QTest::newRow("acknowledge a problem") << "ack" << kListed << down << 0LL << 0LL << "crew on the way" << true
                                               << "HILLTOP [2E:8B:F2:00:00:01] acknowledged" << 1 << 0;
        QTest::newRow("acknowledge with a hostile note") << "ack" << kListed << down << 0LL << 0LL << hostile << true
                                                         << "acknowledged" << 1 << 0;
        QTest::newRow("nothing to acknowledge when OK") << "ack" << kListed << std::optional(H::Ok) << 0LL << 0LL << ""
                                                        << false << "has no problem to acknowledge" << 0 << 0;
        // An element with no judgement yet is refused just as an OK one is.
        QTest::newRow("nothing to acknowledge before a judgement")
            << "ack" << kListed << std::optional<H>() << 0LL << 0LL << "" << false << "has no problem" << 0 << 0;
        QTest::newRow("not in the database") << "ack" << kAbsent << down << 0LL << 0LL << "" << false
                                             << "is not an element of" << 0 << 0;
        // 1001 characters is one over the limit that the message names.
        QTest::newRow("a note too long") << "ack" << kListed << down << 0LL << 0LL << QString(1001, QLatin1Char('x'))
                                         << false << "longer than 1000" << 0 << 0;
        QTest::newRow("clear what is not there") << "unack" << kListed << down << 0LL << 0LL << "" << false
                                                 << "was not acknowledged" << 0 << 0;
        QTest::newRow("maintenance for two hours") << "maint" << kListed << down << 0LL << 7200LL << "mast work" << true
                                                   << "in maintenance until" << 0 << 1;
        QTest::newRow("maintenance until a time") << "maint" << kListed << std::optional(H::Ok) << 3600LL << 0LL << ""
                                                  << true << "in maintenance until" << 0 << 1;
        QTest::newRow("maintenance until cleared") << "maint" << kListed << down << 0LL << 0LL << "" << true
                                                   << "until cleared" << 0 << 1;
        QTest::newRow("a time in the past") << "maint" << kListed << down << -60LL << 0LL << "" << false
                                            << "is in the past" << 0 << 0;
        // A zero duration is unset, so -1 is used; it falls outside the allowed range from 1
        // second to 366 days.
        QTest::newRow("now is already past") << "maint" << kListed << down << 0LL << -1LL << "" << false
                                             << "from 1 second to 366 days" << 0 << 0;
        // 367 days ahead is past the 366-day limit, so the command is refused with nothing
        // written.
        QTest::newRow("more than a year") << "maint" << kListed << down << 367LL * 86400 << 0LL << "" << false
                                          << "within 366 days" << 0 << 0;
        QTest::newRow("for more than a year") << "maint" << kListed << down << 0LL << 367LL * 86400 << "" << false
                                              << "from 1 second to 366 days" << 0 << 0;
        QTest::newRow("maintenance of an element not listed") << "maint" << kAbsent << down << 0LL << 60LL << "" << false
                                                              << "is not an element of" << 0 << 0;
        QTest::newRow("end what is not there") << "endmaint" << kListed << down << 0LL << 0LL << "" << false
                                               << "was not in maintenance" << 0 << 0;
    }

    void commands()
    {
        QFETCH(QString, command);
        QFETCH(QString, mac);
        QFETCH(std::optional<fleet::Health>, health);
        QFETCH(qint64, untilSeconds);
        QFETCH(qint64, forSeconds);
        QFETCH(QString, note);
        QFETCH(bool, done);
        QFETCH(QString, message);
        QFETCH(int, acks);
        QFETCH(int, windows);

        // Only the listed MAC gets a name; the absent one carries an empty name.
        const MarkTarget target{mac, mac == kListed ? QStringLiteral("HILLTOP") : QString(), health};
        OperatorOutcome outcome;
        if (command == "ack") {
            outcome = actions().acknowledge(target, note);
        } else if (command == "unack") {
            outcome = actions().clearAcknowledgement(target);
        } else if (command == "maint") {
            MaintenanceEnd end;
            // Zero in both columns leaves until and seconds unset, which the "until cleared" row
            // expects to mean an open-ended window.
            if (untilSeconds != 0)
                end.until = kNow.addSecs(untilSeconds);
            if (forSeconds != 0)
                end.seconds = forSeconds;
            outcome = actions().startMaintenance(target, end, note);
        } else {
            outcome = actions().endMaintenance(target);
        }
        QCOMPARE(outcome.done, done);
        QVERIFY2(outcome.message.contains(message), qPrintable(outcome.message));

        // Read even after a refusal: rows that write nothing expect ok() with no entries, so a
        // missing file has to read as an empty state.
        const store::OperatorStateRead read = store::readOperatorState(statePath());
        QVERIFY2(read.ok(), qPrintable(read.error));
        QCOMPARE(read.state.acknowledgements.size(), acks);
        QCOMPARE(read.state.maintenance.size(), windows);
        if (!done)
            return;
        // Who, when and the note exactly as typed, control characters and all.
        const QString user = acks ? read.state.acknowledgements[0].user : read.state.maintenance[0].user;
        const QString stored = acks ? read.state.acknowledgements[0].note : read.state.maintenance[0].note;
        QCOMPARE(user, QString("ana"));
        QCOMPARE(stored, note);
        if (acks)
            QCOMPARE(read.state.acknowledgements[0].time, kNow);
        if (windows) {
            const store::Maintenance &m = read.state.maintenance[0];
            QCOMPARE(m.start, kNow);
            // A duration is expected to end at kNow plus its seconds, a fixed time at kNow plus
            // its offset, and neither at no end; no row sets both.
            const std::optional<QDateTime> expected = forSeconds ? std::optional(kNow.addSecs(forSeconds))
                                                    : untilSeconds ? std::optional(kNow.addSecs(untilSeconds))
                                                                   : std::nullopt;
            QCOMPARE(m.until, expected);
        }
    }

    // A mark, then its end: the file holds nothing for the element again.
    void clearAndEnd()
    {
        // AUDIO LOST is a problem, so acknowledging it is allowed.
        const MarkTarget target{kListed, QStringLiteral("HILLTOP"), fleet::Health::AudioLost};
        QVERIFY(actions().acknowledge(target, {}).done);
        // Until unset and 600 seconds: a ten-minute window.
        QVERIFY(actions().startMaintenance(target, {std::nullopt, 600}, {}).done);
        const OperatorOutcome unack = actions().clearAcknowledgement(target);
        QVERIFY2(unack.done && unack.message.contains("no longer acknowledged"), qPrintable(unack.message));
        const OperatorOutcome end = actions().endMaintenance(target);
        QVERIFY2(end.done && end.message.contains("out of maintenance"), qPrintable(end.message));
        const store::OperatorStateRead read = store::readOperatorState(statePath());
        QVERIFY(read.ok());
        // Clearing and ending remove the entries, leaving no element behind in the file.
        QVERIFY(read.state.isEmpty());
    }

    // A damaged or foreign file is never replaced: the command says why and leaves it as it is.
    void damagedFileIsKept_data()
    {
        QTest::addColumn<QByteArray>("content");
        // JSON cut off partway through.
        QTest::newRow("not JSON") << QByteArray("{\"format\": \"tramelon-operator-state\", \"version\": 1, \"ackn");
        // Valid JSON, but without the format and version fields.
        QTest::newRow("another program's file") << QByteArray("{\"acknowledgements\": []}");
        // The explicit length of 4 keeps all four bytes; otherwise the leading NUL would end the
        // array at zero bytes.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe\x01", 4);
    }

    void damagedFileIsKept()
    {
        QFETCH(QByteArray, content);
        QFile file(statePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        const MarkTarget target{kListed, QStringLiteral("HILLTOP"), fleet::Health::Down};
        // All three commands must refuse, and each message must name the file's path and say that
        // it is left as it is.
        for (const OperatorOutcome &outcome : {actions().acknowledge(target, QStringLiteral("x")),
                                               actions().startMaintenance(target, {std::nullopt, 60}, {}),
                                               actions().endMaintenance(target)}) {
            QVERIFY(!outcome.done);
            QVERIFY2(outcome.message.contains(statePath()) && outcome.message.contains("left as it is"),
                     qPrintable(outcome.message));
        }
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A byte-for-byte comparison shows that none of the three refused commands touched the
        // file.
        QCOMPARE(file.readAll(), content);
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestOperatorActions)
#include "tst_operatoractions.moc"
