#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QString>
#include <QStringList>
#include <QUrl>

// What the tests of `serve` share: one HTTP request to it, and a database of plain records.
struct HttpAnswer
{
    int status = 0;
    QByteArray contentType;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
};

// VERB on URL; an empty answer when none came within 10 s.
HttpAnswer request(const QByteArray &verb, const QUrl &url);

// Each element: {section, name, address, role[, more "KEY=value" lines]}.
[[nodiscard]] bool writeDatabase(const QString &path, const QList<QStringList> &elements);
