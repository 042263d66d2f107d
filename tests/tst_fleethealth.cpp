// The fleet monitor's health rules over pairs of polls, the parameters a poll reads, the status-bar
// summary, and the check that a datagram answers the request that was sent.
#include "getresponse.h"
#include "snmp/snmpcodec.h"
#include "fleet/fleethealth.h"
#include "snmp/replyacceptance.h"

#include <QtTest>

using namespace fleet;
using snmp::catalogue::Role;

namespace {

// The MAC every test target carries and that "mac=self" expands to in samples, so a poll answering
// with it counts as the element's own device.
constexpr char kMac[] = "2E:8B:F2:00:46:01";

// "decoder sfn 127.0.70.1": role (decoder, encoder or other), "sfn" when on, the address (or none).
PollTarget target(const QString &text)
{
    // Fields no word sets keep their PollTarget defaults; the empty text "" leaves the role unset,
    // which pollParameters expects to poll like an encoder.
    PollTarget t;
    t.mac = QString::fromLatin1(kMac);
    t.community = QStringLiteral("mossgate");
    // Words are split on single spaces with empty pieces dropped, and unknown words are ignored.
    // Any word containing a dot becomes the address, so "decoder" alone yields a target without
    // one, which the "no address" row relies on.
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (word == QLatin1String("decoder"))
            t.role = Role::Decoder;
        else if (word == QLatin1String("encoder"))
            t.role = Role::Encoder;
        else if (word == QLatin1String("sfn"))
            t.sfn = true;
        else if (word.contains(QLatin1Char('.')))
            t.address = word;
    }
    return t;
}

// "mac=...,ga=100,ba=0,rx=0,gs=80,bs=1": the answers of one poll; empty for no answer at all.
// "mac=self" stands for the element's own MAC.
PollSample sample(const QString &text)
{
    // Counters not named in the text stay empty, so a missing field models a counter the device
    // did not answer. The empty text gives a sample with nothing set, which judgePoll treats as a
    // poll with no answer.
    PollSample s;
    // The value is everything after the first '='. An unknown key stops the run through qFatal, so
    // a mistyped row fails loudly instead of quietly losing a counter.
    for (const QString &field : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString key = field.section(QLatin1Char('='), 0, 0);
        const QString value = field.section(QLatin1Char('='), 1);
        if (key == QLatin1String("mac"))
            s.mac = value == QLatin1String("self") ? QString::fromLatin1(kMac) : value;
        else if (key == QLatin1String("ga"))
            s.goodAudio = value.toLongLong();
        else if (key == QLatin1String("ba"))
            s.badAudio = value.toLongLong();
        else if (key == QLatin1String("rx"))
            s.badRx = value.toLongLong();
        else if (key == QLatin1String("gs"))
            s.goodSync = value.toLongLong();
        else if (key == QLatin1String("bs"))
            s.badSync = value.toLongLong();
        else
            qFatal("bad sample field %s", qPrintable(field));
    }
    return s;
}

// Copies the bytes held in b into a QByteArray so that a built request can sit in a QByteArray
// test column. b must hold a value, since it is dereferenced without a check.
QByteArray bytes(const std::optional<snmp::Bytes> &b)
{
    return QByteArray(reinterpret_cast<const char *>(b->data()), qsizetype(b->size()));
}

// A view over data's bytes, not a copy; it stays valid only while data lives and is unchanged,
// which holds across the single acceptsReply call that uses it.
std::span<const std::uint8_t> span(const QByteArray &data)
{
    return {reinterpret_cast<const std::uint8_t *>(data.constData()), std::size_t(data.size())};
}

// A device's GetResponse to a station GetRequest with this community, parameter and id.
QByteArray response(const char *community, std::uint8_t parameter, std::uint8_t id, const QByteArray &value)
{
    // Builds the GetResponse a device would send, with the community, parameter and request id set
    // per row, so each row of replyAnswers can alter one field against the awaited request.
    GetResponse answer;
    answer.community = community;
    answer.parameter = parameter;
    answer.requestId = integerContent(id);
    answer.value = value;
    return encode(answer);
}

} // namespace

// Data-driven Qt tests: each slot ending in _data fills a table whose rows QtTest feeds one by one
// to the slot of the same name.
class TestFleetHealth : public QObject
{
    Q_OBJECT

private slots:
    void judgePoll_data();
    void judgePoll();
    void baselineFollowsCompletePolls();
    void ratesOverTime_data();
    void ratesOverTime();
    void parseRate_data();
    void parseRate();
    void pollParameters_data();
    void pollParameters();
    void storeAnswer_data();
    void storeAnswer();
    void names();
    void summary_data();
    void summary();
    void replyAnswers_data();
    void replyAnswers();
};

void TestFleetHealth::judgePoll_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("before");   // state name in force
    QTest::addColumn<int>("missed");       // polls without an answer before this one
    QTest::addColumn<int>("incomplete");   // answered polls lacking a counter before this one
    QTest::addColumn<QString>("baseline"); // the last complete poll; empty for none
    QTest::addColumn<QString>("poll");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("reason"); // a part of the reason; "earlier reason" when it is kept
    QTest::addColumn<int>("missedAfter");

    // Shared targets and baselines. Where rows set no times, the expected reasons take a counter's
    // rise as its per-minute rate: ba 5→8 reads "3.0/min", above the default limit of 2/min, and
    // rx 7→17 reads "10/min".
    const QString dec = QStringLiteral("decoder 127.0.70.1");
    const QString decSfn = QStringLiteral("decoder sfn 127.0.70.1");
    const QString enc = QStringLiteral("encoder 127.0.70.1");
    const QString base = QStringLiteral("mac=self,ga=1000,ba=5,rx=7");
    const QString sfnBase = QStringLiteral("mac=self,ga=1000,ba=5,rx=7,gs=80,bs=2");

    // With no baseline there is nothing to compare against, so an answer from the element's own
    // MAC gives UNKNOWN and "first reading" instead of a verdict.
    QTest::newRow("first answer") << dec << "UNKNOWN" << 0 << 0 << "" << base << "UNKNOWN" << "first reading" << 0;
    QTest::newRow("no address") << "decoder" << "OK" << 0 << 0 << base << "" << "UNKNOWN"
                                << "no address in the record" << 0;
    QTest::newRow("growing") << dec << "UNKNOWN" << 0 << 0 << base << "mac=self,ga=8500,ba=5,rx=7" << "OK"
                             << "growing" << 0;
    // A foreign MAC wins over every counter rule, with or without a baseline; the reason names the
    // MAC the device answered with.
    QTest::newRow("another MAC") << dec << "OK" << 0 << 0 << base << "mac=2E:8B:F2:00:99:99,ga=9000,ba=5,rx=7"
                                 << "WRONG DEVICE" << "answers as 2E:8B:F2:00:99:99" << 0;
    QTest::newRow("another MAC at the first poll") << dec << "UNKNOWN" << 0 << 0 << "" << "mac=2E:8B:F2:00:99:99"
                                                   << "WRONG DEVICE" << "answers as 2E:8B:F2:00:99:99" << 0;
    // MACs compare without regard to case, so a lower-case answer is still the element's own
    // device.
    QTest::newRow("MAC in lower case is the same") << dec << "OK" << 0 << 0 << base
                                                   << "mac=2e:8b:f2:00:46:01,ga=9000,ba=5,rx=7" << "OK" << "" << 0;
    // A single miss keeps both the earlier state and its reason but counts the miss. Only the
    // second miss in a row (missed 1 → 2) turns the element DOWN, and the reason gives the running
    // count.
    QTest::newRow("one miss keeps OK") << dec << "OK" << 0 << 0 << base << "" << "OK" << "earlier reason" << 1;
    QTest::newRow("one miss keeps AUDIO LOST") << dec << "AUDIO LOST" << 0 << 0 << base << "" << "AUDIO LOST"
                                               << "earlier reason" << 1;
    QTest::newRow("second miss") << dec << "OK" << 1 << 0 << base << "" << "DOWN"
                                 << "no answer from 127.0.70.1 on 2 polls in a row" << 2;
    QTest::newRow("two misses from the start") << dec << "UNKNOWN" << 1 << 0 << "" << "" << "DOWN" << "on 2 polls" << 2;
    QTest::newRow("third miss") << dec << "DOWN" << 2 << 0 << base << "" << "DOWN" << "on 3 polls" << 3;
    // Any answer from the right device resets the miss count to 0, whatever the count was before.
    QTest::newRow("back after DOWN") << dec << "DOWN" << 5 << 0 << base << "mac=self,ga=90000,ba=5,rx=7" << "OK" << ""
                                     << 0;
    QTest::newRow("back after WRONG DEVICE") << dec << "WRONG DEVICE" << 0 << 0 << "" << base << "UNKNOWN"
                                             << "first reading" << 0;
    // The audio-stalled rows expect AUDIO LOST when OK audio frames did not grow at all, even when
    // bad counters rose in the same poll.
    QTest::newRow("audio stalled") << dec << "OK" << 0 << 0 << base << "mac=self,ga=1000,ba=5,rx=7" << "AUDIO LOST"
                                   << "OK audio frames stayed at 1000" << 0;
    QTest::newRow("audio stalled beats errors") << dec << "OK" << 0 << 0 << base << "mac=self,ga=1000,ba=9,rx=9"
                                                << "AUDIO LOST" << "stayed at 1000" << 0;
    QTest::newRow("encoder audio stalled") << enc << "OK" << 0 << 0 << base << "mac=self,ga=1000,ba=5,rx=7"
                                           << "AUDIO LOST" << "stayed" << 0;
    // Sync rules apply only to SFN targets: good syncs that stay flat, or bad syncs rising above
    // the limit, give SYNC. Without SFN, as in the later row, sync counters are ignored.
    QTest::newRow("good syncs stalled") << decSfn << "OK" << 0 << 0 << sfnBase
                                        << "mac=self,ga=9000,ba=5,rx=7,gs=80,bs=2" << "SYNC"
                                        << "good PTP syncs stayed at 80" << 0;
    QTest::newRow("bad syncs grew") << decSfn << "OK" << 0 << 0 << sfnBase << "mac=self,ga=9000,ba=5,rx=7,gs=160,bs=5"
                                    << "SYNC" << "bad PTP syncs at 3.0/min (above 2/min)" << 0;
    QTest::newRow("SFN encoder syncs stalled") << "encoder sfn 127.0.70.1" << "OK" << 0 << 0
                                               << "mac=self,ga=1000,ba=5,rx=7,gs=80"
                                               << "mac=self,ga=9000,ba=5,rx=7,gs=80" << "SYNC" << "stayed at 80" << 0;
    // An SFN encoder is judged on good syncs alone; without bad syncs in its samples, growing good
    // syncs are enough for OK.
    QTest::newRow("SFN encoder has no bad syncs") << "encoder sfn 127.0.70.1" << "OK" << 0 << 0
                                                  << "mac=self,ga=1000,ba=5,rx=7,gs=80"
                                                  << "mac=self,ga=9000,ba=5,rx=7,gs=160" << "OK" << "" << 0;
    QTest::newRow("sync beats errors") << decSfn << "OK" << 0 << 0 << sfnBase
                                       << "mac=self,ga=9000,ba=8,rx=7,gs=80,bs=2" << "SYNC" << "" << 0;
    QTest::newRow("without SFN syncs do not count") << dec << "OK" << 0 << 0 << base << "mac=self,ga=9000,ba=5,rx=7"
                                                    << "OK" << "" << 0;
    QTest::newRow("bad audio grew") << dec << "OK" << 0 << 0 << base << "mac=self,ga=9000,ba=8,rx=7" << "ERRORS"
                                    << "bad audio frames at 3.0/min (above 2/min)" << 0;
    // A rise of 1 (1.0/min) is at or below the 2/min limit, so one stray frame or sync leaves the
    // element OK with "no errors".
    QTest::newRow("one stray bad frame") << dec << "OK" << 0 << 0 << base << "mac=self,ga=9000,ba=6,rx=7" << "OK"
                                         << "no errors" << 0;
    QTest::newRow("one stray bad sync") << decSfn << "OK" << 0 << 0 << sfnBase
                                        << "mac=self,ga=9000,ba=5,rx=7,gs=160,bs=3" << "OK" << "no errors" << 0;
    QTest::newRow("bad RX grew") << enc << "OK" << 0 << 0 << base << "mac=self,ga=9000,ba=5,rx=10" << "ERRORS"
                                 << "bad RX frames at 3.0/min" << 0;
    QTest::newRow("both grew") << dec << "OK" << 0 << 0 << base << "mac=self,ga=9000,ba=8,rx=17" << "ERRORS"
                               << "bad audio frames at 3.0/min (above 2/min); bad RX frames at 10/min" << 0;
    QTest::newRow("errors stop") << dec << "ERRORS" << 0 << 0 << base << "mac=self,ga=9000,ba=5,rx=7" << "OK" << ""
                                 << 0;
    // A counter that went down is taken as a fresh start, not as a stall or an error: ga 1000→300
    // and ba 5→1 both stay OK.
    QTest::newRow("OK audio reset is a new start") << dec << "OK" << 0 << 0 << base << "mac=self,ga=300,ba=5,rx=7"
                                                   << "OK" << "" << 0;
    QTest::newRow("bad audio reset is not an error") << dec << "OK" << 0 << 0 << base << "mac=self,ga=9000,ba=1,rx=7"
                                                     << "OK" << "" << 0;
    // After a device restart every counter falls, and the rows expect OK from DOWN with the miss
    // count cleared.
    QTest::newRow("device restart resets all") << decSfn << "DOWN" << 3 << 0 << sfnBase
                                               << "mac=self,ga=40,ba=0,rx=0,gs=1,bs=0" << "OK" << "" << 0;
    // Counters are signed four-byte values on the device, so 2147483000 → -2147483000 is a wrap
    // that must not read as a drop to judge. Likewise ba going from 4294967295 to 0 must not read
    // as an error.
    QTest::newRow("counter wraps to negative") << dec << "OK" << 0 << 0 << "mac=self,ga=2147483000,ba=5,rx=7"
                                               << "mac=self,ga=-2147483000,ba=5,rx=7" << "OK" << "" << 0;
    QTest::newRow("bad counter wraps to zero") << dec << "OK" << 0 << 0 << "mac=self,ga=10,ba=4294967295,rx=7"
                                               << "mac=self,ga=20,ba=0,rx=7" << "OK" << "" << 0;
    // An answered poll lacking a counter is not a miss (missedAfter 0). The first such poll keeps
    // the earlier state and reason; a second (incomplete 1) gives UNKNOWN, naming each missing
    // counter.
    QTest::newRow("a counter missing once keeps the state") << dec << "AUDIO LOST" << 0 << 0 << base
                                                            << "mac=self,ga=9000,ba=5" << "AUDIO LOST" << "earlier reason" << 0;
    QTest::newRow("a counter missing twice") << dec << "OK" << 0 << 1 << base << "mac=self,ga=9000,ba=5" << "UNKNOWN"
                                             << "no answer about bad RX frames" << 0;
    QTest::newRow("bad syncs missing from an SFN decoder") << decSfn << "OK" << 0 << 1 << sfnBase
                                                           << "mac=self,ga=9000,ba=5,rx=7,gs=90" << "UNKNOWN"
                                                           << "no answer about bad PTP syncs" << 0;
    // Coming back from DOWN or WRONG DEVICE, those states no longer hold. A poll with missing
    // counters then gives UNKNOWN at once, even with no earlier incomplete poll.
    QTest::newRow("counters missing after DOWN") << dec << "DOWN" << 2 << 0 << base << "mac=self" << "UNKNOWN"
                                                 << "no answer about OK audio frames, bad audio frames, bad RX frames"
                                                 << 0;
    // The element itself again, one counter silent: WRONG DEVICE no longer holds, at once.
    QTest::newRow("back from WRONG DEVICE, a counter silent") << dec << "WRONG DEVICE" << 0 << 0 << ""
                                                              << "mac=self,ga=9000,ba=5" << "UNKNOWN"
                                                              << "no answer about bad RX frames" << 0;
}

void TestFleetHealth::judgePoll()
{
    QFETCH(QString, target);
    QFETCH(QString, before);
    QFETCH(int, missed);
    QFETCH(int, incomplete);
    QFETCH(QString, baseline);
    QFETCH(QString, poll);
    QFETCH(QString, state);
    QFETCH(QString, reason);
    QFETCH(int, missedAfter);

    // The history starts with the reason "earlier reason" so that rows can check a kept verdict by
    // looking for that text. `before` must be a valid state name, since healthFromName's result is
    // dereferenced.
    HealthHistory history;
    history.verdict = {*healthFromName(before), QStringLiteral("earlier reason")};
    history.missedPolls = missed;
    history.incompletePolls = incomplete;
    if (!baseline.isEmpty())
        history.baseline = sample(baseline);

    // The leading :: reaches the helper function, because the QString fetched above is also named
    // target and hides it.
    const HealthHistory next = fleet::judgePoll(::target(target), history, sample(poll));
    QCOMPARE(healthName(next.verdict.state), state);
    QVERIFY2(next.verdict.reason.contains(reason), qPrintable(next.verdict.reason));
    // Whatever the rule, the reason is never empty and stays on a single line.
    QVERIFY(!next.verdict.reason.isEmpty());
    QVERIFY(!next.verdict.reason.contains(QLatin1Char('\n')));
    QCOMPARE(next.missedPolls, missedAfter);
}

// Trace: poll 1 (ga 100, complete) becomes the baseline. Poll 2 lacks rx, so the baseline stays
// 100. Poll 3 has ga 100 against 100, giving AUDIO LOST. The miss leaves the baseline alone. Poll
// 5 has ga 101 against 100, giving OK, and becomes the new baseline.
void TestFleetHealth::baselineFollowsCompletePolls()
{
    const PollTarget t = target(QStringLiteral("decoder 127.0.70.1"));
    HealthHistory h;
    h = fleet::judgePoll(t, h, sample(QStringLiteral("mac=self,ga=100,ba=0,rx=0")));
    // An incomplete poll does not become the baseline: the next complete one compares with 100.
    h = fleet::judgePoll(t, h, sample(QStringLiteral("mac=self,ga=100,ba=0")));
    QCOMPARE(h.baseline->goodAudio, std::optional<qint64>(100));
    h = fleet::judgePoll(t, h, sample(QStringLiteral("mac=self,ga=100,ba=0,rx=0")));
    QCOMPARE(h.verdict.state, Health::AudioLost);
    // Nor does a miss.
    h = fleet::judgePoll(t, h, sample(QString()));
    h = fleet::judgePoll(t, h, sample(QStringLiteral("mac=self,ga=101,ba=0,rx=0")));
    QCOMPARE(h.verdict.state, Health::Ok);
    QCOMPARE(h.baseline->goodAudio, std::optional<qint64>(101));
}

void TestFleetHealth::ratesOverTime_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<double>("limit"); // the rules' threshold, per minute, for frames and syncs alike
    QTest::addColumn<QString>("polls"); // "SECONDS:BAD ...": when each poll ended and the error counter
    QTest::addColumn<QString>("state"); // after the last poll
    QTest::addColumn<QString>("reason");

    const QString dec = QStringLiteral("decoder 127.0.70.1");
    const QString decSfn = QStringLiteral("decoder sfn 127.0.70.1");
    // The rows expect a rate measured back to the poll about a minute old, with the span never
    // counted as less than a minute. For example, 50 bad frames in 2 s read 50/min, and 30 over
    // 600 s read 3.0/min.
    QTest::newRow("a stray frame between close polls") << dec << 2.0 << "0:0 2:1" << "OK" << "no errors";
    QTest::newRow("a burst between close polls") << dec << 2.0 << "0:0 2:50" << "ERRORS" << "at 50/min (above 2/min)";
    QTest::newRow("one a minute, polled every 30 s")
        << dec << 2.0 << "0:0 30:0 60:1 90:1 120:2 150:2 180:3 210:3 240:4" << "OK" << "no errors";
    // At 100 s the poll a minute back is the one at 40 s, with counter 2, so 2→5 gives 3.0/min,
    // above 2.
    QTest::newRow("three a minute, polled every 10 s")
        << dec << 2.0 << "0:0 10:0 20:1 30:1 40:2 50:2 60:3 70:3 80:4 90:4 100:5" << "ERRORS" << "at 3.0/min";
    QTest::newRow("few over a long interval") << dec << 2.0 << "0:0 600:10" << "OK" << "no errors";
    QTest::newRow("many over a long interval") << dec << 2.0 << "0:0 600:30" << "ERRORS" << "at 3.0/min";
    // At 60 s the window still reaches the 0:0 poll, so the burst of 30 counts (30/min). At 70 s
    // it starts at the 10 s poll, so the rise is 0.
    QTest::newRow("clean for a minute after a burst") << dec << 2.0 << "0:0 10:30 20:30 30:30 40:30 50:30 60:30 70:30"
                                                      << "OK" << "no errors";
    QTest::newRow("a burst still within the minute") << dec << 2.0 << "0:0 10:30 20:30 30:30 40:30 50:30 60:30"
                                                     << "ERRORS" << "at 30/min";
    QTest::newRow("a raised limit") << dec << 100.0 << "0:0 10:50" << "OK" << "no errors";
    // A limit of 0 makes any rise an error; the condition is strictly above the limit, since
    // 1.0/min fails here while 1.0/min passed under a limit of 2.
    QTest::newRow("limit 0: any bad frame") << dec << 0.0 << "0:0 10:1" << "ERRORS" << "at 1.0/min (above 0/min)";
    // A counter drop (100 → 0) or a clock going back (100 s → 50 s) discards the history and
    // measures from the poll after it. In "restart then quiet" only 0→1 remains; in the clock row
    // only 40→41 does.
    QTest::newRow("a device restart starts afresh") << dec << 2.0 << "0:100 10:0 20:3" << "ERRORS" << "at 3.0/min";
    QTest::newRow("restart then quiet") << dec << 2.0 << "0:100 10:0 20:1" << "OK" << "no errors";
    QTest::newRow("a clock that went back starts afresh") << dec << 2.0 << "100:0 50:40 60:41" << "OK" << "no errors";
    QTest::newRow("bad syncs above the limit") << decSfn << 2.0 << "0:0 10:5" << "SYNC" << "bad PTP syncs at 5.0/min";
    // At 130 s the poll a minute back is the one at 70 s, so 2→3 gives 1.0/min, within the limit.
    QTest::newRow("bad syncs below the limit") << decSfn << 2.0 << "0:0 10:1 70:2 130:3" << "OK" << "no errors";
}

void TestFleetHealth::ratesOverTime()
{
    QFETCH(QString, target);
    QFETCH(double, limit);
    QFETCH(QString, polls);
    QFETCH(QString, state);
    QFETCH(QString, reason);

    const PollTarget t = ::target(target);
    HealthRules rules;
    rules.badFramesPerMinute = limit;
    rules.badSyncsPerMinute = limit;
    HealthHistory h;
    // OK audio grows by 7500 every poll, so the stall rule never fires and only the bad counter
    // under test can change the verdict.
    qint64 good = 1000;
    for (const QString &poll : polls.split(QLatin1Char(' '))) {
        const qint64 seconds = poll.section(QLatin1Char(':'), 0, 0).toLongLong();
        const QString bad = poll.section(QLatin1Char(':'), 1);
        good += 7500;
        // The counter under test is bad PTP syncs on an SFN decoder, bad audio frames elsewhere.
        PollSample s = t.sfn ? sample(QStringLiteral("mac=self,ga=%1,ba=0,rx=0,gs=%1,bs=%2").arg(good).arg(bad))
                             : sample(QStringLiteral("mac=self,ga=%1,ba=%2,rx=0").arg(good).arg(bad));
        // takenMs is in milliseconds; the rows give seconds.
        s.takenMs = seconds * 1000;
        h = fleet::judgePoll(t, h, s, rules);
    }
    QCOMPARE(healthName(h.verdict.state), state);
    QVERIFY2(h.verdict.reason.contains(reason), qPrintable(h.verdict.reason));
    // The kept polls cover a minute and not much more, however long the element is watched.
    QVERIFY(h.marks.size() <= 8);
}

void TestFleetHealth::parseRate_data()
{
    QTest::addColumn<QString>("text");
    // -1 marks a refused text, since no accepted limit in these rows is negative.
    QTest::addColumn<double>("value"); // -1: refused

    QTest::newRow("whole") << "2" << 2.0;
    QTest::newRow("decimal") << "0.5" << 0.5;
    QTest::newRow("zero") << "0" << 0.0;
    // Surrounding blanks are accepted, but exponents, inf, nan, signs, a second point, the empty
    // text and values as large as 1000001 are all refused.
    QTest::newRow("blanks around") << " 3 " << 3.0;
    QTest::newRow("negative") << "-1" << -1.0;
    QTest::newRow("exponent") << "1e3" << -1.0;
    QTest::newRow("infinity") << "inf" << -1.0;
    QTest::newRow("not a number") << "nan" << -1.0;
    QTest::newRow("two points") << "1.2.3" << -1.0;
    QTest::newRow("empty") << "" << -1.0;
    QTest::newRow("too big") << "1000001" << -1.0;
}

void TestFleetHealth::parseRate()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    // parseRatePerMinute reports a refusal as an empty optional rather than a sentinel value.
    const std::optional<double> parsed = parseRatePerMinute(text);
    if (value < 0)
        QVERIFY2(!parsed, qPrintable(text));
    else
        QCOMPARE(parsed, std::optional<double>(value));
}

void TestFleetHealth::pollParameters_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QList<int>>("parameters");

    // The parameters are compared as an ordered list. 15 is the MAC and 16 is bad RX frames, as
    // the storeAnswer rows show. SFN adds 23 (good syncs), and 21 (bad syncs) only for decoders.
    QTest::newRow("decoder") << "decoder" << QList<int>{15, 4, 3, 16};
    QTest::newRow("decoder with SFN") << "decoder sfn" << QList<int>{15, 4, 3, 16, 23, 21};
    QTest::newRow("encoder") << "encoder" << QList<int>{15, 6, 5, 16};
    QTest::newRow("encoder with SFN") << "encoder sfn" << QList<int>{15, 6, 5, 16, 23};
    QTest::newRow("no role reads as an encoder") << "" << QList<int>{15, 6, 5, 16};
}

void TestFleetHealth::pollParameters()
{
    QFETCH(QString, target);
    QFETCH(QList<int>, parameters);
    // The leading :: reaches the helper hidden by the fetched QString of the same name.
    QCOMPARE(fleet::pollParameters(::target(target)), parameters);
}

void TestFleetHealth::storeAnswer_data()
{
    QTest::addColumn<int>("parameter");
    QTest::addColumn<QString>("text");
    // Expected results are written as sample text so they pass through the same parser as
    // judgePoll's rows; "" leaves every field empty.
    QTest::addColumn<QString>("expected"); // sample text; "" for nothing stored

    // A MAC is stored upper-cased, and an empty MAC text counts as no answer. A counter is stored
    // only when its text parses as a whole number, negatives included, so "12a" and an address
    // text store nothing.
    QTest::newRow("MAC upper-cased") << 15 << "2e:8b:f2:00:46:01" << "mac=2E:8B:F2:00:46:01";
    QTest::newRow("empty MAC is no answer") << 15 << "" << "";
    QTest::newRow("decoder OK audio") << 4 << "7500" << "ga=7500";
    QTest::newRow("encoder bad audio") << 5 << "3" << "ba=3";
    QTest::newRow("negative (a four-byte wrap)") << 16 << "-12" << "rx=-12";
    QTest::newRow("good syncs") << 23 << "80" << "gs=80";
    QTest::newRow("bad syncs") << 21 << "0" << "bs=0";
    QTest::newRow("not a number") << 4 << "12a" << "";
    QTest::newRow("address text") << 3 << "10.0.0.1" << "";
    // Parameter 17 is not one that storeAnswer keeps, so the sample stays empty.
    QTest::newRow("other parameter") << 17 << "5" << "";
}

void TestFleetHealth::storeAnswer()
{
    QFETCH(int, parameter);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    PollSample s;
    // Each counter compared below is an optional, so these checks also verify that nothing beyond
    // the one expected field was set.
    fleet::storeAnswer(s, parameter, text);
    const PollSample e = sample(expected);
    QCOMPARE(s.mac, e.mac);
    QCOMPARE(s.goodAudio, e.goodAudio);
    QCOMPARE(s.badAudio, e.badAudio);
    QCOMPARE(s.badRx, e.badRx);
    QCOMPARE(s.goodSync, e.goodSync);
    QCOMPARE(s.badSync, e.badSync);
}

void TestFleetHealth::names()
{
    // The order of allHealthStates() is fixed and matters: summary's count columns follow it.
    const QStringList expected = {"WRONG DEVICE", "DOWN", "AUDIO LOST", "SYNC", "ERRORS", "OK", "UNKNOWN", "INCOMPLETE"};
    QStringList names;
    for (const Health h : allHealthStates()) {
        names.append(healthName(h));
        // Every name maps back to its state, and the lookup is case-sensitive, so "ok" is refused.
        QCOMPARE(healthFromName(healthName(h)), std::optional<Health>(h));
    }
    QCOMPARE(names, expected);
    QVERIFY(!healthFromName(QStringLiteral("ok")));
}

void TestFleetHealth::summary_data()
{
    // Counts follow allHealthStates(): WRONG DEVICE, DOWN, AUDIO LOST, SYNC, ERRORS, OK, UNKNOWN,
    // INCOMPLETE.
    QTest::addColumn<QList<int>>("counts"); // per state in the order of allHealthStates()
    QTest::addColumn<QString>("text");

    // The text lists OK, UNKNOWN and INCOMPLETE first, then the remaining states from ERRORS back
    // to WRONG DEVICE, skipping zero counts. For example, {0,1,1,0,0,14,0,0} gives "14 OK, 1 AUDIO
    // LOST, 1 DOWN".
    QTest::newRow("example") << QList<int>{0, 1, 1, 0, 0, 14, 0, 0} << "14 OK, 1 AUDIO LOST, 1 DOWN";
    QTest::newRow("every state") << QList<int>{1, 2, 3, 4, 5, 6, 7, 8}
                                 << "6 OK, 7 UNKNOWN, 8 INCOMPLETE, 5 ERRORS, 4 SYNC, 3 AUDIO LOST, 2 DOWN, 1 WRONG DEVICE";
    QTest::newRow("all unknown") << QList<int>{0, 0, 0, 0, 0, 0, 3, 0} << "3 UNKNOWN";
    QTest::newRow("incomplete beside OK") << QList<int>{0, 0, 0, 0, 0, 2, 0, 1} << "2 OK, 1 INCOMPLETE";
    // With every count at zero the text is "no elements" rather than an empty string.
    QTest::newRow("none") << QList<int>{0, 0, 0, 0, 0, 0, 0, 0} << "no elements";
}

void TestFleetHealth::summary()
{
    QFETCH(QList<int>, counts);
    QFETCH(QString, text);
    // The map holds an entry for every state, zeros included, so summaryText itself must drop the
    // zero counts.
    QMap<Health, int> map;
    const QList<Health> states = allHealthStates();
    for (int i = 0; i < states.size(); ++i)
        map[states[i]] = counts[i];
    QCOMPARE(summaryText(map), text);
}

void TestFleetHealth::replyAnswers_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("accepted");

    const QByteArray gauge = QByteArray::fromHex("420201F4");
    // The baseline reply matches the awaited request on parameter 4 and request id 77. Each row
    // below changes one thing.
    const QByteArray good = response("mossgate", 4, 77, gauge);
    QTest::newRow("the answer") << good << true;
    QTest::newRow("another request id") << response("mossgate", 4, 78, gauge) << false;
    QTest::newRow("another parameter") << response("mossgate", 3, 77, gauge) << false;
    // A request id of 205 is refused even though 77 is awaited, which the row name ties to ids
    // above 127.
    QTest::newRow("request id above 127") << response("mossgate", 4, 205, gauge) << false;
    // A different community is still accepted; acceptance turns on id, parameter and form, not on
    // the community text.
    QTest::newRow("short community") << response("abc", 4, 77, gauge) << true;
    QByteArray request = bytes(snmp::buildGetRequest("mossgate", 4, 77));
    QTest::newRow("our own request echoed") << request << false;
    QByteArray v2 = good;
    // Byte 4 is changed to 1, the version the row names 2c, which must be refused.
    v2[4] = 1;
    QTest::newRow("version 2c") << v2 << false;
    // Both a shortened datagram and one with an extra byte are refused, so the encoded lengths
    // must match the datagram exactly.
    QTest::newRow("cut short") << good.left(good.size() - 3) << false;
    QTest::newRow("trailing byte") << good + QByteArray(1, '\0') << false;
    QTest::newRow("empty") << QByteArray() << false;
    QByteArray longLength = good;
    // Setting the outer length byte to 0x81 turns it into a long-form length, which is refused.
    longLength[1] = char(0x81);
    QTest::newRow("long-form length") << longLength << false;
    QByteArray otherTree = good;
    otherTree[40] = 0x05; // 1.3.6.1.4.1.1507919.5.4.0
    QTest::newRow("another OID") << otherTree << false;
}

void TestFleetHealth::replyAnswers()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, accepted);
    // The fleet's polls take their answers by the engine's rule; the sender is the one asked.
    constexpr std::uint32_t kDevice = 0x7F004601; // 127.0.70.1
    // Port 161 is the standard SNMP agent port. The awaited request is parameter 4 with id 77,
    // matching the good reply, and the sender address and port passed below equal the awaited
    // ones, so only the datagram's bytes decide.
    const snmp::AwaitedReply awaited{kDevice, 161, 77, 4};
    QCOMPARE(snmp::acceptsReply(awaited, kDevice, 161, span(reply)), accepted);
}

// Runs the tests without a GUI application object. The .moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestFleetHealth)
#include "tst_fleethealth.moc"
