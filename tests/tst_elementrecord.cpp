/*
 * Checks the element store's text helpers and its record limits with QtTest data-driven slots:
 * each *_data slot builds a table of named rows, and QtTest runs the slot of the same name once
 * per row, reading the columns back through QFETCH. The helpers turn MAC addresses into
 * twelve-digit section keys and back, fit element names to sixteen upper-case characters, test and
 * split IPv4 texts, give per-key record defaults, and map roles to and from their stored numbers.
 * The record tests write small nms.ini files into a QTemporaryDir and have the store count one
 * section's keys against kMaxRecordEntries. The last slot checks where ElementDatabase puts its
 * file for no path, an absolute path and a relative one.
 */
#include "store/elementdatabase.h"
#include "store/elementrecord.h"
#include "store/elementrole.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using namespace store;

class TestElementRecord : public QObject
{
    Q_OBJECT

private slots:
    // Only seventeen-character input is converted: colons are dropped and letters upper-cased, so
    // "2e:8b:f2:0a:bc:de" gives "2E8BF20ABCDE". Any other length gives an empty string, and that
    // includes a key already in twelve-digit form.
    void encodeMac_data()
    {
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("expected");
        QTest::newRow("colon form") << "2E:8B:F2:00:00:01" << "2E8BF2000001";
        QTest::newRow("lower case") << "2e:8b:f2:0a:bc:de" << "2E8BF20ABCDE";
        QTest::newRow("twelve digits") << "2E8BF2000001" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("sixteen characters") << "2E:8B:F2:00:00:1" << "";
        QTest::newRow("eighteen characters") << "2E:8B:F2:00:00:011" << "";
        // Length alone decides here: a seventeen-character text with dashes has no colons to drop
        // and is already upper case, so it comes back unchanged.
        QTest::newRow("other separators, characters not examined") << "2E-8B-F2-00-00-01" << "2E-8B-F2-00-00-01";
    }
    void encodeMac()
    {
        QFETCH(QString, mac);
        QFETCH(QString, expected);
        QCOMPARE(Encode_MAC(mac), expected);
    }

    // This is the reverse of Encode_MAC: exactly twelve characters become six upper-case pairs
    // joined by colons. Eleven characters, the seventeen-character colon form and the empty string
    // all give an empty result.
    void decodeMac_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("element key") << "2E8BF2000001" << "2E:8B:F2:00:00:01";
        QTest::newRow("lower case") << "2e8bf20abcde" << "2E:8B:F2:0A:BC:DE";
        QTest::newRow("eleven") << "2E8BF200000" << "";
        QTest::newRow("colon form") << "2E:8B:F2:00:00:01" << "";
        QTest::newRow("empty") << "" << "";
    }
    void decodeMac()
    {
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QCOMPARE(Decode_MAC(key), expected);
        // Every accepted key must survive a round trip: decoding then encoding gives the key back
        // upper-cased, so "2e8bf20abcde" returns as "2E8BF20ABCDE".
        if (!expected.isEmpty())
            QCOMPARE(Encode_MAC(Decode_MAC(key)), key.toUpper());
    }

    void encodeName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // Names are upper-cased, cut to sixteen characters and padded with trailing spaces, so
        // "studio" (six characters) gains ten spaces and an empty name becomes sixteen spaces.
        QTest::newRow("six letters") << "studio" << "STUDIO          ";
        // The two adjacent literals join into "transmitter site 123", twenty characters long. The
        // first sixteen end at "SITE", so " 123" is dropped.
        QTest::newRow("twenty characters") << "transmitter site 12" "3" << "TRANSMITTER SITE";
        QTest::newRow("sixteen") << "abcdefghijklmnop" << "ABCDEFGHIJKLMNOP";
        QTest::newRow("empty") << "" << QString(16, u' ');
        // Upper-cased only where the capital still fits one byte: the name goes back to the device.
        QTest::newRow("sharp s kept") << QString::fromUtf8("stra\xC3\x9F" "eeeeeeeeeeee")
                                      << QString::fromUtf8("STRA\xC3\x9F" "EEEEEEEEEEE");
        // In the sharp s row the input has seventeen characters (four letters, the kept one and
        // twelve e's) and the output has sixteen, with eleven E's. The kept character still takes
        // exactly one place before the cut.
        QTest::newRow("y with diaeresis kept") << QString::fromUtf8("\xC3\xBFmir") << QString::fromUtf8("\xC3\xBFMIR") + QString(12, u' ');
        QTest::newRow("micro sign kept") << QString::fromUtf8("\xC2\xB5link") << QString::fromUtf8("\xC2\xB5LINK") + QString(11, u' ');
        QTest::newRow("e acute to E acute") << QString::fromUtf8("caf\xC3\xA9") << QString::fromUtf8("CAF\xC3\x89") + QString(12, u' ');
        // Fifteen letters plus a character stored as a UTF-16 surrogate pair make seventeen
        // QChars. Cutting at sixteen would split the pair, so the whole pair is dropped and one
        // space pads the result back to sixteen.
        QTest::newRow("surrogate pair not cut") << QString(15, u'a') + QString::fromUtf8("\xF0\x9F\x8E\xB5")
                                                << QString(15, u'A') + u' ';
    }
    void encodeName()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const QString encoded = Encode_Name(name);
        QCOMPARE(encoded, expected);
        // Every row must come out exactly sixteen QChars long, whether it was padded or cut.
        QCOMPARE(encoded.size(), 16);
    }

    // Valid means four dot-separated pieces, each a plain decimal from 0 to 255. Leading zeros are
    // allowed, and so are blanks or tabs around a piece. Signs, exponents, hexadecimal, commas,
    // blanks inside a piece, empty pieces and non-ASCII digits are all refused.
    void isValidIpAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "192.168.1.15" << true;
        QTest::newRow("zeros") << "0.0.0.0" << true;
        QTest::newRow("all 255") << "255.255.255.255" << true;
        QTest::newRow("leading zero") << "010.1.1.1" << true;
        // Leading zeros do not count toward the range: twenty-one zeros followed by 1 still read
        // as 1.
        QTest::newRow("many leading zeros") << "0000000000000000000001.1.1.1" << true;
        QTest::newRow("blanks around pieces") << " 10 . 0 .\t0. 1 " << true;
        QTest::newRow("three pieces") << "10.0.0" << false;
        QTest::newRow("five pieces") << "10.0.0.1.2" << false;
        QTest::newRow("256") << "10.0.0.256" << false;
        // Twenty nines are beyond any 64-bit integer, and the row expects a refusal.
        QTest::newRow("huge") << "10.0.0.99999999999999999999" << false;
        QTest::newRow("two dots in a row") << "10..0.1" << false;
        QTest::newRow("trailing dot") << "10.0.0.1." << false;
        QTest::newRow("letters") << "10.0.a.1" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blank piece") << "10. .0.1" << false;
        QTest::newRow("inner blank") << "10.0.1 2.1" << false;
        QTest::newRow("sign") << "+10.0.0.1" << false;
        QTest::newRow("negative") << "10.-0.0.1" << false;
        QTest::newRow("exponent") << "1e2.0.0.1" << false;
        QTest::newRow("hexadecimal") << "0x10.0.0.1" << false;
        QTest::newRow("decimal comma") << "10,5.0.0.1" << false;
        QTest::newRow("other digits") << QString::fromUtf8("\xD9\xA1.0.0.1") << false;
    }
    void isValidIpAddress()
    {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        QCOMPARE(IsValidIPAddress(address), valid);
    }

    void splitIp_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("pieces");
        QTest::newRow("dotted quad") << "192.168.1.15" << QStringList{"192", "168", "1", "15"};
        // Split_IP only splits on dots and does no checking, so inner empty pieces are kept, as
        // "a..b" shows.
        QTest::newRow("not checked") << "a..b" << QStringList{"a", "", "b"};
        // An empty address gives an empty list, not a list holding one empty piece.
        QTest::newRow("empty") << "" << QStringList{};
    }
    void splitIp()
    {
        QFETCH(QString, address);
        QFETCH(QStringList, pieces);
        QCOMPARE(Split_IP(address), pieces);
    }

    // Defaults are looked up case-insensitively, so "MULTI" matches multi. Keys without a default,
    // and unknown keys, give an empty string.
    void recordDefaults_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("name") << key::name << "";
        QTest::newRow("ver") << key::ver << "2.00";
        QTest::newRow("bound") << key::bound << "0";
        QTest::newRow("multi") << key::multi << "239.255.255.239";
        QTest::newRow("remote") << key::remote << "192.168.1.91";
        QTest::newRow("att") << key::att << "0";
        QTest::newRow("buf") << key::buf << "1";
        QTest::newRow("sdl") << key::sdl << "37";
        QTest::newRow("sdt") << key::sdt << "43";
        QTest::newRow("sdm") << key::sdm << "0";
        QTest::newRow("sfn") << key::sfn << "0";
        QTest::newRow("llo") << key::llo << "0";
        QTest::newRow("dly") << key::dly << "0";
        QTest::newRow("srv") << key::srv << "0";
        // snmpip and snmprw are record keys whose default is empty.
        QTest::newRow("snmpip has none in the record") << key::snmpip << "";
        QTest::newRow("snmprw has none in the record") << key::snmprw << "";
        QTest::newRow("upper-case key") << "MULTI" << "239.255.255.239";
        QTest::newRow("unknown") << "bogus" << "";
    }
    void recordDefaults()
    {
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QCOMPARE(recordDefault(key), expected);
    }

    // Every reader of the stored role takes the same texts: the panel, the element tree, the
    // statistics plan and the fleet monitor all go through roleFromStored.
    void storedRole_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("role");
        const int encoder = int(Role::Encoder);
        const int decoder = int(Role::Decoder);
        const int unknown = int(Role::Unknown);
        QTest::newRow("1") << "1" << encoder;
        QTest::newRow("2") << "2" << decoder;
        QTest::newRow("blanks around") << "  2 " << decoder;
        QTest::newRow("tab and CR around, as a hand edit leaves them") << "\t1\r" << encoder;
        QTest::newRow("leading zeros") << "002" << decoder;
        QTest::newRow("plus sign") << "+1" << encoder;
        QTest::newRow("missing") << "" << unknown;
        QTest::newRow("blank") << "   " << unknown;
        QTest::newRow("0") << "0" << unknown;
        QTest::newRow("3") << "3" << unknown;
        QTest::newRow("minus two") << "-2" << unknown;
        QTest::newRow("fraction") << "2.0" << unknown;
        QTest::newRow("exponent") << "2e0" << unknown;
        QTest::newRow("hex") << "0x2" << unknown;
        // fromLatin1 with a length of four keeps the NUL, so the text is '2', a blank, NUL and
        // 'x'. The characters after the blank make it unknown rather than 2.
        QTest::newRow("2 then a NUL byte, as the file fuzzer found") << QString::fromLatin1("2 \0x", 4) << unknown;
        QTest::newRow("caption instead of number") << "DECODER" << unknown;
        QTest::newRow("blank inside") << "1 2" << unknown;
        // 4294967298 is 2^32 + 2, so a 32-bit conversion that wraps would read it as 2. The stored
        // text must be refused instead.
        QTest::newRow("wraps to 2 beyond int") << "4294967298" << unknown;
    }
    void storedRole()
    {
        QFETCH(QString, stored);
        QFETCH(int, role);
        QCOMPARE(int(roleFromStored(stored)), role);
    }

    // Unknown has no stored text (an empty string) but still has a caption, and the read-back
    // check is skipped for it.
    void roleTexts_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("caption");
        QTest::newRow("encoder") << int(Role::Encoder) << "1" << "ENCODER";
        QTest::newRow("decoder") << int(Role::Decoder) << "2" << "DECODER";
        QTest::newRow("unknown is never written") << int(Role::Unknown) << "" << "UNKNOWN";
    }
    void roleTexts()
    {
        QFETCH(int, role);
        QFETCH(QString, stored);
        QFETCH(QString, caption);
        const Role r = Role(role);
        QCOMPARE(storedRoleText(r), stored);
        QCOMPARE(roleCaption(r), caption);
        // The stored text reads back as the role it was made from.
        if (r != Role::Unknown)
            QCOMPARE(roleFromStored(stored), r);
    }

    // Names are compared lower-cased, so "NAME" and "name" in kRecordKeys would count as one key
    // named twice. The failure message gives the repeated key.
    void recordKeysNamedOnce()
    {
        // One row per key: a second row for a name would leave its default to whichever comes first.
        QSet<QString> names;
        for (const RecordKey &k : kRecordKeys) {
            const QString name = QString::fromLatin1(k.name).toLower();
            QVERIFY2(!names.contains(name), k.name);
            names.insert(name);
        }
        QCOMPARE(names.size(), 29); // every key the station writes (fullyWrittenDecoderIsWithinLimit)
    }

    void recordLimit_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("empty") << 0 << true;
        QTest::newRow("old limit minus one") << 24 << true;
        QTest::newRow("decoder after delay adjustment") << 25 << true;
        QTest::newRow("every key of the record") << 29 << true;
        QTest::newRow("at the limit") << kMaxRecordEntries << true;
        QTest::newRow("beyond the limit") << kMaxRecordEntries + 1 << false;
        QTest::newRow("far beyond") << 500 << false;
    }
    void recordLimit()
    {
        QFETCH(int, entries);
        QFETCH(bool, accepted);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath("nms.ini");
        // The section under test holds `entries` keys, K0, K1 and so on, and is followed by a
        // second section with one key of its own.
        QByteArray content = "[2E8BF2000001]\n";
        for (int i = 0; i < entries; ++i)
            content += "K" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\n";
        // At exactly kMaxRecordEntries, the second section's NAME line would make one more entry
        // if it were counted. That row passing shows only the named section's lines are counted.
        content += "[2E8BF2000002]\nNAME=X\n";
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content);
        out.close();
        QCOMPARE(IsRecordWithinLimit("2E8BF2000001", file), accepted);
    }

    void fullyWrittenDecoderIsWithinLimit()
    {
        // Every key the station writes, as probe, send, agent settings and delay adjustment leave it.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath("nms.ini");
        const char *keys[] = {key::name, key::ip,   key::mask,   key::gw,     key::input,  key::type,
                              key::tx,   key::ver,  key::bound,  key::role,   key::multi,  key::remote,
                              key::att,  key::buf,  key::sdl,    key::sdt,    key::sdm,    key::sn,
                              key::sfn,  key::llo,  key::snmpip, key::snmprw, key::snmpro, key::snmpnm,
                              key::snmpgw, key::snmpdn, key::snmptr, key::dly, key::srv};
        for (const char *k : keys)
            QVERIFY(WriteToINI("2E8BF2000001", k, "1", file));
        // Each WriteToINI adds one key line, so these 29 distinct keys give 29 entries. They match
        // the count recordKeysNamedOnce expects, and the full record must still pass
        // IsRecordWithinLimit.
        QCOMPARE(GetSectionKeyCount("2E8BF2000001", file), 29);
        QVERIFY(IsRecordWithinLimit("2E8BF2000001", file));
    }

    void databasePath()
    {
        // With no path, or an empty one, the database lives next to the executable.
        // applicationDirPath needs the QCoreApplication that QTEST_GUILESS_MAIN creates.
        const QString programDefault = QCoreApplication::applicationDirPath() + "/nms.ini";
        QCOMPARE(ElementDatabase().path(), programDefault);
        QCOMPARE(ElementDatabase::inProgramFolder(), programDefault);
        QCOMPARE(ElementDatabase("/var/lib/tramelon/nms.ini").path(), QString("/var/lib/tramelon/nms.ini"));
        const QString relative = "some/where.ini";
        // A relative path is made absolute against the working folder at construction. Moving to
        // the temporary folder and back then checks that the stored path does not follow the
        // working folder.
        const ElementDatabase madeAbsolute(relative);
        QCOMPARE(madeAbsolute.path(), QDir::current().absoluteFilePath(relative));
        // Taken when named: a later change of the working folder does not move the database.
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(QDir::tempPath()));
        QCOMPARE(madeAbsolute.path(), QDir(before).absoluteFilePath(relative));
        QVERIFY(QDir::setCurrent(before));
        QCOMPARE(ElementDatabase(QString()).path(), programDefault);
    }
};

// QTEST_GUILESS_MAIN creates the QCoreApplication that databasePath relies on, then runs every
// private slot.
QTEST_GUILESS_MAIN(TestElementRecord)
#include "tst_elementrecord.moc"
