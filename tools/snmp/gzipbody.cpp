/*
 * Decides from an Accept-Encoding header value whether a body may be sent gzipped, and compresses
 * a whole body into a single gzip stream with one deflate call.
 */
#include "gzipbody.h"

#include <QList>

#include <zlib.h>

namespace snmptool {

bool acceptsGzip(QByteArrayView acceptEncoding)
{
    bool gzip = false;
    bool gzipSaid = false;
    bool star = false;
    // Each comma item is a coding with optional ';' parameters. A later item for the same coding
    // overrides an earlier one.
    for (const QByteArray &item : acceptEncoding.toByteArray().split(',')) {
        const QList<QByteArray> parts = item.split(';');
        const QByteArray coding = parts.first().trimmed().toLower();
        bool accepted = true;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QByteArray parameter = parts[i].trimmed().toLower();
            if (!parameter.startsWith("q="))
                continue;
            bool ok = false;
            const double quality = parameter.mid(2).toDouble(&ok);
            // A q that does not parse counts as a refusal, as does q=0. "gzip;q=0.5" is accepted.
            accepted = ok && quality > 0;
        }
        if (coding == "gzip" || coding == "x-gzip") {
            gzip = accepted;
            gzipSaid = true;
        } else if (coding == "*") {
            star = accepted;
        }
    }
    // A named coding outranks the wildcard: "gzip;q=0, *" refuses gzip.
    return gzipSaid ? gzip : star;
}

QByteArray gzipCompress(QByteArrayView data)
{
    z_stream stream{};
    // 15 bits of window plus 16: zlib writes the gzip wrapper instead of its own.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // The buffer is sized by deflateBound for this input, so one Z_FINISH call can finish the
    // stream.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    const qsizetype written = qsizetype(stream.total_out);
    deflateEnd(&stream);
    // An empty array stands for failure.
    if (result != Z_STREAM_END)
        return {};
    out.truncate(written);
    return out;
}

} // namespace snmptool
