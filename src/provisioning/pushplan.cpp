/*
 * Holds the fixed list of sets "Save changes" may send, along with the rules around it. Each
 * kSteps row ties a catalogue parameter to its set type, record key and failure text. It also
 * carries a predicate saying whether the panel's role and TX type call for it, and a reader taking
 * its value from the panel. differsFromStored picks the steps worth sending, echoMatches and
 * storedForm judge and keep the device's answer, and validatePanel and damagedValuesToWrite run
 * before anything goes out.
 */
#include "provisioning/pushplan.h"

#include "platform/dottedquad.h"
#include "store/element.h"
#include "store/elementrecord.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace provisioning {

namespace {

using namespace snmp::catalogue;
namespace k = store::key;

bool isEncoder(const PanelValues &p)
{
    return p.role == store::Role::Encoder;
}
bool isDecoder(const PanelValues &p)
{
    return p.role == store::Role::Decoder;
}
bool always(const PanelValues &)
{
    return true;
}

QString number(int value)
{
    return QString::number(value);
}

// An address field is read in its plain form: the device echoes "127.0.0.253" for "127.000.0.253",
// so sending, comparing and storing the typed text would call a taken set failed.
QString address(const QString &field)
{
    return platform::plainDottedQuad(field);
}

// The order here is the order pushSteps yields, so sends, changedSteps and the damaged lines all
// follow it. Rows 8a, 8b and 9 read the same remote address field, and at most one of them
// applies. An encoder with TX type 1 sends it as multicast and one with TX type 0 as remote; a
// decoder sends it as multicast.
constexpr PushStep kSteps[] = {
    {"1", DeviceName, 4, k::name, "Failed setting Device name!", always, [](const PanelValues &p) { return p.name; }},
    {"2", IpAddress, 64, k::ip, "Failed setting Device IP!", always, [](const PanelValues &p) { return address(p.ip); }},
    {"3", NetworkMask, 64, k::mask, "Failed setting ETH network mask!", always,
     [](const PanelValues &p) { return address(p.mask); }},
    {"4", Gateway, 64, k::gw, "Failed setting ETH gateway!", always, [](const PanelValues &p) { return address(p.gw); }},
    {"5", AudioSource, 66, k::input, "Failed setting audio source!", isEncoder,
     [](const PanelValues &p) { return number(p.audioInput); }},
    {"6", AudioFormat, 66, k::type, "Failed setting audio format!", always,
     [](const PanelValues &p) { return number(p.audioType); }},
    {"7", TxType, 66, k::tx, "Failed setting TX type!", isEncoder,
     [](const PanelValues &p) { return number(p.audioTx); }},
    {"8a", MulticastAddress, 64, k::multi, "Failed setting multicast IP!",
     [](const PanelValues &p) { return isEncoder(p) && p.audioTx == 1; },
     [](const PanelValues &p) { return address(p.remoteIp); }},
    {"8b", RemoteAddress, 64, k::remote, "Failed setting remote IP!",
     [](const PanelValues &p) { return isEncoder(p) && p.audioTx == 0; },
     [](const PanelValues &p) { return address(p.remoteIp); }},
    {"9", MulticastAddress, 64, k::multi, "Failed setting multicast IP!", isDecoder,
     [](const PanelValues &p) { return address(p.remoteIp); }},
    {"10", SfnOption, 66, k::sfn, "Failed setting SFN option!", always,
     [](const PanelValues &p) { return number(p.sfn); }},
    {"11", LowLatency, 66, k::llo, "Failed setting Low Latency option!", always,
     [](const PanelValues &p) { return number(p.lowLatency); }},
    {"12", AudioAttenuation, 66, k::att, "Failed setting Device audio attenuation!", isDecoder,
     [](const PanelValues &p) { return number(p.atten); }},
    {"13", BufferSize, 66, k::buf, "Failed setting buffer size!", isDecoder,
     [](const PanelValues &p) { return number(p.buffer); }},
    {"14", SilenceThreshold, 66, k::sdl, "Failed setting silence detector threshold level!", isDecoder,
     [](const PanelValues &p) { return number(p.silDetLevel); }},
    {"15", SilenceTimeout, 66, k::sdt, "Failed setting silence detector timeout!", isDecoder,
     [](const PanelValues &p) { return number(p.silDetTime); }},
    {"16", SilenceMode, 66, k::sdm, "Failed setting audio routing!", isDecoder,
     [](const PanelValues &p) { return number(p.silDetMode); }},
};

// The store's number reader, on the stored text and the panel's alike.
std::optional<double> asNumber(const QString &text)
{
    return store::numberFromStored(text);
}

// Looked up under the "Send_Configuration" translation context.
QString tr(const char *text)
{
    return QCoreApplication::translate("Send_Configuration", text);
}

} // namespace

std::span<const PushStep> pushSteps()
{
    return kSteps;
}

// Only set type 66 compares numerically: stored "01" and panel "1" are equal and not sent. Names
// and addresses compare as exact text.
bool differsFromStored(const PushStep &step, const QString &panelValue, const QString &stored)
{
    if (step.setType != 66)
        return panelValue != stored;
    const auto storedNumber = asNumber(stored);
    const auto panelNumber = asNumber(panelValue);
    return !storedNumber || !panelNumber || *storedNumber != *panelNumber;
}

bool echoMatches(const PushStep &step, const QString &panelValue, const QString &echo)
{
    return echoVerifies(step.setType, panelValue, echo);
}

// Only the device name is re-encoded for the record; every other echo is stored as the device
// answered it.
QString storedForm(const PushStep &step, const QString &echo)
{
    return step.number == DeviceName ? store::Encode_Name(echo) : echo;
}

// A list with nothing selected yields "-1", which toInt reads as below zero; steps of other set
// types are never refused here.
std::optional<QString> unsendable(const PushStep &step, const QString &panelValue)
{
    if (step.setType == 66 && panelValue.toInt() < 0)
        return tr("Nothing is selected in the list.");
    return std::nullopt;
}

// Length and characters are checked in UTF-16 units on both the typed and the upper-case form. A
// character whose upper case leaves Latin-1, such as ÿ becoming U+0178, is refused, and so is any
// whose upper case changes the length.
bool isSendableName(const QString &name)
{
    if (name.isEmpty() || name.size() > 16)
        return false;
    // Stored upper-case: both forms must fit one byte per character, and control codes have no place.
    const QString stored = name.toUpper();
    for (const QString &form : {name, stored}) {
        for (const QChar ch : form) {
            const char16_t c = ch.unicode();
            if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c > 0xFF)
                return false;
        }
    }
    return stored.size() == name.size();
}

// The checks run in this order, and the first that fails gives the message.
std::optional<QString> validatePanel(const PanelValues &panel, const store::ElementDatabase &database)
{
    if (panel.elementMac == QLatin1String("<Unknown>"))
        return tr("No Network Element selected!");
    // A decoder has neither an audio source nor a TX type (its record holds none), so only an
    // element that sends them needs them chosen.
    const bool audioOk = panel.audioType >= 0
                         && (panel.role == store::Role::Decoder
                             || (panel.audioInput >= 0 && panel.audioTx >= 0));
    if (!audioOk)
        return tr("Please verify that all audio fields are correct!");
    if (!isSendableName(panel.name))
        return tr("Please verify that the name field is correct!");
    // All four addresses are checked whatever the element's role, the remote address included.
    for (const QString *address : {&panel.ip, &panel.mask, &panel.gw, &panel.remoteIp}) {
        if (!store::IsValidIPAddress(*address))
            return tr("Please verify that all IP fields are correct!");
    }
    if (!database.exists())
        return tr("The local database in your computer, is corrupted!");
    return std::nullopt;
}

// Lines follow the push's step order, not the damaged list's, and cover only steps that apply and
// would send. For example, buf stored as "99" with the panel showing its fallback 1 differs and
// gives "Buffer size: the record holds "99"".
QStringList damagedValuesToWrite(const PanelValues &panel, const QList<DamagedValue> &damaged)
{
    QStringList lines;
    for (const PushStep &step : pushSteps()) {
        if (!step.applies(panel))
            continue;
        for (const DamagedValue &d : damaged) {
            if (qstrcmp(d.key, step.key) == 0 && differsFromStored(step, step.panelValue(panel), d.stored))
                lines.append(QStringLiteral("%1: the record holds \"%2\"").arg(fieldCaption(QString::fromLatin1(d.key)), d.stored));
        }
    }
    return lines;
}

QString sendQuestion(const QStringList &damagedLines)
{
    QString text = tr("This configuration will be sent to selected Network Element and\n"
                      "will also be saved to local database in your computer. \n"
                      "Are you sure?");
    // Without damaged lines the question is the plain three-line text.
    if (!damagedLines.isEmpty()) {
        text += QStringLiteral("\n\nThe stored record of this element is damaged; Save also writes these fields as "
                               "the panel shows them:\n")
                + damagedLines.join(QLatin1Char('\n'));
    }
    return text;
}

QString progressCountText(int current, int total)
{
    return QStringLiteral("Parameter %1 of %2").arg(current).arg(total);
}

// Total 3, finished 1, 2500 ms into the current step at 6000 ms a step: 2·6000 − 2500 = 9500 ms,
// rounded up to 10 s. Once every step is finished nothing is subtracted, and the result is 0.
int pushSecondsLeft(int total, int finished, qint64 msIntoCurrentStep, int stepMs)
{
    const qint64 left = qint64(qMax(0, total - finished)) * stepMs - (finished < total ? msIntoCurrentStep : 0);
    return int((qMax<qint64>(0, left) + 999) / 1000);
}

// 65 seconds give "About 1 min 5 s left"; zero or less reads "Finishing...".
QString timeLeftText(int seconds)
{
    if (seconds <= 0)
        return QStringLiteral("Finishing...");
    if (seconds < 60)
        return QStringLiteral("About %1 s left").arg(seconds);
    return QStringLiteral("About %1 min %2 s left").arg(seconds / 60).arg(seconds % 60);
}

} // namespace provisioning
