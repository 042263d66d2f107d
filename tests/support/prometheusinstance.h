#pragma once

#include <QJsonArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Debian's real Prometheus server, run by a test on loopback: a generated configuration that
// scrapes the given targets every second, storage in a temporary folder, stopped and removed
// with the object.
//
//     if (PrometheusInstance::executable().isEmpty())
//         QSKIP("prometheus is not installed ...");
//     PrometheusInstance prometheus;
//     QVERIFY2(prometheus.start("127.0.80.1", 19190, {"127.0.80.1:19080"}), qPrintable(prometheus.error()));
//     QJsonArray series;
//     QVERIFY(prometheus.waitForQuery("tramelon_up", 20000, &series)); // a non-empty answer
class PrometheusInstance
{
public:
    PrometheusInstance();
    ~PrometheusInstance();
    PrometheusInstance(const PrometheusInstance &) = delete;
    PrometheusInstance &operator=(const PrometheusInstance &) = delete;

    // The prometheus program on PATH, empty when it is not installed.
    static QString executable();

    // Before start(): rule files to evaluate (every second) and an Alertmanager ("address:port")
    // to send their alerts to.
    void setRuleFiles(const QStringList &files) { m_ruleFiles = files; }
    void setAlertmanager(const QString &hostPort) { m_alertmanager = hostPort; }

    // Starts it listening on address:port and waits until it says it is ready.
    bool start(const QString &address, quint16 port, const QStringList &targets);
    void stop();
    QString error() const { return m_error; }
    // Its own log, for a failure message.
    QString log() const;

    // One instant query through the HTTP API; the "result" array, or false (error()).
    bool query(const QString &promql, QJsonArray *result);
    // Queries until the result is not empty or the time is up; the test's event loop keeps running.
    bool waitForQuery(const QString &promql, int timeoutMs, QJsonArray *result);

private:
    bool get(const QString &pathAndQuery, QByteArray *body);

    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_base;
    QString m_error;
    QStringList m_ruleFiles;
    QString m_alertmanager;
};
