/*
 * Runs a Prometheus server in a temporary folder for a test and queries its HTTP API. start writes
 * a configuration that scrapes the given targets every second, adding rule files and an
 * Alertmanager target when those members are set. It then launches the executable with its output
 * merged into a log and waits for the readiness endpoint. query and waitForQuery go through get,
 * which records failures in m_error. waitForQuery polls until a non-empty result or the timeout,
 * and on timeout reports each target's scrape health. The destructor stops the process.
 */
#include "prometheusinstance.h"
#include "peerprocess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTest>

PrometheusInstance::PrometheusInstance() = default;

PrometheusInstance::~PrometheusInstance()
{
    // stopPeer returns at once when the process is not running, so a never-started instance is
    // fine here.
    stop();
}

QString PrometheusInstance::executable()
{
    // Empty when no prometheus is on the PATH; a test can check this before calling start.
    return QStandardPaths::findExecutable(QStringLiteral("prometheus"));
}

bool PrometheusInstance::start(const QString &address, quint16 port, const QStringList &targets)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    QString targetList;
    for (const QString &target : targets)
        targetList += (targetList.isEmpty() ? "'" : ", '") + target + "'";
    const QString config = m_dir.filePath(QStringLiteral("prometheus.yml"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = file.errorString();
        return false;
    }
    // The timeout must not exceed the interval, or Prometheus refuses the configuration.
    QString text = QStringLiteral("global:\n"
                                  "  scrape_interval: 1s\n"
                                  "  scrape_timeout: 1s\n"
                                  "  evaluation_interval: 1s\n"
                                  "scrape_configs:\n"
                                  "  - job_name: tramelon\n"
                                  "    static_configs:\n"
                                  "      - targets: [%1]\n")
                       .arg(targetList);
    if (!m_ruleFiles.isEmpty()) {
        text += QStringLiteral("rule_files:\n");
        for (const QString &rules : m_ruleFiles)
            text += QStringLiteral("  - '%1'\n").arg(rules);
    }
    if (!m_alertmanager.isEmpty())
        text += QStringLiteral("alerting:\n"
                               "  alertmanagers:\n"
                               "    - static_configs:\n"
                               "        - targets: ['%1']\n")
                    .arg(m_alertmanager);
    file.write(text.toUtf8());
    file.close();

    // The base URL uses the same address and port as the listen flag, so later requests reach this
    // server.
    m_base = QStringLiteral("http://%1:%2").arg(address).arg(port);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Both output channels go to one log file, which waitUntilReady and log() read.
    m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("prometheus.log")));
    // Storage goes inside the temporary folder, so no data survives to another instance.
    m_process.start(executable(), {QStringLiteral("--config.file=") + config,
                                   QStringLiteral("--storage.tsdb.path=") + m_dir.filePath(QStringLiteral("data")),
                                   QStringLiteral("--web.listen-address=%1:%2").arg(address).arg(port),
                                   QStringLiteral("--log.level=warn")});
    // This fails only when the program cannot be launched; readiness is checked next.
    if (!m_process.waitForStarted()) {
        m_error = m_process.errorString();
        return false;
    }
    // An empty string from waitUntilReady means ready, which leaves m_error empty.
    m_error = waitUntilReady(m_process, QUrl(m_base + QStringLiteral("/-/ready")), QStringLiteral("prometheus"),
                             m_dir.filePath(QStringLiteral("prometheus.log")));
    return m_error.isEmpty();
}

void PrometheusInstance::stop()
{
    stopPeer(m_process);
}

QString PrometheusInstance::log() const
{
    return logTail(const_cast<QTemporaryDir &>(m_dir).filePath(QStringLiteral("prometheus.log")));
}

bool PrometheusInstance::get(const QString &pathAndQuery, QByteArray *body)
{
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(m_base + pathAndQuery)));
    // Waits up to 5 s while processing events; no answer gets its own error, separate from an HTTP
    // error.
    const bool finished = QTest::qWaitFor([reply] { return reply->isFinished(); }, 5000);
    const bool ok = finished && reply->error() == QNetworkReply::NoError;
    if (!finished)
        m_error = QStringLiteral("no answer from prometheus to ") + pathAndQuery;
    else if (!ok)
        m_error = reply->errorString() + QLatin1Char(' ') + QString::fromUtf8(reply->readAll());
    else
        *body = reply->readAll();
    delete reply;
    return ok;
}

bool PrometheusInstance::query(const QString &promql, QJsonArray *result)
{
    // Every reserved character encoded: Go reads a bare '+' in a query string as a blank.
    QByteArray body;
    // For example, "up + 1" is sent as up%20%2B%201.
    if (!get(QStringLiteral("/api/v1/query?query=") + QString::fromLatin1(QUrl::toPercentEncoding(promql)), &body))
        return false;
    const QJsonObject answer = QJsonDocument::fromJson(body).object();
    // A body that is not JSON yields an empty object, so it fails this check too and the raw body
    // ends up in the error.
    if (answer.value("status").toString() != QLatin1String("success")) {
        m_error = QStringLiteral("query %1 failed: %2").arg(promql, QString::fromUtf8(body));
        return false;
    }
    *result = answer.value("data").toObject().value("result").toArray();
    return true;
}

bool PrometheusInstance::waitForQuery(const QString &promql, int timeoutMs, QJsonArray *result)
{
    // Cleared at the start; errors from failed attempts inside the loop stay until the final
    // message replaces them.
    m_error.clear();
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // An empty result is retried like an error, since a series appears only after scrapes have
        // run.
        if (query(promql, result) && !result->isEmpty())
            return true;
        QTest::qWait(250);
    }
    // The scrape's own complaint says more than an empty answer.
    QString scrape;
    QByteArray targets;
    // On timeout, each active target's scrape URL, health and last error are added to the message.
    // If this request also fails, the message just has no target part.
    if (get(QStringLiteral("/api/v1/targets"), &targets)) {
        const QJsonArray active =
            QJsonDocument::fromJson(targets).object().value("data").toObject().value("activeTargets").toArray();
        for (const QJsonValue &target : active)
            scrape += QStringLiteral(" [%1: %2 %3]")
                          .arg(target.toObject().value("scrapeUrl").toString(),
                               target.toObject().value("health").toString(),
                               target.toObject().value("lastError").toString());
    }
    // This replaces whatever get or query last left in m_error.
    m_error = QStringLiteral("no series for %1 within %2 ms%3").arg(promql).arg(timeoutMs).arg(scrape);
    return false;
}
