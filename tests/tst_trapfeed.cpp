// Traps into the event log: the line each makes, a flooding sender held to a few lines a second,
// and a fleet's restart named in one line beside a forged flood. Addresses 127.0.101.x, and
// 127.0.102.x-127.0.105.x for the restarting fleet (no socket: datagrams are handed to the
// receiver directly).
#include "fleet/eventlog.h"
#include "fleet/trapfeed.h"
#include "fleet/trapreceiver.h"

#include "store/elementrecord.h"
#include "store/inistore.h"

#include <QJsonDocument>
#include <QLocale>
#include <QSignalSpy>
#include <QUdpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A v1 coldStart from agent 127.0.101.N with the name binding "UNIT".
QByteArray coldStartFrom(int n)
{
    QByteArray trap = QByteArray::fromHex("304002010004086d6f737367617465a43106092b06010401dc844f0140047f006500"
                                          "02010002010043016430153013060b2b06010401dc844f0123000404554e4954");
    trap[33] = char(n);
    return trap;
}

// The same, from the agent `address`.
QByteArray coldStartFrom(const QHostAddress &address)
{
    QByteArray trap = coldStartFrom(0);
    const quint32 v4 = address.toIPv4Address();
    for (int i = 0; i < 4; ++i)
        trap[30 + i] = char(v4 >> (24 - 8 * i));
    return trap;
}

// Element i of the restarting fleet: its section, name and address.
QString fleetSection(int i)
{
    return QStringLiteral("2E8BF201%1").arg(i, 4, 16, QLatin1Char('0')).toUpper();
}
QString fleetName(int i)
{
    return QStringLiteral("SITE-%1").arg(i);
}
QHostAddress fleetAddress(int i)
{
    return QHostAddress(QStringLiteral("127.0.%1.%2").arg(102 + i / 250).arg(1 + i % 250));
}

} // namespace

class TestTrapFeed : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void lines_data();
    void lines();
    void sharedAddress_data();
    void sharedAddress();
    void floodHeldToAFewLines();
    void oneSourceDoesNotSilenceAnother_data();
    void oneSourceDoesNotSilenceAnother();
    void manySendersOneLine();
    void listenFailureLogged();
    void restartBurstText_data();
    void restartBurstText();
    void restartBurst_data();
    void restartBurst();
    void restartBurstDetailInTheFile();

private:
    void writeFleet(int elements);
    void sendFrom(const QByteArray &trap, const QHostAddress &source);
    // Restarts of fleet elements 0..count-1, each `times`, from their own addresses or all from `claimedBy`.
    void restartFleet(int count, int times, const QHostAddress &claimedBy = {});
    // `times` traps naming agent 127.0.101.N, from the datagram source 127.0.101.FROM.
    void send(int n, int times = 1, int from = 200);

    QTemporaryDir m_dir;
    QString m_ini;
    qint64 m_now = 0;
    std::unique_ptr<fleet::EventLog> m_log;
    std::unique_ptr<fleet::TrapReceiver> m_receiver;
    std::unique_ptr<fleet::TrapFeed> m_feed;
};

void TestTrapFeed::init()
{
    m_ini = m_dir.filePath(QStringLiteral("nms.ini"));
    QFile::remove(m_ini);
    QVERIFY(store::WriteToINI("2E8BF2006501", store::key::name, "TX-HILLTOP", m_ini).ok);
    QVERIFY(store::WriteToINI("2E8BF2006501", store::key::snmpip, "127.0.101.1", m_ini).ok);
    QFile::remove(m_dir.filePath(QStringLiteral("events.jsonl")));
    m_log = std::make_unique<fleet::EventLog>(m_dir.filePath(QStringLiteral("events.jsonl")));
    m_receiver = std::make_unique<fleet::TrapReceiver>(m_ini);
    m_feed = std::make_unique<fleet::TrapFeed>(*m_receiver, *m_log);
    m_now = 1000000;
    m_feed->setClock([this] { return m_now; });
}

void TestTrapFeed::cleanup()
{
    m_feed.reset();
    m_receiver.reset();
    m_log.reset();
}

void TestTrapFeed::send(int n, int times, int from)
{
    const QByteArray trap = coldStartFrom(n);
    const QHostAddress source(QStringLiteral("127.0.101.%1").arg(from));
    for (int i = 0; i < times; ++i)
        m_receiver->handleDatagram(std::span(reinterpret_cast<const std::uint8_t *>(trap.constData()), std::size_t(trap.size())),
                                   source, 16161);
}

void TestTrapFeed::lines_data()
{
    QTest::addColumn<int>("agent");
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("mac");
    QTest::newRow("known") << 1 << "TX-HILLTOP" << "2E:8B:F2:00:65:01";
    QTest::newRow("unknown") << 9 << "unknown sender 127.0.101.9" << "";
}

void TestTrapFeed::lines()
{
    QFETCH(int, agent);
    QFETCH(QString, element);
    QFETCH(QString, mac);
    send(agent);
    QCOMPARE(m_log->recent().size(), std::size_t(1));
    const fleet::Event &event = m_log->recent().back();
    QCOMPARE(event.kind, QStringLiteral("trap"));
    QCOMPARE(event.element, element);
    QCOMPARE(event.mac, mac);
    QCOMPARE(event.text, QStringLiteral("coldStart (v1 trap from 127.0.101.200:16161, community \"mossgate\", "
                                        "enterprise 1.3.6.1.4.1.1507919.1 (Korvalin), uptime 00:00:01.00): "
                                        "parameter 35 (device name) = STRING \"UNIT\""));
    QVERIFY(event.displayText().contains(element + (mac.isEmpty() ? QString() : " [" + mac + "]") + " trap: coldStart"));
    // What the file holds reads back as the same event.
    QFile file(m_log->path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const auto back = fleet::Event::fromJson(QJsonDocument::fromJson(file.readLine()).object());
    QVERIFY(back);
    QCOMPARE(back->text, event.text);
    QCOMPARE(back->element, element);
}

void TestTrapFeed::sharedAddress_data()
{
    QTest::addColumn<QByteArray>("database");
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("mac");
    const QByteArray a = "[2E8BF2006505]\nNAME=TX-FIRST\nSNMPIP=127.0.101.5\n";
    const QByteArray b = "[2E8BF2006506]\nNAME=TX-SECOND\nSNMPIP=127.0.101.5\n";
    // The first record of an address speaks for it, as the element tree lists it first.
    QTest::newRow("first of two") << a + b << "TX-FIRST" << "2E:8B:F2:00:65:05";
    QTest::newRow("the other order") << b + a << "TX-SECOND" << "2E:8B:F2:00:65:06";
    QTest::newRow("blanks around the first's address")
        << QByteArray("[2E8BF2006505]\nNAME=TX-FIRST\nSNMPIP= 127.0.101.5 \n") + b << "TX-FIRST" << "2E:8B:F2:00:65:05";
    // Only element records name a sender: a section of something else at the address is no element.
    QTest::newRow("a section that is no element first")
        << QByteArray("[Settings]\nNAME=NOT AN ELEMENT\nSNMPIP=127.0.101.5\n") + b << "TX-SECOND" << "2E:8B:F2:00:65:06";
    QTest::newRow("the same element twice") << a + "[2e8bf2006505]\nNAME=TX-AGAIN\nSNMPIP=127.0.101.5\n" << "TX-FIRST"
                                            << "2E:8B:F2:00:65:05";
}

void TestTrapFeed::sharedAddress()
{
    QFETCH(QByteArray, database);
    QFETCH(QString, element);
    QFETCH(QString, mac);
    QFile file(m_ini);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(database);
    file.close();
    send(5, 1, 5);
    QCOMPARE(m_log->recent().size(), std::size_t(1));
    QCOMPARE(m_log->recent().back().element, element);
    QCOMPARE(m_log->recent().back().mac, mac);
    QCOMPARE(m_receiver->trapsFor(mac), quint64(1));
}

void TestTrapFeed::floodHeldToAFewLines()
{
    send(1, 100);
    QCOMPARE(m_receiver->counters().traps, quint64(100)); // counted all the same
    QCOMPARE(m_receiver->trapsFor(QStringLiteral("2E:8B:F2:00:65:01")), quint64(100));
    QCOMPARE(int(m_log->recent().size()), fleet::TrapFeed::kBurst);
    m_feed->flushSummaries();
    QCOMPARE(int(m_log->recent().size()), fleet::TrapFeed::kBurst + 1);
    const fleet::Event &summary = m_log->recent().back();
    QCOMPARE(summary.element, QStringLiteral("TX-HILLTOP"));
    QVERIFY2(summary.text.startsWith(QStringLiteral("80 more traps not listed (more than 5 a second), the last: coldStart")),
             qPrintable(summary.text));
    QCOMPARE(m_feed->notListed(), quint64(80));

    // A second on, five more make it; nothing held means no summary line.
    m_now += 1000;
    send(1, 10);
    QCOMPARE(int(m_log->recent().size()), fleet::TrapFeed::kBurst + 1 + 5);
    m_now += 10000;
    send(1, 1);
    m_feed->flushSummaries();
    m_feed->flushSummaries();
    QCOMPARE(int(m_log->recent().size()), fleet::TrapFeed::kBurst + 1 + 5 + 1 + 1); // the 1, and one summary of 5
}

void TestTrapFeed::oneSourceDoesNotSilenceAnother_data()
{
    QTest::addColumn<int>("floodAgent");
    // The agent address is the trap's own claim: limits follow where the datagrams come from.
    QTest::newRow("another agent") << 7;
    QTest::newRow("forged agent of the real device") << 1;
}

void TestTrapFeed::oneSourceDoesNotSilenceAnother()
{
    QFETCH(int, floodAgent);
    const int floodFrom = 66;
    send(floodAgent, 1000, floodFrom);
    // The device itself, from its own address, after the flood and between its datagrams.
    send(1, 2, 1);
    send(floodAgent, 100, floodFrom);
    send(1, 1, 1);
    int real = 0, flood = 0;
    for (const fleet::Event &event : m_log->recent()) {
        real += event.element == QLatin1String("TX-HILLTOP") && event.text.contains(QLatin1String(" from 127.0.101.1:16161,"));
        flood += event.text.contains(QLatin1String(" from 127.0.101.66:16161,"));
    }
    QCOMPARE(real, 3);
    QCOMPARE(flood, fleet::TrapFeed::kBurst);
    QCOMPARE(m_feed->notListed(), quint64(1100 - fleet::TrapFeed::kBurst));
}

void TestTrapFeed::manySendersOneLine()
{
    // Fifteen senders over their allowance: ten get a line each, the other five share one.
    const int senders = fleet::TrapFeed::kSummarySenders + 5;
    for (int n = 10; n < 10 + senders; ++n)
        send(1, fleet::TrapFeed::kBurst + 2, n);
    const auto before = m_log->recent().size();
    m_feed->flushSummaries();
    QCOMPARE(m_log->recent().size(), before + fleet::TrapFeed::kSummarySenders + 1);
    const fleet::Event &last = m_log->recent().back();
    QCOMPARE(last.element, QStringLiteral("other senders"));
    // Beyond the 200 all senders may have at once, everything was held: 15 * 22 - 200 = 130,
    // of which the ten with a line of their own hold their share.
    quint64 listedInLines = 0;
    for (auto it = m_log->recent().end() - 1 - fleet::TrapFeed::kSummarySenders; it != m_log->recent().end() - 1; ++it)
        listedInLines += it->text.section(QLatin1Char(' '), 0, 0).toULongLong();
    QCOMPARE(listedInLines + last.text.section(QLatin1Char(' '), 0, 0).toULongLong(), m_feed->notListed());
    QCOMPARE(m_feed->notListed(), quint64(senders * (fleet::TrapFeed::kBurst + 2) - fleet::TrapFeed::kAllBurst));
}

void TestTrapFeed::listenFailureLogged()
{
    QUdpSocket occupier;
    QVERIFY(occupier.bind(QHostAddress(QStringLiteral("127.0.101.1")), 19166, QAbstractSocket::DontShareAddress));
    QVERIFY(!m_receiver->listen(QStringLiteral("127.0.101.1"), 19166));
    QCOMPARE(m_log->recent().size(), std::size_t(1));
    QCOMPARE(m_log->recent().back().text, QStringLiteral("Traps: cannot listen on 19166: address already in use"));
    QVERIFY(m_log->recent().back().displayText().endsWith(QStringLiteral("Traps: cannot listen on 19166: address already in use")));
}

void TestTrapFeed::writeFleet(int elements)
{
    QByteArray ini;
    for (int i = 0; i < elements; ++i)
        ini += QStringLiteral("[%1]\nNAME=%2\nSNMPIP=%3\n").arg(fleetSection(i), fleetName(i), fleetAddress(i).toString()).toLatin1();
    QFile file(m_ini);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(ini);
}

void TestTrapFeed::sendFrom(const QByteArray &trap, const QHostAddress &source)
{
    m_receiver->handleDatagram(std::span(reinterpret_cast<const std::uint8_t *>(trap.constData()), std::size_t(trap.size())),
                               source, 16161);
}

void TestTrapFeed::restartFleet(int count, int times, const QHostAddress &claimedBy)
{
    for (int round = 0; round < times; ++round) {
        for (int i = 0; i < count; ++i)
            sendFrom(coldStartFrom(fleetAddress(i)), claimedBy.isNull() ? fleetAddress(i) : claimedBy);
    }
}

void TestTrapFeed::restartBurstText_data()
{
    QTest::addColumn<QStringList>("names"); // in the order they restarted; "" for a record without a name
    QTest::addColumn<QString>("text");
    QTest::newRow("one") << QStringList{"TX-HILLTOP"} << "1 element restarted: TX-HILLTOP";
    QTest::newRow("numbers by value") << QStringList{"SITE-10", "SITE-2", "SITE-1"} << "3 elements restarted: SITE-1, SITE-2, SITE-10";
    QTest::newRow("leading zeros") << QStringList{"TX-010", "TX-9", "TX-0011"} << "3 elements restarted: TX-9, TX-010, TX-0011";
    QTest::newRow("case ignored") << QStringList{"b", "C", "a"} << "3 elements restarted: a, b, C";
    QTest::newRow("digits inside") << QStringList{"TX12", "TX2B", "TX2A", "TX"} << "4 elements restarted: TX, TX2A, TX2B, TX12";
    QTest::newRow("no name: its MAC") << QStringList{""} << "1 element restarted: 2E:8B:F2:00:00:00";
    QTest::newRow("thousands grouped") << QStringList(1200, "X") << "1,200 elements restarted: " + QStringList(1200, "X").join(", ");
}

void TestTrapFeed::restartBurstText()
{
    QFETCH(QStringList, names);
    QFETCH(QString, text);
    QList<fleet::TrapElement> elements;
    for (int i = 0; i < names.size(); ++i)
        elements.append({QString(), names[i], QStringLiteral("2E:8B:F2:00:00:%1").arg(i, 2, 16, QLatin1Char('0')).toUpper()});
    QCOMPARE(fleet::TrapFeed::restartBurstText(elements), text);
}

void TestTrapFeed::restartBurst_data()
{
    QTest::addColumn<int>("restarting"); // fleet elements that restart
    QTest::addColumn<int>("times");      // restarts each
    QTest::addColumn<bool>("claimed");   // all sent from one address that is none of theirs
    QTest::addColumn<int>("floodSources"); // unknown senders, 20 traps each, half before and half after
    QTest::addColumn<int>("named");      // elements the burst line names; 0: no such line
    QTest::newRow("site power cut beside a forged flood") << 965 << 1 << false << 300 << 965;
    QTest::newRow("power cut alone") << 965 << 1 << false << 0 << 965;
    QTest::newRow("each restarting twice counts once") << 300 << 2 << false << 0 << 300;
    // Every restart had a line of its own: nothing to add.
    QTest::newRow("a few restarts") << 5 << 1 << false << 0 << 0;
    QTest::newRow("a few restarts in a flood") << 5 << 1 << false << 300 << 5;
    // A v1 trap names its agent: one address claiming a fleet restarted gets the caps.
    QTest::newRow("one address claims the fleet restarted") << 965 << 1 << true << 0 << 0;
}

void TestTrapFeed::restartBurst()
{
    QFETCH(int, restarting);
    QFETCH(int, times);
    QFETCH(bool, claimed);
    QFETCH(int, floodSources);
    QFETCH(int, named);
    writeFleet(1000);
    const auto flood = [&] {
        for (int n = 0; n < floodSources; ++n)
            sendFrom(coldStartFrom(QHostAddress(QStringLiteral("127.0.106.%1").arg(n % 250 + 1))),
                     QHostAddress(QStringLiteral("127.0.%1.%2").arg(107 + n / 250).arg(n % 250 + 1)));
    };
    for (int i = 0; i < 10; ++i)
        flood();
    restartFleet(restarting, times, claimed ? QHostAddress(QStringLiteral("127.0.101.200")) : QHostAddress());
    for (int i = 0; i < 10; ++i)
        flood();

    const auto burstLines = [this] {
        QList<fleet::Event> lines;
        for (const fleet::Event &event : m_log->recent())
            if (event.element == QLatin1String("restart burst"))
                lines.append(event);
        return lines;
    };
    // Not while restarts may still come.
    m_now += fleet::TrapFeed::kRestartQuietMs - 1;
    m_feed->flushSummaries();
    QVERIFY(burstLines().isEmpty());
    m_now += 1;
    m_feed->flushSummaries();
    const QList<fleet::Event> lines = burstLines();
    if (named == 0) {
        QVERIFY(lines.isEmpty());
    } else {
        QCOMPARE(lines.size(), 1);
        const fleet::Event &line = lines.first();
        QCOMPARE(line.kind, QStringLiteral("trap"));
        const QString head = QStringLiteral("%1 %2 restarted: ").arg(QLocale(QLocale::English).toString(named),
                                                                    named == 1 ? "element" : "elements");
        QVERIFY2(line.text.startsWith(head), qPrintable(line.text.left(80)));
        QStringList names = line.text.mid(head.size()).split(QStringLiteral(", "));
        QStringList expected;
        for (int i = 0; i < named; ++i)
            expected << fleetName(i);
        // In natural order: SITE-2 before SITE-10.
        QCOMPARE(names, expected);
        const QStringList detail = line.detail.split(QLatin1Char('\n'));
        QCOMPARE(detail.size(), named);
        for (int i = 0; i < named; ++i) {
            const QString mac = store::Decode_MAC(fleetSection(i));
            const QString want = QStringLiteral("%1 [%2] from %3").arg(fleetName(i), mac, fleetAddress(i).toString());
            QVERIFY2(detail.contains(want), qPrintable(want));
        }
    }
    // Lines of their own stay under the caps, however many came.
    int own = 0, fromFlood = 0;
    for (const fleet::Event &event : m_log->recent()) {
        const bool ownLine = event.kind == QLatin1String("trap") && !event.text.contains(QLatin1String("not listed"))
                             && event.element != QLatin1String("restart burst");
        own += ownLine;
        fromFlood += ownLine && event.element.startsWith(QLatin1String("unknown sender"));
    }
    QVERIFY2(own <= fleet::TrapFeed::kAllBurst, qPrintable(QString::number(own)));
    QCOMPARE(m_receiver->counters().traps, quint64(restarting * times + floodSources * 20));
    // What is neither listed nor named is counted: the flood, and a fleet claimed by one address.
    const quint64 restartsListed = quint64(own - fromFlood);
    const quint64 namedRestarts = claimed ? 0 : quint64(restarting * times) - restartsListed;
    QCOMPARE(m_feed->notListed(), quint64(restarting * times + floodSources * 20) - quint64(own) - namedRestarts);
}

void TestTrapFeed::restartBurstDetailInTheFile()
{
    writeFleet(400);
    restartFleet(400, 1);
    m_now += fleet::TrapFeed::kRestartQuietMs;
    m_feed->flushSummaries();
    QFile file(m_log->path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    std::optional<fleet::Event> burst;
    while (!file.atEnd()) {
        const auto event = fleet::Event::fromJson(QJsonDocument::fromJson(file.readLine()).object());
        QVERIFY(event);
        if (event->element == QLatin1String("restart burst"))
            burst = event;
    }
    QVERIFY(burst);
    QVERIFY(burst->text.startsWith(QStringLiteral("400 elements restarted: SITE-0, SITE-1, SITE-2,")));
    QCOMPARE(burst->detail.count(QLatin1Char('\n')), 399);
    // A listed trap's every field is in its detail, one a line.
    const fleet::Event &first = m_log->recent().front();
    QVERIFY2(first.detail.contains(QStringLiteral("\nUptime: 00:00:01.00")), qPrintable(first.detail));
}

QTEST_GUILESS_MAIN(TestTrapFeed)
#include "tst_trapfeed.moc"
