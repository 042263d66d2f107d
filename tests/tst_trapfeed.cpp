// Traps into the event log: the line each makes, and a flooding sender held to a few lines a second.
// Addresses 127.0.101.x (no socket: datagrams are handed to the receiver directly).
#include "fleet/eventlog.h"
#include "fleet/trapfeed.h"
#include "fleet/trapreceiver.h"

#include "store/elementrecord.h"
#include "store/inistore.h"

#include <QJsonDocument>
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

private:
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

QTEST_GUILESS_MAIN(TestTrapFeed)
#include "tst_trapfeed.moc"
