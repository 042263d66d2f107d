#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The head of one HTTP/1.x request, read by serve's own endpoint. Only what a scrape needs is
// kept; everything else in the head is checked for form and dropped.
namespace snmptool {

struct RequestHead
{
    QByteArray method;         // as sent: GET, HEAD, ...
    QByteArray path;           // the target without its query
    bool keepAlive = false;    // HTTP/1.1 unless "Connection: close"; HTTP/1.0 only when asked
    QByteArray acceptEncoding; // the Accept-Encoding values, joined by commas
    bool hasBody = false;      // a non-zero Content-Length or any Transfer-Encoding
    qsizetype length = 0;      // bytes of the head, its blank line included
};

enum class HeadStatus { Incomplete, Complete, Malformed };

// Reads a request head from the start of `data` (blank lines before it are skipped, as RFC 9112
// 2.2 allows). Incomplete while the blank line that ends it has not arrived.
HeadStatus parseRequestHead(QByteArrayView data, RequestHead *head);

} // namespace snmptool
