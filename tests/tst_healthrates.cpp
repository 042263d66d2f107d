// The rate rules of the fleet's health against the simulator's own counters: a simulated device's
// background error rate, watched for many simulated minutes at the station's and the tools' poll
// intervals, gives the state the rules promise, and a healthy one never leaves OK.
#include "devicemodel.h"
#include "deviceconfig.h"
#include "fleet/fleethealth.h"
#include "platform/settingsstore.h"
#include "snmp/catalogue.h"
#include "station/fleetservices.h"

#include <QtTest>

using namespace fleet;

namespace {

// One poll of the model as the monitor makes it: the same parameters, read as the answers' text.
PollSample poll(const devsim::DeviceModel &model, const PollTarget &target, qint64 nowMs)
{
    PollSample s;
    for (const int parameter : pollParameters(target))
        storeAnswer(s, parameter, model.valueText(parameter));
    s.takenMs = nowMs;
    return s;
}

} // namespace

class TestHealthRates : public QObject
{
    Q_OBJECT

private slots:
    void backgroundRates_data();
    void backgroundRates();
    void backgroundKey_data();
    void backgroundKey();
    void stationSettings_data();
    void stationSettings();
};

void TestHealthRates::backgroundRates_data()
{
    QTest::addColumn<QString>("device");  // the simulator's own device text
    QTest::addColumn<int>("interval");    // seconds between polls
    QTest::addColumn<QString>("expected"); // the state every judgement after the first gives
    QTest::addColumn<QString>("reason");   // a part of the last reason

    QTest::newRow("decoder, no background errors, 10 s") << "decoder@127.0.70.1,background=0" << 10 << "OK" << "no errors";
    QTest::newRow("decoder, the default, 10 s") << "decoder@127.0.70.1" << 10 << "OK" << "no errors";
    QTest::newRow("decoder, the default, 2 s") << "decoder@127.0.70.1" << 2 << "OK" << "no errors";
    QTest::newRow("decoder, the default, 5 min") << "decoder@127.0.70.1" << 300 << "OK" << "no errors";
    QTest::newRow("encoder, the default, 10 s") << "encoder@127.0.70.1" << 10 << "OK" << "no errors";
    QTest::newRow("SFN decoder, the default, 10 s") << "decoder@127.0.70.1,sfn=1" << 10 << "OK" << "no errors";
    QTest::newRow("SFN encoder, the default, 10 s") << "encoder@127.0.70.1,sfn=1" << 10 << "OK" << "no errors";
    QTest::newRow("decoder, one a minute, 10 s") << "decoder@127.0.70.1,background=1" << 10 << "OK" << "no errors";
    QTest::newRow("decoder, one a minute, 2 s") << "decoder@127.0.70.1,background=1" << 2 << "OK" << "no errors";
    QTest::newRow("SFN decoder, one a minute, 10 s") << "decoder@127.0.70.1,sfn=1,background=1" << 10 << "OK"
                                                     << "no errors";
    QTest::newRow("decoder, ten a minute, 10 s") << "decoder@127.0.70.1,background=10" << 10 << "ERRORS"
                                                 << "bad audio frames at ";
    QTest::newRow("decoder, ten a minute, 5 min") << "decoder@127.0.70.1,background=10" << 300 << "ERRORS"
                                                  << "bad RX frames at 10/min (above 2/min)";
    QTest::newRow("SFN decoder, ten a minute, 10 s") << "decoder@127.0.70.1,sfn=1,background=10" << 10 << "SYNC"
                                                     << "bad PTP syncs at ";
    QTest::newRow("decoder, a bad frame a second") << "decoder@127.0.70.1,background=0,badaudio=1" << 10 << "ERRORS"
                                                   << "bad audio frames at 60/min";
}

void TestHealthRates::backgroundRates()
{
    QFETCH(QString, device);
    QFETCH(int, interval);
    QFETCH(QString, expected);
    QFETCH(QString, reason);

    const devsim::ParsedDevice parsed = devsim::parseDevice(device);
    QVERIFY2(parsed.config, qPrintable(parsed.error));
    // The model reads its clock through this variable, captured by reference, so every step of
    // nowMs below also moves the device's time; 5000 is the start that the grace check and the
    // judgement count both subtract.
    qint64 nowMs = 5000;
    QString error;
    // create gives no model and fills error when the parsed config cannot be built, which the next
    // check reports.
    auto model = devsim::DeviceModel::create(*parsed.config, [&nowMs] { return nowMs; }, &error);
    QVERIFY2(model, qPrintable(error));

    // The target is built as the monitor would: the simulator's role is mapped onto the
    // catalogue's role.
    PollTarget target;
    target.mac = model->mac();
    target.address = parsed.config->address;
    target.role = model->role() == devsim::Role::Encoder ? snmp::catalogue::Role::Encoder : snmp::catalogue::Role::Decoder;
    // The SFN flag is read back from the model's own "sfn" parameter, so a device text without the
    // key still gets whatever the model holds.
    target.sfn = model->valueText(devsim::parameterForKey(QStringLiteral("sfn"))) == QLatin1String("1");

    // Three simulated hours, polled as the monitor does; only the clock moves.
    const qint64 endMs = 3 * 3600 * 1000;
    // The first poll has no earlier sample to compare with, so its verdict must be Unknown; each
    // later judgement is given the history the previous one returned.
    HealthHistory h;
    h = judgePoll(target, h, poll(*model, target, nowMs));
    QCOMPARE(h.verdict.state, Health::Unknown);
    // judgements counts the polls after the first; others collects every checked poll whose state
    // differs from the expected one.
    int judgements = 0;
    QStringList others;
    // The check is made before the step, so the last poll may land up to one interval past endMs.
    while (nowMs < endMs) {
        nowMs += qint64(interval) * 1000;
        h = judgePoll(target, h, poll(*model, target, nowMs));
        // States are only checked from one rate window plus one interval after the start, because
        // a burst needs a whole window before it shows as a rate.
        ++judgements;
        // A burst needs the minute to be seen as a rate; from then on the state holds.
        if (nowMs >= 5000 + HealthRules::kWindowMs + qint64(interval) * 1000 && healthName(h.verdict.state) != expected)
            others << QStringLiteral("%1 s: %2 (%3)").arg(nowMs / 1000).arg(healthName(h.verdict.state), h.verdict.reason);
    }
    // Only the first five mismatches are printed, so a row that is wrong for hours stays readable.
    QVERIFY2(others.isEmpty(), qPrintable(others.mid(0, 5).join(QLatin1Char('\n'))));
    // The reason is matched as a substring of the last verdict only. The 10 s rows give just a
    // prefix, while the 5 min row pins the full text, rate and limit included.
    QVERIFY2(h.verdict.reason.contains(reason), qPrintable(h.verdict.reason));
    // The count is the ceiling of (endMs - 5000) / interval. At 10 s that is 10,795,000 / 10,000 =
    // 1079.5, so 1080 judgements; at 300 s it is 35.98, so 36.
    QCOMPARE(judgements, int((endMs - 5000 + qint64(interval) * 1000 - 1) / (qint64(interval) * 1000)));

    // The healthy rows are no trick of a silent counter: the device did lose frames meanwhile.
    if (!device.contains(QLatin1String("background=0"))) {
        // Rows with the default rate are checked too. The badaudio row is skipped because its text
        // holds background=0.
        const qint64 bad = model->valueText(model->role() == devsim::Role::Encoder ? snmp::catalogue::EncoderBadAudioFrames
                                                                                  : snmp::catalogue::DecoderBadAudioFrames)
                               .toLongLong();
        // At least 15 bad frames over three hours shows the counter really moved, so an OK verdict
        // came from the rate rule and not from a counter that stood still.
        QVERIFY2(bad >= 15, qPrintable(QString::number(bad)));
    }
}

// A perMinute of -1 marks text the parser must refuse. An exponent, nan, the empty text and values
// above 60000 are all refused, even though some of them read as numbers.
void TestHealthRates::backgroundKey_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<double>("perMinute"); // -1: refused

    QTest::newRow("decimal") << "0.25" << 0.25;
    QTest::newRow("off") << "0" << 0.0;
    QTest::newRow("whole") << "12" << 12.0;
    QTest::newRow("negative") << "-1" << -1.0;
    QTest::newRow("exponent") << "1e2" << -1.0;
    QTest::newRow("not a number") << "nan" << -1.0;
    QTest::newRow("too many") << "60001" << -1.0;
    QTest::newRow("empty") << "" << -1.0;
}

void TestHealthRates::backgroundKey()
{
    QFETCH(QString, value);
    QFETCH(double, perMinute);
    // The value is appended to a fixed decoder text, so only the background key can make the parse
    // fail.
    const devsim::ParsedDevice parsed = devsim::parseDevice(QStringLiteral("decoder@127.0.70.1,background=") + value);
    // A refused row must give no config, and its error must name the key.
    if (perMinute < 0) {
        QVERIFY(!parsed.config);
        QVERIFY2(parsed.error.contains(QLatin1String("background")), qPrintable(parsed.error));
        return;
    }
    QVERIFY2(parsed.config, qPrintable(parsed.error));
    // An exact double comparison holds because 0.25, 0 and 12 are exactly representable.
    QCOMPARE(parsed.config->backgroundErrorsPerMinute, perMinute);
}

// Each row writes both keys, so no row sees values stored by an earlier one. Zero is kept as a
// limit, while non-numeric and negative texts fall back to the HealthRules defaults.
void TestHealthRates::stationSettings_data()
{
    QTest::addColumn<QString>("errors"); // the stored texts; empty: none stored
    QTest::addColumn<QString>("syncs");
    QTest::addColumn<double>("errorsLimit");
    QTest::addColumn<double>("syncsLimit");

    QTest::newRow("none stored") << "" << "" << HealthRules::kDefaultBadFramesPerMinute << HealthRules::kDefaultBadSyncsPerMinute;
    QTest::newRow("both stored") << "10" << "0.5" << 10.0 << 0.5;
    QTest::newRow("zero: any error counts") << "0" << "0" << 0.0 << 0.0;
    QTest::newRow("not numbers keep the defaults") << "many" << "-3" << HealthRules::kDefaultBadFramesPerMinute
                                                   << HealthRules::kDefaultBadSyncsPerMinute;
}

void TestHealthRates::stationSettings()
{
    QFETCH(QString, errors);
    QFETCH(QString, syncs);
    QFETCH(double, errorsLimit);
    QFETCH(double, syncsLimit);
    // Saving an empty text stands for no stored value, as the errors column notes.
    QVERIFY(platform::saveSetting(QString::fromLatin1(platform::kSettingErrorsPerMinute), errors));
    QVERIFY(platform::saveSetting(QString::fromLatin1(platform::kSettingBadSyncsPerMinute), syncs));
    // The rules are read back through the station's settings path, not built from the texts
    // directly.
    const HealthRules rules = station::FleetServices::storedHealthRules();
    QCOMPARE(rules.badFramesPerMinute, errorsLimit);
    QCOMPARE(rules.badSyncsPerMinute, syncsLimit);
}

QTEST_GUILESS_MAIN(TestHealthRates)
#include "tst_healthrates.moc"
