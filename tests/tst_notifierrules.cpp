// What the station tells the desktop about a monitor round, the problem count of the title and
// the tray, and the setting that turns it off: rules without a window or a bus.
#include "mainwindowtestbase.h"

#include "fleet/fleetmonitor.h"
#include "platform/settingsstore.h"
#include "station/notifierrules.h"

#include <QtTest>

using fleet::Health;
using station::StateChange;

namespace {

// Fixed clock handed to decideNotification, fleetProblems and the marks, so every window is judged
// at one moment: a "maint" window runs from kNow-60 to kNow+3600 and is open, an "ended" one
// closed at kNow-3600.
const QDateTime kNow = QDateTime(QDate(2026, 12, 13), QTime(14, 0), Qt::UTC);

QString macOf(const QString &name)
{
    // A stable MAC per name, so marks and changes name the same element.
    const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5);
    // The first three digest bytes fill the last three octets, each cast to quint8 first so a byte
    // above 0x7F prints as two hex digits rather than a negative number, zero-padded, then
    // upper-cased.
    return QStringLiteral("2E:8B:F2:%1:%2:%3")
        .arg(quint8(hash[0]), 2, 16, QLatin1Char('0'))
        .arg(quint8(hash[1]), 2, 16, QLatin1Char('0'))
        .arg(quint8(hash[2]), 2, 16, QLatin1Char('0'))
        .toUpper();
}

// Maps a state name such as "AUDIO LOST" to Health; an unknown name stops the whole run with
// qFatal, so a typo in a data row cannot pass as some default state.
Health state(const QString &name)
{
    const std::optional<Health> health = fleet::healthFromName(name.trimmed());
    if (!health)
        qFatal("no state %s", qPrintable(name));
    return *health;
}

// "hill OK>DOWN; 30*OK>DOWN; _ OK>DOWN": a named change, thirty named e1..e30 (numbered on
// through the row), one without a name. Problems carry the reason "no answer".
QList<StateChange> changes(const QString &text)
{
    QList<StateChange> out;
    int numbered = 0;
    for (const QString &item : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString spec = item.trimmed();
        const qsizetype star = spec.indexOf(QLatin1Char('*'));
        const qsizetype space = spec.indexOf(QLatin1Char(' '));
        // A count applies only when the star comes before the first space and has digits before
        // it: "2*OK>AUDIO LOST" has star 1 and space 10, so it counts; "hill OK>DOWN" has no star,
        // so it names one element.
        const bool many = star > 0 && (space < 0 || star < space);
        const QString transition = many ? spec.mid(star + 1) : spec.mid(space + 1);
        const QStringList states = transition.split(QLatin1Char('>'));
        // A non-numeric count makes toInt return 0, and that item then adds no changes at all.
        const int n = many ? spec.left(star).toInt() : 1;
        for (int i = 0; i < n; ++i) {
            // The counter runs across items, so "2*OK>AUDIO LOST; 3*OK>DOWN" gives e1, e2 and then
            // e3..e5, as the "mixed states worst first" row expects.
            const QString name = many ? QStringLiteral("e%1").arg(++numbered) : spec.left(space);
            // The name "_" keeps a MAC from macOf("_") but gets an empty name, so the summary must
            // fall back to the MAC.
            StateChange c{macOf(name), name == QLatin1String("_") ? QString() : name, state(states[0]),
                          state(states[1]), {}};
            // Only changes into a problem carry a reason; recoveries leave it empty, which is why
            // a recovery's body reads "was DOWN" and not "no answer".
            if (fleet::isProblem(c.to))
                c.reason = QStringLiteral("no answer");
            out.append(c);
        }
    }
    return out;
}

// "ack=b; maint=c; ended=d; open=e": d's maintenance ended an hour ago, e's lasts until cleared
// (`tramelon-snmp maintenance` without an end, as the station's watch reads it from the file).
store::OperatorState marks(const QString &text)
{
    store::OperatorState state;
    for (const QString &item : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Each item has the form kind=name, and the name goes through macOf, so a mark lands on
        // the same MAC as that name's changes.
        const QStringList kv = item.trimmed().split(QLatin1Char('='));
        const QString mac = macOf(kv[1]);
        if (kv[0] == QLatin1String("ack"))
            state.acknowledge({mac, QStringLiteral("op"), kNow.addSecs(-60), QStringLiteral("crew on the way")});
        else if (kv[0] == QLatin1String("maint"))
            state.setMaintenance({mac, QStringLiteral("op"), kNow.addSecs(-60), kNow.addSecs(3600), {}});
        else if (kv[0] == QLatin1String("open"))
            state.setMaintenance({mac, QStringLiteral("op"), kNow.addDays(-40), std::nullopt, {}});
        else if (kv[0] == QLatin1String("ended"))
            state.setMaintenance({mac, QStringLiteral("op"), kNow.addSecs(-7200), kNow.addSecs(-3600), {}});
        else
            qFatal("no mark %s", qPrintable(kv[0]));
    }
    return state;
}

} // namespace

// Each _data slot fills a table and its partner slot runs once per row, reading the columns back
// with QFETCH.
class TestNotifierRules : public QObject
{
    Q_OBJECT
private slots:
    void roundTellsOneSummary_data();
    void roundTellsOneSummary();
    void problemCount_data();
    void problemCount();
    void titleCarriesTheCount_data();
    void titleCarriesTheCount();
    void settingTurnsItOff_data();
    void settingTurnsItOff();
};

void TestNotifierRules::roundTellsOneSummary_data()
{
    QTest::addColumn<QString>("round");
    QTest::addColumn<QString>("marks");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("summary"); // empty: nothing told
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("urgency");
    QTest::addColumn<bool>("attention");
    // These two count the changes held back by an acknowledgement or a maintenance window.
    QTest::addColumn<int>("acknowledged");
    QTest::addColumn<int>("inMaintenance");

    const QString hill = macOf(QStringLiteral("hill"));
    QTest::newRow("one element down") << "hill OK>DOWN" << "" << true << "hill DOWN" << hill + "\nno answer" << 2
                                      << true << 0 << 0;
    QTest::newRow("element without a name shows its MAC")
        << "_ OK>AUDIO LOST" << "" << true << macOf("_") + " AUDIO LOST" << "no answer" << 2 << true << 0 << 0;
    // The body lists the first ten names and folds the rest: 30 - 10 gives "and 20 more".
    QTest::newRow("thirty down in one round")
        << "30*OK>DOWN" << "" << true << "30 elements DOWN"
        << "DOWN: e1, e2, e3, e4, e5, e6, e7, e8, e9, e10 and 20 more" << 2 << true << 0 << 0;
    // 1200 - 10 = 1190, written with a group separator as "1,190", just like the summary's
    // "1,200".
    QTest::newRow("thousands counted with separators")
        << "1200*UNKNOWN>DOWN" << "" << true << "1,200 elements DOWN"
        << "DOWN: e1, e2, e3, e4, e5, e6, e7, e8, e9, e10 and 1,190 more" << 2 << true << 0 << 0;
    // DOWN is listed before AUDIO LOST even though the AUDIO LOST changes come first in the round,
    // so the order follows severity, not arrival.
    QTest::newRow("mixed states worst first")
        << "2*OK>AUDIO LOST; 3*OK>DOWN" << "" << true << "5 elements with problems: 3 DOWN, 2 AUDIO LOST"
        << "DOWN: e3, e4, e5\nAUDIO LOST: e1, e2" << 2 << true << 0 << 0;
    // SYNC and ERRORS give urgency 1, and SYNC is listed before ERRORS, so SYNC ranks as the worse
    // of the two.
    QTest::newRow("sync and errors are not critical")
        << "a OK>ERRORS; b OK>SYNC" << "" << true << "2 elements with problems: 1 SYNC, 1 ERRORS"
        << "SYNC: b\nERRORS: a" << 1 << true << 0 << 0;
    QTest::newRow("wrong device is critical") << "a OK>WRONG DEVICE" << "" << true << "a WRONG DEVICE"
                                              << macOf("a") + "\nno answer" << 2 << true << 0 << 0;
    // A recovery in the same round is appended to the problem's body as "Back to OK: b"; the
    // urgency stays the problem's.
    QTest::newRow("a problem and a recovery") << "a OK>SYNC; b DOWN>OK" << "" << true << "a SYNC"
                                              << macOf("a") + "\nno answer\nBack to OK: b" << 1 << true << 0 << 0;
    // A recovery alone gets urgency 0 and asks for no attention.
    QTest::newRow("one recovery") << "a DOWN>OK" << "" << true << "a back to OK" << "was DOWN" << 0 << false << 0
                                  << 0;
    QTest::newRow("twelve recoveries") << "12*AUDIO LOST>OK" << "" << true << "12 elements back to OK"
                                       << "e1, e2, e3, e4, e5, e6, e7, e8, e9, e10 and 2 more" << 0 << false << 0
                                       << 0;
    QTest::newRow("worse problem is told") << "a AUDIO LOST>DOWN" << "" << true << "a DOWN"
                                           << macOf("a") + "\nno answer" << 2 << true << 0 << 0;
    // UNKNOWN>OK is a first judgement and is never told, even for forty elements.
    QTest::newRow("first judgement OK tells nothing") << "40*UNKNOWN>OK" << "" << true << "" << "" << -1 << false << 0
                                                      << 0;
    QTest::newRow("first judgement to a problem is told")
        << "a UNKNOWN>DOWN; 5*UNKNOWN>OK" << "" << true << "a DOWN" << macOf("a") + "\nno answer" << 2 << true << 0
        << 0;
    // DOWN>UNKNOWN is not treated as a recovery and tells nothing.
    QTest::newRow("lost address is no recovery") << "a DOWN>UNKNOWN" << "" << true << "" << "" << -1 << false << 0
                                                 << 0;
    // Two steps for one element fold to its net change; OK>ERRORS>OK ends where it began, so
    // nothing is told.
    QTest::newRow("flap within the round folds away")
        << "a OK>ERRORS; a ERRORS>OK" << "" << true << "" << "" << -1 << false << 0 << 0;
    QTest::newRow("two steps in a round tell the last state")
        << "a OK>ERRORS; a ERRORS>DOWN" << "" << true << "a DOWN" << macOf("a") + "\nno answer" << 2 << true << 0
        << 0;
    QTest::newRow("acknowledged problem untold") << "a OK>DOWN; b OK>DOWN" << "ack=b" << true << "a DOWN"
                                                 << macOf("a") + "\nno answer" << 2 << true << 1 << 0;
    QTest::newRow("acknowledged recovery untold")
        << "a DOWN>OK" << "ack=a" << true << "" << "" << -1 << false << 1 << 0;
    QTest::newRow("maintenance untold, ended maintenance told")
        << "a OK>DOWN; b OK>DOWN" << "maint=a; ended=b" << true << "b DOWN" << macOf("b") + "\nno answer" << 2
        << true << 0 << 1;
    // b is both in maintenance and acknowledged but is counted once, under maintenance:
    // acknowledged is 0 and inMaintenance is 2.
    QTest::newRow("all in maintenance: nothing, no attention")
        << "a OK>DOWN; b OK>AUDIO LOST" << "maint=a; maint=b; ack=b" << true << "" << "" << -1 << false << 0 << 2;
    QTest::newRow("maintenance until cleared untold")
        << "a OK>DOWN; b OK>DOWN" << "open=a" << true << "b DOWN" << macOf("b") + "\nno answer" << 2 << true << 0 << 1;
    // With the setting off, nothing is told even for thirty DOWN, and neither count is raised.
    QTest::newRow("setting off") << "30*OK>DOWN" << "" << false << "" << "" << -1 << false << 0 << 0;
}

void TestNotifierRules::roundTellsOneSummary()
{
    QFETCH(QString, round);
    QFETCH(QString, marks);
    QFETCH(bool, enabled);
    QFETCH(QString, summary);
    QFETCH(QString, body);
    QFETCH(int, urgency);
    QFETCH(bool, attention);
    QFETCH(int, acknowledged);
    QFETCH(int, inMaintenance);

    // The :: prefix reaches the helper, because the local QString named marks hides it in this
    // scope.
    const station::NotificationOutcome outcome = station::decideNotification(changes(round), ::marks(marks), kNow, enabled);
    // An empty summary column means no notification is expected.
    QCOMPARE(outcome.notification.has_value(), !summary.isEmpty());
    if (outcome.notification) {
        QCOMPARE(outcome.notification->summary, summary);
        QCOMPARE(outcome.notification->body, body);
        QCOMPARE(int(outcome.notification->urgency), urgency);
    }
    QCOMPARE(outcome.askAttention, attention);
    QCOMPARE(outcome.acknowledged, acknowledged);
    QCOMPARE(outcome.inMaintenance, inMaintenance);
}

void TestNotifierRules::problemCount_data()
{
    QTest::addColumn<QString>("states"); // "name STATE; ..."
    QTest::addColumn<QString>("marks");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("worst"); // empty: none

    // UNKNOWN does not count as a problem here.
    QTest::newRow("all well") << "a OK; b UNKNOWN" << "" << 0 << "";
    // ERRORS, AUDIO LOST and SYNC make three problems; OK is not one, and AUDIO LOST is the worst
    // of them.
    QTest::newRow("worst of several") << "a ERRORS; b AUDIO LOST; c OK; d SYNC" << "" << 3 << "AUDIO LOST";
    QTest::newRow("incomplete record is a problem") << "a INCOMPLETE; b OK" << "" << 1 << "INCOMPLETE";
    // An acknowledgement leaves the count unchanged, while an open maintenance window removes the
    // element from it (next rows).
    QTest::newRow("acknowledged still counts") << "a DOWN; b ERRORS" << "ack=a" << 2 << "DOWN";
    QTest::newRow("maintenance left out") << "a DOWN; b ERRORS" << "maint=a" << 1 << "ERRORS";
    QTest::newRow("ended maintenance counts") << "a DOWN" << "ended=a" << 1 << "DOWN";
    QTest::newRow("maintenance until cleared left out") << "a DOWN; b SYNC" << "open=a" << 1 << "SYNC";
}

void TestNotifierRules::problemCount()
{
    QFETCH(QString, states);
    QFETCH(QString, marks);
    QFETCH(int, count);
    QFETCH(QString, worst);
    QList<fleet::ElementHealth> elements;
    for (const QString &item : states.split(QLatin1Char(';'))) {
        const QString spec = item.trimmed();
        const qsizetype space = spec.indexOf(QLatin1Char(' '));
        fleet::ElementHealth e;
        e.name = spec.left(space);
        e.target.mac = macOf(e.name);
        // The state is everything after the first space, so a two-word state such as "AUDIO LOST"
        // stays whole.
        e.verdict.state = state(spec.mid(space + 1));
        elements.append(e);
    }
    const station::FleetProblems problems = station::fleetProblems(elements, ::marks(marks), kNow);
    QCOMPARE(problems.count, count);
    // worst is empty when there is no problem, which compares equal to an empty column.
    QCOMPARE(problems.worst ? fleet::healthName(*problems.worst) : QString(), worst);
}

void TestNotifierRules::titleCarriesTheCount_data()
{
    QTest::addColumn<int>("problems");
    QTest::addColumn<QString>("title");
    // Zero leaves the title unchanged; otherwise an em dash and the count follow, singular for 1
    // and grouped as "1,234" for thousands.
    QTest::newRow("none") << 0 << "Tramelon SNMP NMS v.4.3.0";
    QTest::newRow("one") << 1 << "Tramelon SNMP NMS v.4.3.0 \u2014 1 problem";
    QTest::newRow("many") << 35 << "Tramelon SNMP NMS v.4.3.0 \u2014 35 problems";
    QTest::newRow("thousands") << 1234 << "Tramelon SNMP NMS v.4.3.0 \u2014 1,234 problems";
}

void TestNotifierRules::titleCarriesTheCount()
{
    QFETCH(int, problems);
    QFETCH(QString, title);
    QCOMPARE(station::titleWithProblems(QStringLiteral("Tramelon SNMP NMS v.4.3.0"), problems), title);
}

void TestNotifierRules::settingTurnsItOff_data()
{
    QTest::addColumn<QString>("stored"); // "<missing>": no such key
    QTest::addColumn<bool>("enabled");
    QTest::newRow("missing: on") << "<missing>" << true;
    QTest::newRow("1") << "1" << true;
    QTest::newRow("0") << "0" << false;
    // Going by these rows, only "0" and " False " (with spaces and mixed case) read as off; a
    // missing key or an unrecognised value such as "maybe" reads as on.
    QTest::newRow("false as an administrator may write it") << " False " << false;
    QTest::newRow("anything else: on") << "maybe" << true;
}

void TestNotifierRules::settingTurnsItOff()
{
    QFETCH(QString, stored);
    QFETCH(bool, enabled);
    const QString key = QString::fromLatin1(platform::kSettingNotifications);
    // Resets the station settings before each row, so the "<missing>" row starts with no key at
    // all.
    clearStationSettings();
    if (stored != QLatin1String("<missing>"))
        QVERIFY(platform::saveSetting(key, stored));
    QCOMPARE(station::notificationsEnabled(), enabled);
    // What the menu's toggle writes reads back.
    QVERIFY(station::setNotificationsEnabled(!enabled));
    QCOMPARE(station::notificationsEnabled(), !enabled);
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestNotifierRules)
#include "tst_notifierrules.moc"
