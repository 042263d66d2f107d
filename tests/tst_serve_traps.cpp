// tramelon-snmp serve receiving traps: a simulated device's restart trap and net-snmp's traps
// counted per element in the metrics, checked by promtool. Addresses 127.0.100.40-49, trap ports
// 19168-19169.
#include "serveprocess.h"
#include "simulator.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

namespace {

// The tool is started directly with this path where the test needs serve's exit code and its
// standard error from a refused start.
const QString kTool = ServeProcess::toolPath();
// Serve listens for metrics and traps on this address, and it is also the simulator's trap
// destination.
constexpr char kStation[] = "127.0.100.41";
// The trap ports differ so that the busy port held in trapPortInUse never meets the receiving
// test.
constexpr quint16 kTrapPort = 19168;
constexpr quint16 kBusyTrapPort = 19169;
constexpr quint16 kSnmpPort = 16310;
constexpr quint16 kDelayPort = 16311;

// A fresh manager is used per call. qWaitFor processes events while waiting, so the reply can
// finish. A timeout returns an empty body, and sample then gives -1.
QByteArray get(const QString &url)
{
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(url)));
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000))
        return {};
    const QByteArray body = reply->readAll();
    delete reply;
    return body;
}

// The value of the one sample whose line starts with `series`, or -1.
double sample(const QByteArray &metrics, const QByteArray &series)
{
    // Matching the series plus a space needs the exact name and labels. Traced:
    // "tramelon_trap_datagrams_dropped_total 1" gives 1.0, while a longer label set sharing the
    // prefix does not match.
    for (const QByteArray &line : metrics.split('\n'))
        if (line.startsWith(series + ' '))
            return line.mid(series.size() + 1).toDouble();
    return -1;
}

} // namespace

class TestServeTraps : public QObject
{
    Q_OBJECT
private slots:
    void trapsCountedPerElement();
    void trapPortInUse();
    void trapListenOffLoopbackRefused();

private:
    // The three tests share this directory. Each test that writes nms.ini truncates it first.
    QTemporaryDir m_dir;
};

void TestServeTraps::trapsCountedPerElement()
{
    const QString database = m_dir.filePath(QStringLiteral("nms.ini"));
    QFile file(database);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[2E8BF200642A]\nNAME=TX-HILLTOP\nROLE=2\nSNMPIP=127.0.100.42\nSNMPRO=mossgate\n"
               "[2E8BF200642B]\nNAME=STUDIO\nROLE=1\nSNMPIP=127.0.100.43\nSNMPRO=mossgate\n");
    file.close();

    ServeProcess serve;
    // Serve is started and listening before the simulator exists, so the decoder's coldStart trap
    // has a receiver.
    serve.start({"--database", database, "--listen", QStringLiteral("%1:0").arg(kStation), "--trap-listen",
                 QStringLiteral("%1:%2").arg(kStation).arg(kTrapPort), "--local", kStation, "--port",
                 QString::number(kSnmpPort), "--interval", "2"});
    const QString url = serve.waitForListening();
    QVERIFY2(!url.isEmpty(), qPrintable(serve.err()));

    // The device comes up after serve: its coldStart is the first trap.
    devsim::Simulator sim;
    sim.setSnmpPort(kSnmpPort);
    sim.setDelayPort(kDelayPort);
    sim.setTrapPort(kTrapPort);
    const auto added = sim.addDevice(QStringLiteral("decoder@127.0.100.42,snmptr=%1").arg(kStation));
    QVERIFY2(added.device, qPrintable(added.error));
    // And net-snmp's snmptrap, once as the other element and once as a stranger.
    const QString target = QStringLiteral("%1:%2").arg(kStation).arg(kTrapPort);
    // Both snmptrap runs leave from this host, so only the v1 agent address tells them apart: .43
    // is STUDIO, .49 is unknown. The empty last argument lets snmptrap fill in the uptime.
    for (const QString &agent : {QStringLiteral("127.0.100.43"), QStringLiteral("127.0.100.49")})
        QCOMPARE(QProcess::execute(QStringLiteral("snmptrap"),
                                   {"-v1", "-c", "public", target, "1.3.6.1.4.1.1507919.1", agent, "6", "1", ""}),
                 0);
    QUdpSocket junk;
    // This datagram is not SNMP and should count as one dropped datagram, attributed to no
    // element.
    junk.writeDatagram("not a trap", QHostAddress(QString::fromLatin1(kStation)), kTrapPort);

    const QByteArray hilltop = "tramelon_traps_total{mac=\"2E:8B:F2:00:64:2A\"}";
    const QByteArray studio = "tramelon_traps_total{mac=\"2E:8B:F2:00:64:2B\"}";
    QByteArray metrics;
    // The wait lasts until both the dropped datagram and HILLTOP's trap are counted. The remaining
    // counters are then read from the same metrics body.
    QVERIFY(QTest::qWaitFor([&] {
        metrics = get(url);
        return sample(metrics, "tramelon_trap_datagrams_dropped_total") == 1 && sample(metrics, hilltop) == 1;
    }, 15000));
    QCOMPARE(sample(metrics, studio), 1.0);
    QCOMPARE(sample(metrics, "tramelon_traps_unknown_sender_total"), 1.0);
    QVERIFY(metrics.contains("# TYPE tramelon_traps_total counter"));

    if (QStandardPaths::findExecutable(QStringLiteral("promtool")).isEmpty())
        QSKIP("promtool is not installed (Debian package prometheus; scripts/install-deps.sh installs it)");
    QProcess promtool;
    promtool.setProcessChannelMode(QProcess::MergedChannels);
    // promtool check metrics reads the exposition text from standard input, so the write channel
    // must be closed before waiting.
    promtool.start(QStringLiteral("promtool"), {"check", "metrics"});
    QVERIFY(promtool.waitForStarted());
    promtool.write(metrics);
    promtool.closeWriteChannel();
    QVERIFY(promtool.waitForFinished(60000));
    QVERIFY2(promtool.exitCode() == 0, promtool.readAll().constData());
}

void TestServeTraps::trapPortInUse()
{
    const QString database = m_dir.filePath(QStringLiteral("nms.ini"));
    QFile file(database);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[2E8BF200642A]\nNAME=TX-HILLTOP\nROLE=2\nSNMPIP=127.0.100.42\n");
    file.close();
    QUdpSocket occupier;
    // DontShareAddress keeps serve from binding the same port beside this socket, which forces the
    // "in use" path.
    QVERIFY(occupier.bind(QHostAddress(QString::fromLatin1(kStation)), kBusyTrapPort, QAbstractSocket::DontShareAddress));

    // Said once, and the metrics are served all the same.
    ServeProcess serve;
    serve.start({"--database", database, "--listen", QStringLiteral("%1:0").arg(kStation), "--trap-listen",
                 QStringLiteral("%1:%2").arg(kStation).arg(kBusyTrapPort), "--local", kStation, "--port",
                 QString::number(kSnmpPort)});
    const QString url = serve.waitForListening();
    QVERIFY(!url.isEmpty());
    // The exact comparison shows the failure is reported once, with the port number, and that
    // nothing else is written.
    QCOMPARE(serve.err(), QStringLiteral("tramelon-snmp: Traps: cannot listen on %1: address already in use\n").arg(kBusyTrapPort));
    QVERIFY(get(url).contains("tramelon_up{"));
}

// Traps name the devices too: an address others can reach needs --allow-remote, as --listen does.
void TestServeTraps::trapListenOffLoopbackRefused()
{
    QProcess process;
    process.start(kTool, {"serve", "--database", m_dir.filePath(QStringLiteral("nms.ini")), "--listen",
                          QStringLiteral("%1:0").arg(kStation), "--trap-listen", QStringLiteral("0.0.0.0:%1").arg(kTrapPort)});
    QVERIFY(process.waitForFinished(15000));
    // Exit code 2 is what this refusal must produce, distinct from a normal stop's 0.
    QCOMPARE(process.exitCode(), 2);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(err.startsWith("tramelon-snmp: ") && err.contains("0.0.0.0"), qPrintable(err));
}

QTEST_GUILESS_MAIN(TestServeTraps)
#include "tst_serve_traps.moc"
