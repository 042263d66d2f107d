#pragma once

#include "ber.h"
#include "devicemodel.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// What the tests of the simulated device send it and read back, without sockets: requests whose
// TLVs are written here by hand (so they do not come from the code under test), the station's own
// requests and decoder, a clock moved by hand and the parameters each role lacks.
namespace devsimtest {

QByteArray hex(const char *text);
// Short and long length forms, as a request may carry either.
QByteArray tlv(quint8 tag, const QByteArray &content);
// 06 0B 2B 06 01 04 01 DC 84 4F 01 n 00: 1.3.6.1.4.1.1507919.1.n.0
QByteArray oidOf(int n);

struct Binding
{
    QByteArray oid;
    QByteArray value; // whole TLV
};

QByteArray message(quint8 pdu, const QByteArray &community, const QList<Binding> &bindings, int version = 0,
                   const QByteArray &requestId = hex("07"));
QByteArray get(const QByteArray &community, const QList<int> &parameters);
QByteArray set(const QByteArray &community, int parameter, quint8 tag, const QByteArray &content);

// The reply's fields, read with the simulator's BER reader (tested on its own in tst_devsim_agent).
struct Reply
{
    QByteArray community;
    quint8 pdu = 0;
    qint64 requestId = -1;
    qint64 status = -1;
    qint64 index = -1;
    QList<devsim::ber::Tlv> oids;
    QList<devsim::ber::Tlv> values;
};

std::optional<Reply> parseReply(const QByteArray &datagram);

// A clock the test moves by hand.
struct ManualClock
{
    std::shared_ptr<qint64> now = std::make_shared<qint64>(1000000);
    devsim::Clock clock() const
    {
        return [n = now] { return *n; };
    }
    void advance(qint64 ms) { *now += ms; }
};

// A device of `role` at 127.0.10.5 with these starting values; stops the test when refused.
devsim::DeviceModel makeModel(devsim::Role role, const QList<QPair<QString, QString>> &values = {},
                              devsim::Clock clock = {});

// The station's own decoder on a reply: what the station would show.
QString stationText(const QByteArray &reply);
QByteArray stationGet(int parameter, const char *community = "mossgate");
QByteArray stationSet(int parameter, std::uint8_t type, const char *value, const char *community = "wrenfold");

extern const QSet<int> kEncoderLacks;
extern const QSet<int> kDecoderLacks;
extern const QList<int> kEveryParameter;

} // namespace devsimtest
