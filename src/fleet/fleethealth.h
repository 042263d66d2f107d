#pragma once

#include "snmp/catalogue.h"

#include <QList>
#include <QMap>
#include <QString>

#include <deque>
#include <optional>

// The health rules of the fleet monitor, as plain functions over two polls of one element, so a
// table of samples checks them without a socket.
namespace fleet {

// The states a poll gives, worst first: when a poll shows several faults, the element takes the
// worst. Incomplete is no poll's: a record that lacks keys the enrolment writes (or holds one
// damaged) is never polled as a device of a guessed role.
enum class Health { WrongDevice, Down, AudioLost, Sync, Errors, Ok, Unknown, Incomplete };

// "WRONG DEVICE", "DOWN", "AUDIO LOST", "SYNC", "ERRORS", "OK", "UNKNOWN", "INCOMPLETE".
QString healthName(Health health);
std::optional<Health> healthFromName(const QString &name);
// Every state, worst first.
QList<Health> allHealthStates();
// A state the operator has to look at: every judged state but OK and UNKNOWN (a record too
// incomplete to poll is one too). The "next problem" key, the problem count and the
// notifications share it.
bool isProblem(Health health);

// What one element is, as far as polling it goes: from its database record.
struct PollTarget
{
    QString mac;       // colon form, from the section name: the MAC the device must answer with
    QString address;   // "snmpip" as stored; empty when the record has none
    std::optional<quint32> ipv4; // "snmpip" read by the one address reader
    QString community; // "snmpro"
    snmp::catalogue::Role role = snmp::catalogue::Role::Unknown; // DECODER reads 4/3, others 6/5
    bool sfn = false;  // "sfn" reads as 1: PTP syncs are read too
};

// The parameters a poll reads, in order: the MAC first, then the counters of the role.
QList<int> pollParameters(const PollTarget &target);

// One poll of one element. Values are the decoded answers; nothing where no answer came.
struct PollSample
{
    std::optional<QString> mac;
    std::optional<qint64> goodAudio;
    std::optional<qint64> badAudio;
    std::optional<qint64> badRx;
    std::optional<qint64> goodSync; // read only with the SFN option
    std::optional<qint64> badSync;  // read only for an SFN DECODER
    qint64 takenMs = 0;             // when the poll ended, on a clock that only moves forward
    // The MAC answered: the device is there (some counters may still be missing).
    bool answered() const { return mac.has_value(); }
    // Every counter the target's poll asks for has an answer.
    bool complete(const PollTarget &target) const;
};

// Records a decoded answer under its parameter; a counter text that is not a number is no answer.
void storeAnswer(PollSample &sample, int parameter, const QString &text);

// Thresholds of the rate rules. Bad frames and bad PTP syncs are judged by their rate over the
// last minute or longer, not by any growth: a healthy link has a few a day, and a state that
// flips on each of them is one nobody trusts.
struct HealthRules
{
    static constexpr double kDefaultBadFramesPerMinute = 2;
    static constexpr double kDefaultBadSyncsPerMinute = 2;
    static constexpr double kMaxPerMinute = 1e6;
    static constexpr qint64 kWindowMs = 60000;

    double badFramesPerMinute = kDefaultBadFramesPerMinute; // bad audio or bad RX frames above it: ERRORS
    double badSyncsPerMinute = kDefaultBadSyncsPerMinute;   // bad PTP syncs above it: SYNC
    bool operator==(const HealthRules &) const = default;
};

// A threshold as a setting or an option gives it: a number from 0 to kMaxPerMinute.
std::optional<double> parseRatePerMinute(const QString &text);

// One complete poll's error counters, kept for the rates.
struct ErrorMark
{
    qint64 takenMs = 0;
    std::optional<qint64> badAudio;
    std::optional<qint64> badRx;
    std::optional<qint64> badSync;
};

struct Verdict
{
    Health state = Health::Unknown;
    QString reason; // one line
    bool operator==(const Verdict &) const = default;
};

// What the monitor remembers of an element between polls.
struct HealthHistory
{
    Verdict verdict;                   // the state in force
    std::optional<PollSample> baseline; // the last complete answered poll: counters compare against it
    // Complete polls of the last minute and the newest one before it, oldest first: the rates
    // compare against the first.
    std::deque<ErrorMark> marks;
    int missedPolls = 0;               // polls in a row without an answer about the MAC
    int incompletePolls = 0;           // answered polls in a row that lacked a counter
};

// Judges one poll against what came before and returns the history to keep. The rules, worst first:
//  - no address: UNKNOWN;
//  - another MAC answered: WRONG DEVICE ("answers as ...");
//  - no answer: the state stays on the first miss, DOWN on the second in a row;
//  - a counter missing from an answered poll: the state stays once, UNKNOWN the second time;
//  - no earlier complete poll to compare with: UNKNOWN;
//  - OK audio frames did not grow: AUDIO LOST;
//  - SFN: good PTP syncs did not grow, or (DECODER) bad PTP syncs came faster than the rules allow: SYNC;
//  - bad audio or bad RX frames came faster than the rules allow: ERRORS;
//  - otherwise OK.
// A rate is the growth since the oldest kept poll over the time between, that time taken as a
// minute when shorter: so a burst counts at once, and one stray frame between two close polls is
// one a minute, not thirty. A counter lower than before (a device restart, a wrap) is a new start:
// it neither stalls nor counts as errors this time, and its new value is the one compared next time.
HealthHistory judgePoll(const PollTarget &target, const HealthHistory &before, const PollSample &poll,
                        const HealthRules &rules = {});

// "14 OK, 1 AUDIO LOST, 1 DOWN": the states that occur, best first, each with its count;
// "no elements" for none.
QString summaryText(const QMap<Health, int> &counts);

} // namespace fleet
