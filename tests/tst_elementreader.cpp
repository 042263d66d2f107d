/*
 * Exercises the element database's reading and writing of the INI file, and the stored-text
 * parsers behind them: flags, roles, dotted-quad addresses, groups typed by an operator and groups
 * read from a record. Each data-driven slot writes one file into the shared temporary directory
 * with putFile, then opens an ElementDatabase on that path and checks the Element values it
 * yields. Every slot reuses the same file name, so each row replaces the file before it reads. The
 * later slots cover writes through the database and rereading after outside changes.
 */
#include "platform/dottedquad.h"
#include "platform/hostaddress.h"
#include "store/element.h"
#include "store/elementdatabase.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace store;

namespace {

// Returns false if the temporary file cannot be opened, if fewer bytes are written than given, or
// if the rename fails.
bool putFile(const QString &path, const QByteArray &bytes)
{
    // Through a new file and a rename, as another program's editor saves: a new inode, so even a
    // change within the same nanosecond and size is a new version.
    const QString temporary = path + QStringLiteral(".new");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    // POSIX rename replaces the target in one step, so a reader never sees a half-written file.
    return ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0;
}

// The section of the one record that decoderRecord writes. record() looks it up in lower case to
// show that lookup ignores letter case.
const char kSection[] = "2E8BF2005801";

// A sound DECODER record the way the enrolment leaves it, with one line replaced or dropped.
QByteArray decoderRecord(const QByteArray &replace = {}, const QByteArray &with = {})
{
    // The blanks after NAME are part of the file. storedGroup expects the name to read back as
    // "TX-HILLTOP", so the reader trims them.
    QByteArray text = "[2E8BF2005801]\n"
                      "NAME=TX-HILLTOP       \n"
                      "SFN=0\n"
                      "ROLE=2\n"
                      "SNMPRW=wrenfold\n"
                      "SNMPRO=mossgate\n"
                      "SNMPIP=127.0.88.21\n";
    // QByteArray::replace changes every occurrence. Passing a replace text that ends in "\n" with
    // an empty with text drops that whole line.
    if (!replace.isEmpty())
        text.replace(replace, with);
    return text;
}

} // namespace

// All slots share one temporary directory and one file path. Each slot overwrites the file through
// putFile before it reads.
class TestElementReader : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path() const { return m_dir.filePath(QStringLiteral("nms.ini")); }

private slots:
    // Every spelling of the numbers 1 and 0 is that number; anything else is no flag at all.
    void flag_data()
    {
        QTest::addColumn<QString>("stored");
        // An empty optional from flagFromStored is written as -1, so on, off and damaged fit in
        // one int column.
        QTest::addColumn<int>("flag"); // 1 on, 0 off, -1 damaged
        QTest::newRow("1") << "1" << 1;
        QTest::newRow("1.0") << "1.0" << 1;
        QTest::newRow("1e0") << "1e0" << 1;
        QTest::newRow("blanks around 1") << " 1 " << 1;
        QTest::newRow("tab before 1") << "\t1" << 1;
        QTest::newRow("leading zero") << "01" << 1;
        QTest::newRow("plus sign") << "+1" << 1;
        QTest::newRow("10e-1") << "10e-1" << 1;
        QTest::newRow("0") << "0" << 0;
        QTest::newRow("0.0") << "0.0" << 0;
        QTest::newRow("minus zero") << "-0" << 0;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("2") << "2" << -1;
        QTest::newRow("one half") << "0.5" << -1;
        QTest::newRow("word") << "on" << -1;
        QTest::newRow("decimal comma") << "1,0" << -1;
        QTest::newRow("hexadecimal") << "0x1" << -1;
        QTest::newRow("blank inside") << "1 0" << -1;
        QTest::newRow("infinity") << "inf" << -1;
        QTest::newRow("not a number") << "nan" << -1;
        // The explicit length keeps the NUL, so all three characters reach the parser. A "1"
        // followed by more bytes must still be damaged.
        QTest::newRow("1 then a NUL byte") << QString::fromLatin1("1\0x", 3) << -1;
        QTest::newRow("1 and a letter") << "1x" << -1;
    }
    void flag()
    {
        QFETCH(QString, stored);
        QFETCH(int, flag);
        // flagFromStored returns an optional. Only an engaged value counts as a flag.
        const auto read = flagFromStored(stored);
        QCOMPARE(read.has_value() ? int(*read) : -1, flag);
    }

    // One record, read as every reader now takes it. `address` is the dotted quad the element is
    // reached at ("" for none), `problems` the text status shows for an incomplete record.
    void record_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("sfn");
        QTest::addColumn<QString>("problems");
        // Roles are compared as ints, so one column covers Decoder, Encoder and Unknown.
        const int decoder = int(Role::Decoder), encoder = int(Role::Encoder), unknown = int(Role::Unknown);

        QTest::newRow("sound decoder") << decoderRecord() << decoder << "127.0.88.21" << false << "";
        QTest::newRow("sound encoder") << decoderRecord("ROLE=2", "ROLE=1") << encoder << "127.0.88.21" << false << "";
        // The command line reaches 127.0.88.021 at .21; Qt's own parser would say .17.
        QTest::newRow("leading zero is decimal")
            << decoderRecord("SNMPIP=127.0.88.21", "SNMPIP=127.0.88.021") << decoder << "127.0.88.21" << false << "";
        QTest::newRow("sfn 1") << decoderRecord("SFN=0", "SFN=1") << decoder << "127.0.88.21" << true << "";
        QTest::newRow("sfn 1.0") << decoderRecord("SFN=0", "SFN=1.0") << decoder << "127.0.88.21" << true << "";
        QTest::newRow("sfn 1e0") << decoderRecord("SFN=0", "SFN=1e0") << decoder << "127.0.88.21" << true << "";
        QTest::newRow("sfn with blanks, quoted to keep them")
            << decoderRecord("SFN=0", "SFN=\" 1 \"") << decoder << "127.0.88.21" << true << "";
        // A damaged flag reads as off and is also reported in problemText with its stored value in
        // quotes.
        QTest::newRow("sfn 2 damaged, reads off")
            << decoderRecord("SFN=0", "SFN=2") << decoder << "127.0.88.21" << false << "damaged SFN \"2\"";
        QTest::newRow("sfn empty damaged")
            << decoderRecord("SFN=0", "SFN=") << decoder << "127.0.88.21" << false << "damaged SFN \"\"";
        // With the whole line gone, SFN takes its default and is not listed as a problem.
        QTest::newRow("sfn missing: its default, off") << decoderRecord("SFN=0\n", "") << decoder << "127.0.88.21" << false << "";
        // Lower-case section and key names, tabs around '=' and a CRLF line end must all read like
        // the canonical record.
        QTest::newRow("blanks around names and values, lower-case names")
            << QByteArray("[2e8bf2005801]\n  name = TX \n\trole\t=\t2 \r\nsnmpro = mossgate\nsnmpip =  127.0.88.21  \nsfn = 1.0\n")
            << decoder << "127.0.88.21" << true << "";
        // ROLE=1 comes before ROLE=2, so the encoder role here proves the first occurrence wins.
        QTest::newRow("first of a repeated key")
            << decoderRecord("ROLE=2\n", "ROLE=1\nROLE=2\n") << encoder << "127.0.88.21" << false << "";
        // Enrolment cut part-way: the role is written last, the agent keys together before it.
        QTest::newRow("no role") << decoderRecord("ROLE=2\n", "") << unknown << "127.0.88.21" << false << "missing ROLE";
        QTest::newRow("no role, no read community")
            << decoderRecord("ROLE=2\n", "").replace("SNMPRO=mossgate\n", "") << unknown << "127.0.88.21" << false
            << "missing ROLE, SNMPRO";
        // IP is not SNMPIP, so there is no address. The expected text shows the fixed order of
        // missing keys: ROLE, SNMPIP, SNMPRO.
        QTest::newRow("cut before the agent keys")
            << QByteArray("[2E8BF2005801]\nNAME=TX\nIP=127.0.88.21\n") << unknown << "" << false
            << "missing ROLE, SNMPIP, SNMPRO";
        QTest::newRow("role 3 damaged") << decoderRecord("ROLE=2", "ROLE=3") << unknown << "127.0.88.21" << false
                                        << "damaged ROLE \"3\"";
        QTest::newRow("role 2.0 damaged, not a guessed decoder")
            << decoderRecord("ROLE=2", "ROLE=2.0") << unknown << "127.0.88.21" << false << "damaged ROLE \"2.0\"";
        QTest::newRow("role caption damaged") << decoderRecord("ROLE=2", "ROLE=DECODER") << unknown << "127.0.88.21"
                                              << false << "damaged ROLE \"DECODER\"";
        // A damaged address leaves the element without one, while the role still reads as decoder.
        // Damage in one key does not spill into others.
        QTest::newRow("address shorthand damaged")
            << decoderRecord("SNMPIP=127.0.88.21", "SNMPIP=127.1") << decoder << "" << false << "damaged SNMPIP \"127.1\"";
        QTest::newRow("address in hexadecimal damaged")
            << decoderRecord("SNMPIP=127.0.88.21", "SNMPIP=0x7f.0.88.21") << decoder << "" << false
            << "damaged SNMPIP \"0x7f.0.88.21\"";
        // An empty SNMPIP means no address and no problem. An empty SFN, by contrast, is reported
        // as damaged.
        QTest::newRow("empty address: none, not damaged")
            << decoderRecord("SNMPIP=127.0.88.21", "SNMPIP=") << decoder << "" << false << "";
        // Several faults together: the missing keys come first, then "; ", then the damaged keys
        // with their values, each group separated by commas.
        QTest::newRow("several at once")
            << decoderRecord("ROLE=2\n", "ROLE=x\n").replace("SFN=0", "SFN=yes").replace("SNMPRO=mossgate\n", "")
            << unknown << "127.0.88.21" << false << "missing SNMPRO; damaged ROLE \"x\", SFN \"yes\"";
    }
    void record()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, role);
        QFETCH(QString, address);
        QFETCH(bool, sfn);
        QFETCH(QString, problems);
        QVERIFY(putFile(path(), file));
        const ElementDatabase database(path());
        const QList<Element> elements = database.elements();
        QCOMPARE(elements.size(), 1);
        const Element &e = elements.first();
        // The element's MAC is its section with a colon after every two characters.
        QCOMPARE(e.mac, QStringLiteral("2E:8B:F2:00:58:01"));
        QCOMPARE(int(e.role), role);
        // snmpAddress is optional. An absent address compares as an empty string.
        QCOMPARE(e.snmpAddress ? platform::dottedQuadText(*e.snmpAddress) : QString(), address);
        QCOMPARE(e.sfn, sfn);
        QCOMPARE(e.problemText(), problems);
        // complete() must agree with problemText: true exactly when the text is empty.
        QCOMPARE(e.complete(), problems.isEmpty());
        // The one lookup by section finds the same record, in any letter case.
        QCOMPARE(database.element(QString::fromLatin1(kSection).toLower()).problemText(), problems);
    }

    // Values the record keeps beside the facts above: as stored, or the key's default when missing.
    void storedValues()
    {
        // The quotes keep the inner blanks of the name, ATT is stored empty, and the key snmprw is
        // given in lower case.
        QVERIFY(putFile(path(), "[2E8BF2005801]\nNAME=  \"  TX  \"\nATT=\nsnmprw=wrenfold\n"));
        const Element e = ElementDatabase(path()).element(QString::fromLatin1(kSection));
        QCOMPARE(e.name, QStringLiteral("  TX  "));
        // A key stored with an empty value keeps that empty value, and hasKey reports it. Only a
        // missing key falls back to its default.
        QCOMPARE(e.value(key::att), QString()); // stored empty: not the default
        QVERIFY(e.hasKey(key::att));
        QCOMPARE(e.value(key::buf), QStringLiteral("1"));
        QVERIFY(!e.hasKey(key::buf));
        QCOMPARE(e.value(key::ver), QStringLiteral("2.00"));
        QCOMPARE(e.writeCommunity, QStringLiteral("wrenfold"));
        // Three entries: NAME, ATT and snmprw, the lines of the section.
        QCOMPARE(e.entryCount, 3);
        // No section at all: every key missing, the defaults.
        const Element none = ElementDatabase(path()).element(QStringLiteral("2E8BF20000FF"));
        // A lookup of a section that is not in the file still returns an Element, with no entries,
        // the defaults, and all three required keys missing.
        QCOMPARE(none.entryCount, 0);
        QCOMPARE(none.value(key::multi), QStringLiteral("239.255.255.239"));
        QCOMPARE(none.problemText(), QStringLiteral("missing ROLE, SNMPIP, SNMPRO"));
    }

    // The group a record holds, as readers take it: planted marks and control characters never
    // reach a view or a terminal as they are, and the designed facts read as without it.
    void storedGroup_data()
    {
        QTest::addColumn<QByteArray>("line"); // added to a sound record; empty: none
        QTest::addColumn<QString>("group");
        const QString bad(QChar::ReplacementCharacter);
        QTest::newRow("none") << QByteArray() << "";
        QTest::newRow("plain") << QByteArray("GROUP=Site North\n") << "Site North";
        QTest::newRow("lower-case key, blanks around") << QByteArray("  group =  Site North  \n") << "Site North";
        QTest::newRow("empty: in no group") << QByteArray("GROUP=\n") << "";
        QTest::newRow("quoted, blanks kept inside then trimmed") << QByteArray("GROUP=\"  Hill  \"\n") << "Hill";
        QTest::newRow("Latin-1 letters") << QByteArray("GROUP=Z\xfcrich\n") << QString::fromLatin1("Z\xfcrich");
        // The escape byte and the '[' after it each become one replacement character. "A\x1b[2JB"
        // becomes A, two replacement characters, then "2JB".
        QTest::newRow("an escape sequence") << QByteArray("GROUP=A\x1b[2JB\n") << "A" + bad + bad + "2JB";
        QTest::newRow("the file's marks") << QByteArray("GROUP=a=b]c\n") << "a" + bad + "b" + bad + "c";
        QTest::newRow("tab and a C1 control") << QByteArray("GROUP=a\tb\x85" "c\n") << "a" + bad + "b" + bad + "c";
        // The explicit length of 10 keeps the NUL inside the value.
        QTest::newRow("a NUL byte") << QByteArray("GROUP=a\0b\n", 10) << "a" + bad + "b";
    }
    void storedGroup()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, group);
        // The line is appended after the record, so it belongs to the same section.
        QVERIFY(putFile(path(), decoderRecord() + line));
        const QList<Element> elements = ElementDatabase(path()).elements();
        QCOMPARE(elements.size(), 1);
        QCOMPARE(elements.first().group, group);
        // The group is no designed key: not among the record's values, never damage.
        QVERIFY(elements.first().complete());
        QCOMPARE(elements.first().name, QStringLiteral("TX-HILLTOP"));
        // Rereading the record without the GROUP line gives the same values, which shows the group
        // is kept apart from them.
        QVERIFY(putFile(path(), decoderRecord()));
        QCOMPARE(ElementDatabase(path()).elements().first().values, elements.first().values);
    }

    // What an operator types, as a writer stores it, or why it is no group.
    void groupInput_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored"); // when accepted
        // An empty refusal means the input is accepted. Otherwise the refusal is a piece of text
        // the problem message must contain.
        QTest::addColumn<QString>("refusal"); // empty: accepted
        QTest::newRow("plain") << "Site North" << "Site North" << "";
        QTest::newRow("blanks dropped and made one") << "  Site   North " << "Site North" << "";
        QTest::newRow("empty: no group") << "" << "" << "";
        QTest::newRow("blanks only: no group") << "   " << "" << "";
        QTest::newRow("at the length") << QString(store::kMaxGroupLength, u'x') << QString(store::kMaxGroupLength, u'x') << "";
        // The refusal text is expected to name the limit of 64.
        QTest::newRow("beyond the length") << QString(store::kMaxGroupLength + 1, u'x') << "" << "at most 64";
        QTest::newRow("line feed") << "Site\nNorth" << "" << "one line";
        QTest::newRow("carriage return") << "Site\rNorth" << "" << "one line";
        QTest::newRow("tab") << "Site\tNorth" << "" << "control";
        QTest::newRow("escape") << "\x1b[31mRED" << "" << "control";
        QTest::newRow("DEL") << "a\x7f" << "" << "control";
        QTest::newRow("C1 next line") << QString::fromUtf8("a\u0085b") << "" << "control";
        QTest::newRow("NUL") << QString::fromLatin1("a\0b", 3) << "" << "control";
        QTest::newRow("equals") << "a=b" << "" << "'='";
        // The check only looks for "'='" in the message, so a bracket must be refused with a
        // message that contains it.
        QTest::newRow("bracket") << "[2E8BF2000001]" << "" << "'='";
        QTest::newRow("closing bracket") << "x]" << "" << "'='";
        QTest::newRow("Latin-1 letter") << QString::fromUtf8("Z\u00fcrich") << QString::fromUtf8("Z\u00fcrich") << "";
        // Letters beyond Latin-1 are refused, while the Latin-1 "Zürich" above is accepted.
        QTest::newRow("beyond Latin-1") << QString::fromUtf8("\u6771\u4eac") << "" << "Latin-1";
    }
    void groupInput()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(QString, refusal);
        QString problem;
        // On refusal groupFromInput returns nullopt and fills the problem text. Blank input is
        // accepted as an engaged empty string.
        const std::optional<QString> group = groupFromInput(typed, &problem);
        if (refusal.isEmpty()) {
            QVERIFY2(group, qPrintable(problem));
            QCOMPARE(*group, stored);
            return;
        }
        QVERIFY(!group);
        QVERIFY2(problem.contains(refusal), qPrintable(problem));
    }

    // Filing and clearing go through the store's atomic writes; cleared, the file is as if the
    // station had never known groups, byte for byte.
    void setGroup()
    {
        // A second record without a group, to check that filing the first leaves it alone.
        const QByteArray original = decoderRecord() + "[2E8BF2005802]\nNAME=TX-VALLEY\nROLE=2\n";
        QVERIFY(putFile(path(), original));
        const ElementDatabase database(path());
        // The name is normalised before it is stored: blanks are trimmed and runs of blanks become
        // one.
        QVERIFY(database.setGroup(QString::fromLatin1(kSection), QStringLiteral("  Site  North ")));
        QCOMPARE(database.elements().first().group, QStringLiteral("Site North"));
        QCOMPARE(database.elements().last().group, QString());
        QVERIFY(database.setGroup(QString::fromLatin1(kSection), QStringLiteral("Hill")));
        QCOMPARE(database.elements().first().group, QStringLiteral("Hill"));
        // Seven entries: the six lines of decoderRecord plus one GROUP. Filing a second time
        // replaced the line rather than adding another.
        QCOMPARE(database.elements().first().entryCount, 7); // replaced, not added twice

        // Refused: a name that is none, a section without an element. Nothing written.
        const store::StoreResult bad = database.setGroup(QString::fromLatin1(kSection), QStringLiteral("a\n[X]"));
        QVERIFY(!bad.ok);
        QVERIFY2(bad.error.contains(QStringLiteral("one line")), qPrintable(bad.error));
        QVERIFY(!database.setGroup(QStringLiteral("2E8BF20000FF"), QStringLiteral("Hill")).ok);
        QCOMPARE(database.elements().size(), 2);

        // An empty name clears the group. The byte comparison below shows that clearing removes
        // the GROUP line rather than storing it empty.
        QVERIFY(database.setGroup(QString::fromLatin1(kSection), QString()));
        QFile file(path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), original);
    }

    // The sections the list holds: element keys only, the first of names that differ in case.
    void list_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("sections");
        QTest::newRow("two elements") << QByteArray("[2E8BF2000001]\nROLE=1\n[2E8BF2000002]\nROLE=2\n")
                                      << QStringList{"2E8BF2000001", "2E8BF2000002"};
        // A section whose name is not an element key is not listed as an element.
        QTest::newRow("settings section left out")
            << QByteArray("[Tramelon SNMP]\nSNMPIP=127.0.88.9\n[2E8BF2000001]\nROLE=1\n") << QStringList{"2E8BF2000001"};
        // Of two sections whose names differ only in case, the first spelling in the file is kept.
        QTest::newRow("repeat in other case left out")
            << QByteArray("[2e8bf2000001]\nROLE=1\n[2E8BF2000001]\nROLE=2\n") << QStringList{"2e8bf2000001"};
        QTest::newRow("empty file") << QByteArray() << QStringList{};
        // Twelve bytes including a NUL and 0xff. The reader must return an empty list instead of
        // failing.
        QTest::newRow("not INI at all") << QByteArray("\x00\xff[[]]=\n=\n[", 12) << QStringList{};
    }
    void list()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, sections);
        QVERIFY(putFile(path(), file));
        QStringList read;
        for (const Element &e : ElementDatabase(path()).elements())
            read << e.section;
        QCOMPARE(read, sections);
    }

    // Read once per file version: the same list until the file changes, by this program or another.
    void onceperVersion()
    {
        QVERIFY(putFile(path(), decoderRecord()));
        const ElementDatabase database(path());
        const QList<Element> first = database.elements();
        // The same data pointer shows the second call returned the list already read, without
        // parsing the file again.
        QCOMPARE(database.elements().constData(), first.constData());

        // A write through the database must make the next elements() call return a new list with
        // the new value.
        QVERIFY(database.write(QString::fromLatin1(kSection), QStringLiteral("sfn"), QStringLiteral("1.0")));
        const QList<Element> written = database.elements();
        QVERIFY(written.constData() != first.constData());
        QVERIFY(written.first().sfn);

        // A replacement by another program, through a rename, must also be picked up.
        QVERIFY(putFile(path(), decoderRecord("ROLE=2\n", "")));
        QCOMPARE(database.elements().first().problemText(), QStringLiteral("missing ROLE"));
        // Once the file is gone, the database reads as an empty list.
        QVERIFY(::unlink(QFile::encodeName(path()).constData()) == 0);
        QVERIFY(database.elements().isEmpty());
    }

    // Address texts become socket addresses only through the one reader.
    void hostAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("address"); // "" for none
        QTest::newRow("plain") << "127.0.88.21" << "127.0.88.21";
        QTest::newRow("leading zero decimal") << "127.0.88.021" << "127.0.88.21";
        QTest::newRow("any") << "0.0.0.0" << "0.0.0.0";
        QTest::newRow("blanks") << " 127.0.88.5 " << "127.0.88.5";
        QTest::newRow("shorthand") << "127.1" << "";
        QTest::newRow("hexadecimal") << "0x7f.0.0.1" << "";
        // Only IPv4 dotted quads are accepted. IPv6 text gives no address.
        QTest::newRow("IPv6") << "::1" << "";
        QTest::newRow("empty") << "" << "";
    }
    void hostAddress()
    {
        QFETCH(QString, text);
        QFETCH(QString, address);
        // hostFromDottedQuad returns an optional. Absent compares as "".
        const auto host = platform::hostFromDottedQuad(text);
        QCOMPARE(host ? host->toString() : QString(), address);
    }
};

// No GUI application object is created: the reader tests need no widgets.
QTEST_GUILESS_MAIN(TestElementReader)
#include "tst_elementreader.moc"
