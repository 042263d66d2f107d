// The panel's conversions and the start-up rules, without a window.
#include "inifixture.h"

#include "provisioning/elementrecordview.h"
#include "station/nmsinterfaces.h"
#include "provisioning/panelrules.h"
#include "provisioning/pushplan.h"
#include "station/startupoptions.h"

#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>

using namespace station;
using namespace provisioning;

namespace {
// Expected texts are written with "."; the panel uses the system's decimal separator.
QString localised(QString text)
{
    // Every '.' is replaced, so expected texts may contain only decimal points. On a comma locale
    // '7.5mS' becomes '7,5mS', while '5mS' stays as it is.
    return text.replace(QLatin1Char('.'), QLocale::system().decimalPoint());
}
} // namespace

// QTest::addColumn needs a type known to the meta-type system, so DamagedValue is declared for the
// QList<DamagedValue> column further down.
Q_DECLARE_METATYPE(provisioning::DamagedValue)

class TestPanelRules : public QObject
{
    Q_OBJECT
private slots:
    // The rows fit three rules: plain is 5 + 2.5 × B mS, SFN alone is 2.5 + 2.5 × B, and low
    // latency, with or without SFN, is 2.5 + 1.25 × B. At the variants' bufferMax values of 22, 23
    // and 44 these give 60, 60 and 57.5 mS.
    void latency_data()
    {
        QTest::addColumn<int>("buffer");
        QTest::addColumn<bool>("sfn");
        QTest::addColumn<bool>("lowLatency");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain B=0") << 0 << false << false << "5mS";
        QTest::newRow("plain B=22") << 22 << false << false << "60mS";
        QTest::newRow("plain B=1") << 1 << false << false << "7.5mS";
        QTest::newRow("low latency B=0") << 0 << false << true << "2.5mS";
        QTest::newRow("low latency B=1") << 1 << false << true << "3.75mS";
        QTest::newRow("low latency B=44") << 44 << false << true << "57.5mS";
        QTest::newRow("sfn B=0") << 0 << true << false << "2.5mS";
        QTest::newRow("sfn B=23") << 23 << true << false << "60mS";
        QTest::newRow("sfn and low latency B=3") << 3 << true << true << "6.25mS";
    }
    void latency()
    {
        QFETCH(int, buffer);
        QFETCH(bool, sfn);
        QFETCH(bool, lowLatency);
        QFETCH(QString, text);
        QCOMPARE(latencyText(buffer, sfn, lowLatency), localised(text));
    }

    // Each step is 0.5 dB below 255, so 200 gives (200 − 255) × 0.5 = −27.5 dB. 14 shows Mute
    // instead of a number, and 255 must print zero without a minus sign.
    void attenuation_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("minimum is mute") << 14 << "Mute";
        QTest::newRow("one above mute") << 15 << "-120 dB";
        QTest::newRow("half step") << 254 << "-0.5 dB";
        QTest::newRow("top is 0 dB, not -0") << 255 << "0 dB";
        QTest::newRow("middle") << 200 << "-27.5 dB";
    }
    void attenuation()
    {
        QFETCH(int, value);
        QFETCH(QString, text);
        QCOMPARE(attenuationText(value), localised(text));
    }

    // A whole-number result is printed with no '.0', so 154 must read -6dBu while 37 keeps its
    // fraction as -18.4dBu.
    void threshold_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("minimum") << 1 << "-49.8dBu";
        QTest::newRow("maximum rounds to a whole number") << 154 << "-6dBu";
        QTest::newRow("default 37") << 37 << "-18.4dBu";
    }
    void threshold()
    {
        QFETCH(int, value);
        QFETCH(QString, text);
        QCOMPARE(thresholdText(value), localised(text));
    }

    // As with the threshold, a whole result loses its fraction, so 11 shows 5Sec where 43 shows
    // 19.6Sec.
    void timeout_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("minimum") << 1 << "0.5Sec";
        QTest::newRow("maximum") << 220 << "100.1Sec";
        QTest::newRow("default 43") << 43 << "19.6Sec";
        QTest::newRow("whole seconds drop the fraction") << 11 << "5Sec";
    }
    void timeout()
    {
        QFETCH(int, value);
        QFETCH(QString, text);
        QCOMPARE(timeoutText(value), localised(text));
    }

    // Empty is accepted, which is why a cleared address field is not coloured red. Otherwise a
    // piece above 255, only three pieces or letters make the text unacceptable.
    void addressField_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("acceptable");
        QTest::newRow("empty") << "" << true;
        QTest::newRow("valid") << "192.168.1.15" << true;
        QTest::newRow("piece over 255") << "192.168.1.300" << false;
        QTest::newRow("three pieces") << "10.0.1" << false;
        QTest::newRow("letters") << "abc" << false;
    }
    void addressField()
    {
        QFETCH(QString, text);
        QFETCH(bool, acceptable);
        QCOMPARE(isAddressFieldAcceptable(text), acceptable);
    }

    // The word picks a variant regardless of case, but only when it is the whole text: 'GPS LL'
    // picks neither and 'LLX' is no word at all. The variant then sets the title suffix and
    // bufferMax: 22 plain, 23 GPSDO and 44 low latency.
    void variant_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<bool>("gpsdo");
        QTest::addColumn<bool>("lowLatency");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("bufferMax");
        const QString base = QStringLiteral("Tramelon SNMP NMS v.4.3.0");
        QTest::newRow("none") << "" << false << false << base + " - Korvalin Broadcast" << 22;
        QTest::newRow("GPS") << "GPS" << true << false << base + " [GPSDO version] - Korvalin Broadcast" << 23;
        QTest::newRow("gps lower case") << "gps" << true << false << base + " [GPSDO version] - Korvalin Broadcast" << 23;
        QTest::newRow("ll lower case") << "ll" << false << true << base + " [Low Latency Option] - Korvalin Broadcast" << 44;
        QTest::newRow("both words select none") << "GPS LL" << false << false << base + " - Korvalin Broadcast" << 22;
        QTest::newRow("word must stand alone") << "LLX" << false << false << base + " - Korvalin Broadcast" << 22;
    }
    void variant()
    {
        QFETCH(QString, argument);
        QFETCH(bool, gpsdo);
        QFETCH(bool, lowLatency);
        QFETCH(QString, title);
        QFETCH(int, bufferMax);
        const ProgramVariant v = variantFromArgument(argument);
        QCOMPARE(v.gpsdo, gpsdo);
        QCOMPARE(v.lowLatency, lowLatency);
        QCOMPARE(windowTitle(v), title);
        QCOMPARE(v.bufferMax, bufferMax);
    }

    // Options take their value either after '=' or as the next argument, and may sit before or
    // after free words. The free words are joined with one space into argumentText, and '--' turns
    // every later argument into a word. Port 0, 70000 and a non-number are all errors.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("argumentText");
        QTest::addColumn<QString>("database");
        QTest::addColumn<int>("snmpPort"); // 0: not given
        QTest::addColumn<int>("delayPort");
        QTest::addColumn<bool>("help");
        QTest::addColumn<bool>("version");
        QTest::addColumn<bool>("error");
        QTest::newRow("nothing") << QStringList{} << "" << "" << 0 << 0 << false << false << false;
        QTest::newRow("variant word") << QStringList{"ll"} << "ll" << "" << 0 << 0 << false << false << false;
        QTest::newRow("two words stay one text") << QStringList{"GPS", "LL"} << "GPS LL" << "" << 0 << 0 << false << false << false;
        QTest::newRow("options around the word")
            << QStringList{"--database", "/tmp/x.ini", "GPS", "--snmp-port=16100", "--delay-port", "12978"} << "GPS"
            << "/tmp/x.ini" << 16100 << 12978 << false << false << false;
        QTest::newRow("help") << QStringList{"--help"} << "" << "" << 0 << 0 << true << false << false;
        QTest::newRow("version") << QStringList{"--version"} << "" << "" << 0 << 0 << false << true << false;
        QTest::newRow("after -- a word is a word") << QStringList{"--", "--help"} << "--help" << "" << 0 << 0 << false << false << false;
        QTest::newRow("unknown option") << QStringList{"--frobnicate"} << "" << "" << 0 << 0 << false << false << true;
        QTest::newRow("missing value") << QStringList{"--database"} << "" << "" << 0 << 0 << false << false << true;
        QTest::newRow("port zero") << QStringList{"--snmp-port", "0"} << "" << "" << 0 << 0 << false << false << true;
        QTest::newRow("port too big") << QStringList{"--delay-port=70000"} << "" << "" << 0 << 0 << false << false << true;
        QTest::newRow("port not a number") << QStringList{"--snmp-port", "x1"} << "" << "" << 0 << 0 << false << false << true;
    }
    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, argumentText);
        QFETCH(QString, database);
        QFETCH(int, snmpPort);
        QFETCH(int, delayPort);
        QFETCH(bool, help);
        QFETCH(bool, version);
        QFETCH(bool, error);
        const StartupOptions o = parseCommandLine(arguments);
        // An error is any non-empty message, and the row's flag must agree with it either way.
        QCOMPARE(!o.error.isEmpty(), error);
        // After an error the remaining fields are not checked, so the error rows' zeros and blanks
        // are only fillers.
        if (error)
            return;
        QCOMPARE(o.argumentText, argumentText);
        QCOMPARE(o.databasePath, database);
        // value_or(0) turns a port that was not given into the column's 0.
        QCOMPARE(int(o.snmpPort.value_or(0)), snmpPort);
        QCOMPARE(int(o.delayPort.value_or(0)), delayPort);
        QCOMPARE(o.help, help);
        QCOMPARE(o.version, version);
    }

    // The database goes beside the program when a file already exists there or the folder is
    // writable. It goes into the data folder passed last only when neither holds, so a pre-seeded
    // file wins even in a read-only folder.
    void databasePath_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<QString>("path");
        QTest::newRow("beside a writable program") << false << true << "/opt/t/bin/nms.ini";
        QTest::newRow("pre-seeded beside the program") << true << false << "/opt/t/bin/nms.ini";
        QTest::newRow("installed in a system folder") << false << false << "/home/op/.local/share/tramelon-nms/nms.ini";
    }
    void databasePath()
    {
        QFETCH(bool, exists);
        QFETCH(bool, writable);
        QFETCH(QString, path);
        QCOMPARE(chooseDatabasePath("/opt/t/bin", exists, writable, "/home/op/.local/share/tramelon-nms"), path);
    }

    void interfacesSortByNumber_data()
    {
        QTest::addColumn<QStringList>("table");
        QTest::addColumn<QStringList>("sorted");
        QTest::newRow("by number, not text") << QStringList{"192.168.1.5", "10.0.0.10", "127.0.0.1", "10.0.0.9"}
                                             << QStringList{"10.0.0.9", "10.0.0.10", "127.0.0.1", "192.168.1.5"};
        // Qt's own parser takes "010" as octal 8.
        QTest::newRow("leading zero is decimal") << QStringList{"010.0.0.1", "9.0.0.1"}
                                                 << QStringList{"9.0.0.1", "010.0.0.1"};
        QTest::newRow("not an address first") << QStringList{"10.0.0.1", "eth0"} << QStringList{"eth0", "10.0.0.1"};
    }
    void interfacesSortByNumber()
    {
        QFETCH(QStringList, table);
        QFETCH(QStringList, sorted);
        QCOMPARE(sortedByAddress(table), sorted);
    }

    void rememberedPosition_data()
    {
        QTest::addColumn<QStringList>("table");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("position");
        const QStringList table{"10.0.0.1", "127.0.0.1", "192.168.7.2"};
        QTest::newRow("present") << table << "192.168.7.2" << 2;
        QTest::newRow("gone: the first") << table << "172.16.0.1" << 0;
        QTest::newRow("never stored: the first") << table << "0.0.0.0" << 0;
        QTest::newRow("listed twice: the last") << QStringList{"10.0.0.1", "10.0.0.1"} << "10.0.0.1" << 1;
        QTest::newRow("stored with leading zeros") << table << "127.000.0.001" << 1;
        QTest::newRow("stored with blanks around") << table << " 192.168.7.2 " << 2;
        QTest::newRow("stored is not an address") << table << "eth0" << 0;
    }
    void rememberedPosition()
    {
        QFETCH(QStringList, table);
        QFETCH(QString, stored);
        QFETCH(int, position);
        QCOMPARE(rememberedInterfacePosition(table, stored), position);
    }

    // storedInt is given 0 and 10, and the rows treat -3 and 11 as out of range. A leading plus
    // and surrounding blanks are accepted, while overflow, a fraction, an exponent or hex give no
    // value. value_or(-1) maps no value to -1, which no in-range result can equal.
    void storedNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        QTest::newRow("plain") << "7" << 7;
        QTest::newRow("blanks around") << " 9 " << 9;
        QTest::newRow("text") << "abc" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("fraction") << "1.5" << -1;
        QTest::newRow("below range") << "-3" << -1;
        QTest::newRow("above range") << "11" << -1;
        QTest::newRow("huge") << "99999999999999" << -1;
        QTest::newRow("beyond 64 bits") << "18446744073709551623" << -1;
        QTest::newRow("plus sign") << "+7" << 7;
        QTest::newRow("exponent") << "7e0" << -1;
        QTest::newRow("hex") << "0x7" << -1;
        // fromLatin1 with length 3 keeps the NUL and the x after it, so the parse must reject the
        // whole text rather than stop at the NUL and accept 7.
        QTest::newRow("7 then a NUL byte") << QString::fromLatin1("7\0x", 3) << -1;
    }
    void storedNumbers()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        QCOMPARE(storedInt(text, 0, 10).value_or(-1), expected);
    }

    // The role is read as a whole number after trimming, so ' 2 ' and '01' count. Meanwhile 2.0, a
    // word, empty text and 3 all give UNKNOWN.
    void roleCaptions_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("caption");
        QTest::newRow("1") << "1" << "ENCODER";
        QTest::newRow("2") << "2" << "DECODER";
        QTest::newRow("3") << "3" << "UNKNOWN";
        QTest::newRow("missing") << "" << "UNKNOWN";
        QTest::newRow("text") << "encoder" << "UNKNOWN";
        QTest::newRow("blanks around") << " 2 " << "DECODER";
        QTest::newRow("leading zero") << "01" << "ENCODER";
        QTest::newRow("fraction") << "2.0" << "UNKNOWN";
    }
    void roleCaptions()
    {
        QFETCH(QString, stored);
        QFETCH(QString, caption);
        QCOMPARE(store::roleCaption(store::roleFromStored(stored)), caption);
    }

    void damagedValues_data()
    {
        // A key the role's panel shows, holding text the panel cannot: listed with the stored text
        // and what is shown instead. Missing keys have their defaults and are not damaged.
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored"); // "<missing>": the key is not written
        QTest::addColumn<bool>("damaged");
        QTest::addColumn<int>("shown");
        // readElementRecord below is given 22, the plain variant's bufferMax, so 23 is damaged and
        // 22 is not. A damaged buffer shows 1, the same as a missing one.
        QTest::newRow("buf past the maximum") << 2 << "buf" << "99" << true << 1;
        QTest::newRow("buf one past the variant's maximum") << 2 << "buf" << "23" << true << 1;
        QTest::newRow("buf at the maximum") << 2 << "buf" << "22" << false << 22;
        QTest::newRow("buf with a fraction") << 2 << "buf" << "5.0" << true << 1;
        QTest::newRow("buf with blanks around") << 2 << "buf" << " 5 " << false << 5;
        QTest::newRow("buf missing") << 2 << "buf" << "<missing>" << false << 1;
        QTest::newRow("sdl text") << 2 << "sdl" << "abc" << true << 37;
        QTest::newRow("sdl below the minimum") << 2 << "sdl" << "0" << true << 37;
        QTest::newRow("sdt past the maximum") << 2 << "sdt" << "221" << true << 43;
        QTest::newRow("sdm past the list") << 2 << "sdm" << "7" << true << 0;
        QTest::newRow("sdm empty") << 2 << "sdm" << "" << true << 0;
        QTest::newRow("sdm negative") << 2 << "sdm" << "-1" << true << 0;
        // att above 255 or not a number is damaged and shows 14, Mute. A number below 14 is
        // instead raised to 14 without being reported.
        QTest::newRow("att past the maximum") << 2 << "att" << "300" << true << 14;
        QTest::newRow("att text") << 2 << "att" << "loud" << true << 14;
        QTest::newRow("att below the minimum is repaired, not damaged") << 2 << "att" << "10" << false << 14;
        QTest::newRow("type text") << 2 << "type" << "stereo" << true << -1;
        QTest::newRow("sfn two") << 2 << "sfn" << "2" << true << 0;
        // sfn accepts 1.0 and 1e0 as 1, although storedInt rejects both forms and a buf of 5.0 is
        // damaged, so option keys are read by a different rule.
        QTest::newRow("sfn 1.0 is 1") << 2 << "sfn" << "1.0" << false << 1;
        QTest::newRow("sfn 1e0 is 1") << 2 << "sfn" << "1e0" << false << 1;
        QTest::newRow("sfn empty") << 1 << "sfn" << "" << true << 0;
        QTest::newRow("llo text") << 1 << "llo" << "on" << true << 0;
        QTest::newRow("encoder input past the list") << 1 << "input" << "5" << true << -1;
        QTest::newRow("encoder tx negative") << 1 << "tx" << "-1" << true << -1;
        // A key belonging to the other role's panel is not reported whatever it holds, and neither
        // is a bound past the list.
        QTest::newRow("decoder input is not its own") << 2 << "input" << "5" << false << -1;
        QTest::newRow("encoder buf is not its own") << 1 << "buf" << "99" << false << 1;
        QTest::newRow("bound past the list: an encoder deleted since") << 1 << "bound" << "40" << false << 0;
        QTest::newRow("unknown role, type text") << 3 << "type" << "x" << true << -1;
    }
    void damagedValues()
    {
        QFETCH(int, role);
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(bool, damaged);
        QFETCH(int, shown);
        // Each row writes its own file into a temporary folder that is removed when dir goes out
        // of scope.
        QTemporaryDir dir;
        const QString path = dir.filePath("nms.ini");
        IniFixture fixture;
        fixture.section(fixtureElementKey(1)).key("name", "D").key("role", QString::number(role));
        // '<missing>' leaves the key out so the default path runs. Every other row writes exactly
        // one key besides name and role, so at most one damage is expected.
        if (stored != "<missing>")
            fixture.key(key, stored);
        QVERIFY(fixture.write(path));
        const ElementRecordView view = readElementRecord(fixtureElementKey(1), store::ElementDatabase(path), 22, 2);
        QCOMPARE(view.damaged.size(), damaged ? 1 : 0);
        if (!damaged)
            return;
        const DamagedValue &d = view.damaged.first();
        // d.key is a byte string, read as Latin-1 to compare with the column's text.
        QCOMPARE(QString::fromLatin1(d.key), key);
        QCOMPARE(d.stored, stored);
        QCOMPARE(d.shown, shown);
        // The tooltip names the stored text, quoted, so a blank or empty value can be seen.
        QVERIFY2(damagedToolTip(d, false).contains(QString("\"%1\"").arg(stored)), qPrintable(damagedToolTip(d, false)));
    }

    // Well-formed records of both roles report nothing, even with sdm 2 and sdl at its top value
    // of 154.
    void soundRecordHasNoDamage()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("nms.ini");
        QVERIFY(IniFixture()
                    .element(fixtureElementKey(1), "enc", 1, "127.0.55.1")
                    .element(fixtureElementKey(2), "dec", 2, "127.0.55.2").key("sdm", "2").key("sdl", "154")
                    .write(path));
        QVERIFY(readElementRecord(fixtureElementKey(1), store::ElementDatabase(path), 22, 0).damaged.isEmpty());
        QVERIFY(readElementRecord(fixtureElementKey(2), store::ElementDatabase(path), 22, 0).damaged.isEmpty());
    }

    // A line is written when the panel's value differs from what the stored text means: 99 against
    // buffer 1 is sent, while 1.0 against 1 is not. Keys the role does not show are dropped, sfn
    // is sent for any role, and lines follow the push's order rather than the list's.
    void damagedValuesSaveWrites_data()
    {
        QTest::addColumn<store::Role>("role");
        QTest::addColumn<QList<DamagedValue>>("damaged");
        QTest::addColumn<QStringList>("lines");
        const QList<DamagedValue> three = {{"buf", "99", 0, 22, 1}, {"sdl", "abc", 1, 154, 37}, {"sdm", "7", 0, 2, 0}};
        QTest::newRow("three of a decoder, in the push's order")
            << store::Role::Decoder << QList<DamagedValue>{three[2], three[0], three[1]}
            << QStringList{"Buffer size: the record holds \"99\"", "Threshold: the record holds \"abc\"",
                           "Silence detector mode: the record holds \"7\""};
        QTest::newRow("a decoder's keys on an encoder are not sent") << store::Role::Encoder << three << QStringList{};
        QTest::newRow("a fraction equal to the panel's value is not sent")
            << store::Role::Decoder << QList<DamagedValue>{{"buf", "1.0", 0, 22, 1}} << QStringList{};
        QTest::newRow("an option on any role") << store::Role::Encoder << QList<DamagedValue>{{"sfn", "2", 0, 1, 0}}
                                                << QStringList{"SFN option: the record holds \"2\""};
        QTest::newRow("none") << store::Role::Decoder << QList<DamagedValue>{} << QStringList{};
    }
    void damagedValuesSaveWrites()
    {
        QFETCH(store::Role, role);
        QFETCH(QList<DamagedValue>, damaged);
        QFETCH(QStringList, lines);
        // buffer 1, sdl 37 and sdm 0 equal the shown values of the damaged entries, so the lines
        // come from the stored text and not from the panel having moved.
        PanelValues panel;
        panel.role = role;
        panel.audioInput = 0;
        panel.audioType = 0;
        panel.audioTx = 0;
        panel.silDetMode = 0;
        panel.buffer = 1;
        panel.silDetLevel = 37;
        panel.silDetTime = 43;
        panel.atten = 200;
        QCOMPARE(damagedValuesToWrite(panel, damaged), lines);
    }

    // The fixed question stands alone when the list is empty. Otherwise a blank line follows it,
    // then each entry on its own line.
    void sendQuestionListsAfterTheFixedText()
    {
        const QString fixed = "This configuration will be sent to selected Network Element and\n"
                              "will also be saved to local database in your computer. \nAre you sure?";
        QCOMPARE(sendQuestion({}), fixed);
        const QString asked = sendQuestion({"Buffer size: the record holds \"99\"", "Threshold: the record holds \"abc\""});
        QVERIFY2(asked.startsWith(fixed + "\n\n"), qPrintable(asked));
        QVERIFY2(asked.endsWith("\nBuffer size: the record holds \"99\"\nThreshold: the record holds \"abc\""),
                 qPrintable(asked));
    }
};

// QTEST_GUILESS_MAIN runs these slots with only a QCoreApplication, since nothing here builds a
// window.
QTEST_GUILESS_MAIN(TestPanelRules)
#include "tst_panelrules.moc"
