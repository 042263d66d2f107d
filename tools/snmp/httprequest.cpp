/*
 * Parses the head of one HTTP/1.x request into a RequestHead. It finds the blank line that ends
 * the head, checks the request line and every header for form, and keeps only the method, path,
 * keep-alive, accepted encodings and whether a body follows. Any head it cannot place is Malformed
 * rather than guessed at. Incomplete only means more bytes are needed, so a caller can call it
 * again as its buffer grows.
 */
#include "httprequest.h"

#include <QList>

#include <cstring>

namespace snmptool {

namespace {

// A token is one or more letters, digits or listed marks. The NUL test is needed because strchr
// counts the string's own terminator as a match and would otherwise let '\0' through.
bool isToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && (c == '\0' || std::strchr("!#$%&'*+-.^_`|~", c) == nullptr))
            return false;
    }
    return true;
}

} // namespace

HeadStatus parseRequestHead(QByteArrayView data, RequestHead *head)
{
    qsizetype start = 0;
    while (start < data.size() && (data[start] == '\r' || data[start] == '\n'))
        ++start;
    // The head ends at the first empty line, whether lines end in CR LF or a bare LF.
    qsizetype end = -1;
    // Each LF is checked for a second line end right after it. For "GET / HTTP/1.1\r\n\r\n" the
    // first LF is at 15 and 16..17 hold CR LF, so end is 18, the whole head.
    for (qsizetype at = data.indexOf('\n', start); at >= 0; at = data.indexOf('\n', at + 1)) {
        const qsizetype next = at + 1;
        if (next < data.size() && data[next] == '\n') {
            end = next + 1;
            break;
        }
        if (next + 1 < data.size() && data[next] == '\r' && data[next + 1] == '\n') {
            end = next + 2;
            break;
        }
    }
    // With no blank line yet the caller keeps reading; this function puts no bound on the size.
    if (end < 0)
        return HeadStatus::Incomplete;

    *head = RequestHead{};
    head->length = end;
    // Splitting on LF and chopping a trailing CR treats both line endings alike; the empty lines
    // left by the final blank line are then removed.
    QList<QByteArray> lines = data.sliced(start, end - start).toByteArray().split('\n');
    for (QByteArray &line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        return HeadStatus::Malformed;

    // A single space separates the three parts, so a doubled space yields an empty part and fails
    // the count or the token test.
    const QList<QByteArray> requestLine = lines.first().split(' ');
    if (requestLine.size() != 3 || !isToken(requestLine[0]) || !requestLine[1].startsWith('/'))
        return HeadStatus::Malformed;
    const QByteArray &version = requestLine[2];
    const bool http11 = version == "HTTP/1.1";
    if (!http11 && version != "HTTP/1.0")
        return HeadStatus::Malformed;
    head->method = requestLine[0];
    // The query is dropped, so "/metrics?x=1" is routed as "/metrics".
    const qsizetype query = requestLine[1].indexOf('?');
    head->path = query < 0 ? requestLine[1] : requestLine[1].left(query);

    bool close = false;
    bool keepAlive = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        // A line with no colon, or one that starts with a colon, is refused. So is a folded line,
        // since its leading blank fails the token test.
        const qsizetype colon = line.indexOf(':');
        // A blank before the colon is a smuggling trick (RFC 9112 5.1); obsolete folding likewise.
        if (colon <= 0 || !isToken(QByteArrayView(line).first(colon)))
            return HeadStatus::Malformed;
        const QByteArray name = line.left(colon).toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "connection") {
            // Connection options are matched case-insensitively and may be listed together, as in
            // "keep-alive, close".
            for (const QByteArray &option : value.toLower().split(',')) {
                close = close || option.trimmed() == "close";
                keepAlive = keepAlive || option.trimmed() == "keep-alive";
            }
        } else if (name == "accept-encoding") {
            // Repeated Accept-Encoding headers are joined as if sent on one line.
            if (!head->acceptEncoding.isEmpty())
                head->acceptEncoding += ',';
            head->acceptEncoding += value;
        } else if (name == "transfer-encoding") {
            // Any Transfer-Encoding counts as a body, whatever its value.
            head->hasBody = true;
        } else if (name == "content-length") {
            bool ok = false;
            const qlonglong length = value.toLongLong(&ok);
            if (!ok || length < 0)
                return HeadStatus::Malformed;
            // Content-Length must be a non-negative integer; "0" leaves hasBody false.
            head->hasBody = head->hasBody || length > 0;
        }
    }
    // HTTP/1.1 stays open unless told to close; HTTP/1.0 stays open only when asked. An HTTP/1.0
    // head with "Connection: keep-alive, close" gets false.
    head->keepAlive = http11 ? !close : keepAlive && !close;
    return HeadStatus::Complete;
}

} // namespace snmptool
