#pragma once

#include <QByteArray>
#include <QByteArrayView>

// A scrape body sent gzipped when the client asks: 10,000 elements make megabytes of text that
// compress about tenfold.
namespace snmptool {

// Whether an Accept-Encoding header value accepts gzip: "gzip" or "*" with a quality above 0
// (RFC 9110 12.5.3). An empty or absent header accepts only the identity.
bool acceptsGzip(QByteArrayView acceptEncoding);

// A whole gzip stream (RFC 1952 header and trailer, not a bare zlib stream, which some clients
// refuse) of `data`.
QByteArray gzipCompress(QByteArrayView data);

} // namespace snmptool
