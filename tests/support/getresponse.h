#pragma once

#include <QByteArray>

#include <cstdint>

// A device's SNMPv1 GetResponse built field by field, as a device writes it, for tests that play
// a device or forge one. Lengths are short-form and computed, so any value and community fit.
struct GetResponse
{
    QByteArray community = "mossgate";
    QByteArray requestId = QByteArray(1, '\x01'); // the INTEGER's content bytes
    std::uint8_t errorStatus = 0;
    std::uint8_t errorIndex = 0;
    std::uint8_t parameter = 15;                   // last-but-one arc of the device's OID
    QByteArray value = QByteArray::fromHex("0500"); // a whole TLV: tag, length, content
    std::uint8_t pduTag = 0xA2;                      // GetResponse; 0xA0 a GetRequest, 0xA3 a SetRequest
};

QByteArray tlv(std::uint8_t tag, const QByteArray &content);
QByteArray encode(const GetResponse &response);

// The fields of a station's request (community, request id, parameter, the value it carries) read
// back by tag and length, made a GetResponse; the community is empty when the bytes are not one.
GetResponse fieldsOf(const QByteArray &request);
// The answer a device gives to `request`, carrying `value` (a whole TLV).
QByteArray answerTo(const QByteArray &request, const QByteArray &value, std::uint8_t errorStatus = 0);
// The content bytes of a non-negative INTEGER (a request id), as BER writes it.
QByteArray integerContent(std::uint32_t value);
// An OCTET STRING and a Gauge32 value TLV.
QByteArray octetString(const QByteArray &bytes);
QByteArray gauge(std::uint32_t value);
