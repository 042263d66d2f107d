#include "store/operatorstate.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

// Any bytes as an operator state file: what parses is written by the module's own writer and
// parses back to the same state, and that writing is stable. Then a state built from the input
// (notes with any characters, times near and far) survives the same round trip, and the one-line
// form of every note holds no character that could break a line or drive a terminal.
namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void checkRoundTrip(const store::OperatorState &state)
{
    const QByteArray written = store::serializeOperatorState(state);
    const store::OperatorStateParse back = store::parseOperatorState(written);
    check(back.state.has_value());
    check(*back.state == state);
    check(store::serializeOperatorState(*back.state) == written);
}

void checkShown(const QString &note)
{
    for (const QChar ch : store::displayNote(note))
        check(ch.category() != QChar::Other_Control && ch != QChar::LineSeparator && ch != QChar::ParagraphSeparator
              && ch.category() != QChar::Other_Format);
}

QString macFrom(FuzzedDataProvider &in)
{
    return QStringLiteral("2E:8B:F2:%1:%2:%3")
        .arg(in.ConsumeIntegral<uint8_t>(), 2, 16, QLatin1Char('0'))
        .arg(in.ConsumeIntegral<uint8_t>(), 2, 16, QLatin1Char('0'))
        .arg(in.ConsumeIntegral<uint8_t>(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

QDateTime timeFrom(FuzzedDataProvider &in)
{
    // Whole milliseconds between 1970 and 2200: what the file keeps.
    return QDateTime::fromMSecsSinceEpoch(in.ConsumeIntegralInRange<qint64>(0, 7258118400000LL), Qt::UTC);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const store::OperatorStateParse parsed = store::parseOperatorState(bytes);
    check(parsed.state.has_value() != !parsed.error.isEmpty());
    if (parsed.state) {
        checkRoundTrip(*parsed.state);
        for (const store::Acknowledgement &a : parsed.state->acknowledgements) {
            check(a.mac == a.mac.toUpper() && a.time.isValid() && a.note.size() <= store::kMaxNoteLength);
            checkShown(a.note);
        }
        for (const store::Maintenance &m : parsed.state->maintenance)
            check(m.start.isValid() && (!m.until || m.until->isValid()));
    }

    FuzzedDataProvider in(data, size);
    store::OperatorState state;
    while (in.remaining_bytes() > 0) {
        const QString mac = macFrom(in);
        const std::string user = in.ConsumeRandomLengthString(32);
        const std::string note = in.ConsumeRandomLengthString(store::kMaxNoteLength);
        const QString noteText = QString::fromUtf8(note).left(store::kMaxNoteLength);
        checkShown(noteText);
        if (in.ConsumeBool()) {
            state.acknowledge({mac, QString::fromUtf8(user), timeFrom(in), noteText});
        } else {
            std::optional<QDateTime> until;
            if (in.ConsumeBool())
                until = timeFrom(in);
            state.setMaintenance({mac, QString::fromUtf8(user), timeFrom(in), until, noteText});
        }
    }
    checkRoundTrip(state);
    return 0;
}
