/*
 * Two helpers for the serve tests. request sends a request with any HTTP verb and waits for the
 * reply while the event loop runs. writeDatabase writes plain INI sections, one per element.
 */
#include "servefixture.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTest>

HttpAnswer request(const QByteArray &verb, const QUrl &url)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    QNetworkReply *reply = manager.sendCustomRequest(request, verb);
    // If there is still no reply after 10 s, a default answer comes back: status 0, empty body,
    // NoError.
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000))
        return {};
    HttpAnswer answer;
    // Status is 0 when no HTTP status came back, for example when the connection failed.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    answer.body = reply->readAll();
    answer.error = reply->error();
    delete reply;
    return answer;
}

bool writeDatabase(const QString &path, const QList<QStringList> &elements)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (const QStringList &e : elements)
        file.write(QStringLiteral("[%1]\nNAME=%2\nIP=%3\nROLE=%4\nSNMPIP=%3\nSNMPRO=mossgate\nSNMPRW=wrenfold\n")
                       .arg(e[0], e[1], e[2], e[3])
                       .toUtf8()
                   + e.mid(4).join(QLatin1Char('\n')).toUtf8() + (e.size() > 4 ? "\n" : ""));
    return true;
}
