/*
 * Turns an ADDRESS:PORT text into the address and port serve binds, and says when binding there
 * needs --allow-remote. Only numeric addresses and the word "localhost" are taken, so no name is
 * ever looked up.
 */
#include "listenaddress.h"

#include "platform/commandline.h"
#include "platform/dottedquad.h"

namespace snmptool {

std::optional<ListenAddress> parseListenAddress(const QString &text, QString *error)
{
    // The last colon splits off the port, so "[::1]:9100" gives the host "[::1]". An unbracketed
    // IPv6 text leaves colons in its host and is refused below.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) {
        *error = QStringLiteral("listen address \"%1\" has no port (ADDRESS:PORT, e.g. 127.0.0.1:9100)").arg(text);
        return std::nullopt;
    }
    QString host = text.left(colon);
    const QString portText = text.mid(colon + 1);
    QString portError;
    const std::optional<quint16> port =
        platform::parsePort(QStringLiteral("listen address \"%1\"").arg(text), portText, &portError, true);
    if (!port) {
        *error = portError;
        return std::nullopt;
    }
    const bool bracketed = host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'));
    if (bracketed)
        host = host.mid(1, host.size() - 2);
    else if (host.contains(QLatin1Char(':'))) {
        *error = QStringLiteral("an IPv6 listen address goes in brackets, as in [::1]:9100: \"%1\"").arg(text);
        return std::nullopt;
    }
    ListenAddress listen;
    listen.port = *port;
    // "localhost" is matched in any case, only without brackets, and maps straight to 127.0.0.1.
    if (!bracketed && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        listen.address = QHostAddress(QHostAddress::LocalHost);
        return listen;
    }
    // The station's one reader of IPv4 texts: QHostAddress would also take shorthand ("127.1"),
    // and an operator's typo must not widen the bind. IPv6 only in brackets.
    bool valid = false;
    if (bracketed) {
        valid = listen.address.setAddress(host) && listen.address.protocol() == QAbstractSocket::IPv6Protocol;
    } else if (const std::optional<std::uint32_t> ipv4 = platform::parseDottedQuad(QStringView(host))) {
        listen.address = QHostAddress(quint32(*ipv4));
        valid = true;
    }
    if (!valid) {
        *error = QStringLiteral("bad address in listen address \"%1\"").arg(text);
        return std::nullopt;
    }
    return listen;
}

QString remoteRefusal(const ListenAddress &listen)
{
    // Any loopback address, IPv4 or IPv6, needs no permission; any other address returns the
    // refusal text naming it.
    if (listen.address.isLoopback())
        return {};
    return QStringLiteral("refusing to listen on %1: not a loopback address, and the metrics name every "
                          "device with its address; give --allow-remote to serve other hosts")
        .arg(listen.address.toString());
}

} // namespace snmptool
