// The INI store's reading and writing of values: how names and values are read, what a write
// leaves in the file, and what it refuses.
#include "filebytes.h"
#include "platform/profilefile.h"
#include "store/inistore.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace store;

namespace {




// A database as another program (or an older version of the station) left it.
const QByteArray kSample = "; Tramelon element database\n"
                           "[2E8BF2000001]\n"
                           "NAME=STUDIO A          \n"
                           "IP=10.0.0.1\n"
                           "ROLE=1\n"
                           "\n"
                           "[2E8BF2000002]\n"
                           "; decoder at the transmitter\n"
                           "NAME=TX SITE\n"
                           "ROLE=2\n"
                           "ATT=20\n";

} // namespace

class TestIniStore : public QObject
{
    Q_OBJECT

private:
    // Owned by the fixture: init creates a fresh folder before every test function and every data
    // row, and cleanup deletes it afterwards, so no row ever sees another row's files. The pointer
    // is null outside a test, so path() must only be called from inside a slot.
    QTemporaryDir *m_dir = nullptr;
    // Joins a file name to the current temporary folder. The default nms.ini is the database most
    // tests use, while failedWriteIsReported passes other names to reach the read-only file and
    // the folder it creates.
    QString path(const QString &name = QStringLiteral("nms.ini")) const { return m_dir->filePath(name); }

private slots:
    void init()
    {
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
    }
    // Deleting the QTemporaryDir removes the folder together with every file the row left in it,
    // including any that a failed write might have dropped.
    void cleanup()
    {
        delete m_dir;
        m_dir = nullptr;
    }

    // Each row holds raw file bytes, the section and key asked for, and the value a read must
    // give. An expected value of "<default>" means the pair must not be found at all.
    void readValue_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        const QString dflt = QStringLiteral("<default>");
        // Key case is ignored on read: the file holds NAME and the read asks for name.
        QTest::newRow("upper-case key, lower-case read") << QByteArray("[S]\nNAME=x\n") << "S" << "name" << "x";
        QTest::newRow("section case ignored") << QByteArray("[2e8bf2000001]\nip=1\n") << "2E8BF2000001" << "IP" << "1";
        QTest::newRow("missing key gives default") << QByteArray("[S]\nA=1\n") << "S" << "b" << dflt;
        QTest::newRow("missing section gives default") << QByteArray("[S]\nA=1\n") << "T" << "a" << dflt;
        // An empty value still counts as present, so CheckIfIniKeyExists in readValue must report
        // true for this row.
        QTest::newRow("empty value is not the default") << QByteArray("[S]\nA=\n") << "S" << "a" << "";
        // Trailing blanks of an unquoted value are dropped, so the padding after STUDIO never
        // reaches the caller.
        QTest::newRow("padded name reads trimmed") << QByteArray("[S]\nNAME=STUDIO          \n") << "S" << "name" << "STUDIO";
        // Blanks and tabs are trimmed around the brackets, the section name, the key and the value
        // alike.
        QTest::newRow("blanks around names") << QByteArray("  [ S ]  \n\t ip \t=  1.2.3.4 \n") << "S" << "ip" << "1.2.3.4";
        // A matching pair of quotes is removed, and it protects the blanks inside it that trimming
        // would otherwise drop.
        QTest::newRow("matching quotes dropped") << QByteArray("[S]\nN=\"  a b  \"\n") << "S" << "n" << "  a b  ";
        QTest::newRow("lone quote kept") << QByteArray("[S]\nN=\"abc\n") << "S" << "n" << "\"abc";
        // Only the first = splits key from value; every later = belongs to the value.
        QTest::newRow("value holding =") << QByteArray("[S]\nK=a=b=c\n") << "S" << "k" << "a=b=c";
        QTest::newRow("CRLF file") << QByteArray("[S]\r\nA=1\r\nB=two\r\n") << "S" << "b" << "two";
        QTest::newRow("no final newline") << QByteArray("[S]\nA=1\nB=2") << "S" << "b" << "2";
        QTest::newRow("comment is no entry") << QByteArray("[S]\n;A=1\n") << "S" << "a" << dflt;
        QTest::newRow("line without = is no entry") << QByteArray("[S]\nA\n") << "S" << "a" << dflt;
        QTest::newRow("first of repeated keys") << QByteArray("[S]\nA=1\nA=2\n") << "S" << "a" << "1";
        // The first match wins across sections too, and [s] counts as a repeat of [S], so its A=2
        // is never seen.
        QTest::newRow("first of repeated sections") << QByteArray("[S]\nA=1\n[T]\n[s]\nA=2\n") << "S" << "a" << "1";
        QTest::newRow("entries before any section are unreachable") << QByteArray("A=1\n[S]\n") << "S" << "a" << dflt;
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[S]\nA=1\n") << "S" << "a" << "1";
        // Away from the start of the file, the same three bytes are kept as characters of the key.
        // The blanks after them stay inside the name, because trimming only removes blanks at the
        // edges.
        QTest::newRow("byte-order mark inside the file is part of the name")
            << QByteArray("[S]\n\xEF\xBB\xBF  K=1\n") << "S" << QString::fromLatin1("\xEF\xBB\xBF  K") << "1";
        // One byte, one character: the file is 8-bit, as the devices' names are.
        QTest::newRow("UTF-8 bytes read one by one") << QByteArray("[S]\nN=Z\xC3\xBCrich\n") << "S" << "n"
                                                     << QString::fromLatin1("Z\xC3\xBCrich");
        // In the other direction, a single high byte becomes the one character with that code.
        // That character is written here through its UTF-8 spelling.
        QTest::newRow("8-bit value") << QByteArray("[S]\nN=Z\xFCrich\n") << "S" << "n" << QString::fromUtf8("Z\xC3\xBCrich");
        // A header with an empty name cannot be asked for: reading the section "" gives the
        // default, even though [] has an entry.
        QTest::newRow("empty section name") << QByteArray("[]\nA=1\n") << "" << "a" << dflt;
        // The 5000-character value must come back whole, so reads are not cut at any fixed length
        // below that.
        QTest::newRow("value beyond 749 characters")
            << QByteArray("[S]\nV=" + QByteArray(5000, 'x') + "\n") << "S" << "v" << QString(5000, u'x');
    }
    // Each row checks two things: the value read, and that key existence agrees with it. The key
    // must be found exactly when the expected value is not the default marker, so no row may
    // expect the literal text <default> as a stored value.
    void readValue()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QVERIFY(putFile(path(), content));
        QCOMPARE(ReadFromINI(section, key, path(), QStringLiteral("<default>")), expected);
        QCOMPARE(CheckIfIniKeyExists(section, key, path()), expected != QStringLiteral("<default>"));
    }

    void keyExistsWhateverTheValue_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("empty") << "";
        QTest::newRow("A") << "A";
        QTest::newRow("B") << "B";
    }
    // The write uses "k" and the check uses "K", so a key is found regardless of case and of
    // whether its value is empty. A different key in the same section must not be found.
    void keyExistsWhateverTheValue()
    {
        QFETCH(QString, value);
        QVERIFY(WriteToINI("S", "k", value, path()));
        QVERIFY(CheckIfIniKeyExists("S", "K", path()));
        QVERIFY(!CheckIfIniKeyExists("S", "other", path()));
    }

    // The rows give content, whether section S counts as existing, its key count, and the key
    // names listed in file order with the case they have in the file.
    void sectionShape_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("keys");

        QTest::newRow("three entries") << QByteArray("[S]\nA=1\nb=2\nC=\n") << true << 3 << QStringList{"A", "b", "C"};
        // A header with no entries does not count as an existing section, and its count is 0.
        QTest::newRow("header only") << QByteArray("[S]\n[T]\nA=1\n") << false << 0 << QStringList{};
        QTest::newRow("only a comment") << QByteArray("[S]\n; A=1\n\n") << false << 0 << QStringList{};
        QTest::newRow("missing") << QByteArray("[T]\nA=1\n") << false << 0 << QStringList{};
        // Both "garbage", which has no =, and "=novalue", which has an empty key, are skipped by
        // counting and listing.
        QTest::newRow("lines without = skipped") << QByteArray("[S]\ngarbage\nA=1\n=novalue\nB=2\n") << true << 2
                                                 << QStringList{"A", "B"};
        // A repeated key is counted and listed once per line, even though reads only ever see the
        // first one.
        QTest::newRow("repeated key counted as stored") << QByteArray("[S]\nA=1\nA=2\n") << true << 2
                                                        << QStringList{"A", "A"};
    }
    // The test asks with "s" for existence and count but with "S" for the listing, so all three
    // calls must ignore section case.
    void sectionShape()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        QFETCH(int, count);
        QFETCH(QStringList, keys);
        QVERIFY(putFile(path(), content));
        QCOMPARE(CheckIfIniSectionExists("s", path()), exists);
        QCOMPARE(GetSectionKeyCount("s", path()), count);
        // The list starts with an entry so that the check proves LoadIniSectionKeysLB appends to
        // it rather than replacing it.
        QStringList listed{"kept"};
        LoadIniSectionKeysLB("S", listed, path());
        QCOMPARE(listed, QStringList{"kept"} + keys);
    }

    // The rows expect a number only when the whole trimmed value is a 32-bit integer. Text,
    // trailing letters, overflow and an empty value all give the default passed in, which is -1
    // here.
    void getLong_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("expected");
        QTest::newRow("number") << QByteArray("[S]\nN=42\n") << 42;
        QTest::newRow("negative") << QByteArray("[S]\nN=-7\n") << -7;
        QTest::newRow("blanks") << QByteArray("[S]\nN=  12  \n") << 12;
        QTest::newRow("missing") << QByteArray("[S]\n") << -1;
        QTest::newRow("text") << QByteArray("[S]\nN=abc\n") << -1;
        QTest::newRow("trailing text") << QByteArray("[S]\nN=12abc\n") << -1;
        // The value 4294967296 is 2^32, beyond any 32-bit value, so it must fall back to the
        // default rather than wrap around.
        QTest::newRow("beyond 32 bits") << QByteArray("[S]\nN=4294967296\n") << -1;
        QTest::newRow("empty") << QByteArray("[S]\nN=\n") << -1;
    }
    void getLong()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, expected);
        QVERIFY(putFile(path(), content));
        QCOMPARE(GetLongFromINI("S", "n", path(), -1), expected);
    }

    // A missing file reads like an empty one: defaults, false, zero and empty lists.
    void missingFileBehavesAsEmpty()
    {
        const QString missing = path("none.ini");
        QCOMPARE(ReadFromINI("S", "a", missing, "d"), QString("d"));
        QVERIFY(!CheckIfIniKeyExists("S", "a", missing));
        QVERIFY(!CheckIfIniSectionExists("S", missing));
        QCOMPARE(GetSectionKeyCount("S", missing), 0);
        QCOMPARE(GetLongFromINI("S", "a", missing, 5), 5);
        QVERIFY(LoadIniSectionsArray(missing).isEmpty());
        // A single list is shared by both loaders, and it must still be empty after both have run.
        QStringList list;
        LoadIniSectionsLB(list, missing);
        LoadIniSectionKeysLB("S", list, missing);
        QVERIFY(list.isEmpty());
        // Deleting from nothing succeeds without creating anything.
        QVERIFY(DeleteIniSection("S", missing));
        QVERIFY(DeleteIniKey("S", "a", missing));
        QVERIFY(RenameIniSection("S", "T", missing));
        QVERIFY(RenameIniKey("S", "a", "b", missing));
        // This confirms that none of the four edits above created the file.
        QVERIFY(!QFileInfo::exists(missing));
    }

    // With a umask of 0022, a newly created file would normally get 0644. Expecting 0600 therefore
    // shows that the store sets the mode itself.
    void firstWriteCreatesPrivateFile()
    {
        const mode_t oldMask = ::umask(0022);
        const StoreResult result = WriteToINI("2E8BF2000001", "name", "STUDIO", path());
        ::umask(oldMask);
        QVERIFY2(result.ok, qPrintable(result.error));
        // A new file holds only the header and the entry, with the key upper-cased and a final
        // newline. The section name keeps the case it was given.
        QCOMPARE(fileBytes(path()), QByteArray("[2E8BF2000001]\nNAME=STUDIO\n"));
        QCOMPARE(fileMode(path()), 0600);
        QCOMPARE(ReadFromINI("2e8bf2000001", "name", path(), ""), QString("STUDIO"));
    }

    // A mode the file already has, 0640 here, must survive a rewrite instead of being reset to the
    // 0600 that new files get.
    void rewriteKeepsMode()
    {
        QVERIFY(putFile(path(), kSample));
        QVERIFY(::chmod(QFile::encodeName(path()).constData(), 0640) == 0);
        QVERIFY(WriteToINI("2E8BF2000001", "ip", "10.0.0.9", path()));
        QCOMPARE(fileMode(path()), 0640);
    }

    // The four writes cover four cases: changing an existing key, adding a key to the second
    // section, adding a key to the first section, and adding a new section. The expected bytes
    // keep the comments, the padded NAME and the blank line. A new key lands after its section's
    // last entry and before that blank line, and a new section is appended at the end of the file.
    void rewriteChangesOnlyWhatWasAsked()
    {
        QVERIFY(putFile(path(), kSample));
        QVERIFY(WriteToINI("2E8BF2000001", "ip", "10.0.0.9", path()));
        QVERIFY(WriteToINI("2E8BF2000002", "buf", "3", path()));
        QVERIFY(WriteToINI("2E8BF2000001", "mask", "255.0.0.0", path()));
        QVERIFY(WriteToINI("2E8BF2000003", "role", "2", path()));
        QCOMPARE(fileBytes(path()), QByteArray("; Tramelon element database\n"
                                               "[2E8BF2000001]\n"
                                               "NAME=STUDIO A          \n"
                                               "IP=10.0.0.9\n"
                                               "ROLE=1\n"
                                               "MASK=255.0.0.0\n"
                                               "\n"
                                               "[2E8BF2000002]\n"
                                               "; decoder at the transmitter\n"
                                               "NAME=TX SITE\n"
                                               "ROLE=2\n"
                                               "ATT=20\n"
                                               "BUF=3\n"
                                               "[2E8BF2000003]\n"
                                               "ROLE=2\n"));
        QCOMPARE(LoadIniSectionsArray(path()), (QStringList{"2E8BF2000001", "2E8BF2000002", "2E8BF2000003"}));
    }

    // The line ending is taken from the file: a CRLF file has its new lines written with CRLF. The
    // read at the start shows that the CR is trimmed along with the padding.
    void crlfFileRewrittenInCrlf()
    {
        QByteArray crlf = kSample;
        crlf.replace("\n", "\r\n");
        QVERIFY(putFile(path(), crlf));
        QCOMPARE(ReadFromINI("2E8BF2000001", "name", path(), ""), QString("STUDIO A"));
        QVERIFY(WriteToINI("2E8BF2000002", "sdl", "40", path()));
        QVERIFY(DeleteIniKey("2E8BF2000001", "ip", path()));
        const QByteArray bytes = fileBytes(path());
        QVERIFY(bytes.contains("\r\nSDL=40\r\n"));
        QVERIFY(!bytes.contains("IP=10.0.0.1"));
        QVERIFY(bytes.contains("; decoder at the transmitter\r\n"));
        // Every LF must belong to a CRLF, so no line was written with a bare LF, including the new
        // SDL entry.
        QCOMPARE(bytes.count("\n"), bytes.count("\r\n"));
        QVERIFY(bytes.endsWith("\r\n"));
    }

    // A value an 8-bit line cannot hold is refused with its reason and nothing is written.
    void valueTheFileCannotHold_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("line feed") << "a\nb";
        QTest::newRow("carriage return") << "a\rb";
        QTest::newRow("tab") << "a\tb";
        QTest::newRow("NUL") << QString::fromLatin1("a\0b", 3);
        QTest::newRow("escape") << "a\x1b" "b";
        QTest::newRow("beyond one byte") << QString::fromUtf8("\xC5\xB8");
    }
    // The row expects unstorableValue and WriteToINI to agree: unstorableValue reports a non-empty
    // reason, and the write is refused.
    void valueTheFileCannotHold()
    {
        QFETCH(QString, value);
        QVERIFY(!unstorableValue(value).isEmpty());
        const StoreResult refused = WriteToINI("S", "k", value, path());
        QVERIFY(!refused.ok);
        // The refusal comes before anything reaches the disk, so the file is never created.
        QVERIFY(!QFile::exists(path()));
    }

    // Each row is the value written and the value read back. Only the padded row differs, because
    // reads trim trailing blanks.
    void writtenValueReadsBack_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "10.0.0.1" << "10.0.0.1";
        QTest::newRow("padded name") << "STUDIO          " << "STUDIO";
        QTest::newRow("holds =") << "a=b" << "a=b";
        // Reads drop a matching pair of quotes, so the writer must store this value in a way that
        // keeps its own pair through a read.
        QTest::newRow("wrapped in quotes") << "\"quoted\"" << "\"quoted\"";
        // A leading semicolon in a value must not turn the stored line into a comment.
        QTest::newRow("semicolon") << ";x" << ";x";
        QTest::newRow("unicode") << QString::fromUtf8("Z\xC3\xBCrich") << QString::fromUtf8("Z\xC3\xBCrich");
        QTest::newRow("long") << QString(3000, u'v') << QString(3000, u'v');
        QTest::newRow("every Latin-1 letter")
            << QString::fromUtf8("\xC3\xBF\xC2\xB5\xC3\x9F\xC3\xA9\xC3\x80") << QString::fromUtf8("\xC3\xBF\xC2\xB5\xC3\x9F\xC3\xA9\xC3\x80");
    }
    void writtenValueReadsBack()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        // Comparing trimmed text lets the padded row pass whether or not its trailing blanks reach
        // the file.
        QVERIFY(WriteToINI("S", "k", value, path()));
        // Each character is one byte in the file.
        QVERIFY2(fileBytes(path()).contains(value.trimmed().toLatin1()), fileBytes(path()).constData());
        // This first read may be served from what the store kept after its own write; the read
        // after dropping the cache parses the file itself.
        QCOMPARE(ReadFromINI("S", "k", path(), "<default>"), expected);
        // And from a fresh parse, not only from what the writer kept.
        platform::dropProfileCache();
        QCOMPARE(ReadFromINI("S", "k", path(), "<default>"), expected);
    }

    // Keys are written in upper case; one whose letters change length or meaning in upper case
    // (the German sharp s becomes "SS", a dotless i becomes "I") must still be found by its name.
    void keyFoundUnderTheNameItWasWrittenWith_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::newRow("ascii") << "name" << "NAME";
        // The stored name shows that the sharp s stays as it is while the ASCII letters are
        // upper-cased.
        QTest::newRow("sharp s") << QString::fromUtf8("stra\u00DFe") << QString::fromUtf8("STRA\u00DFE");
        // An empty stored name marks a key the write must refuse.
        QTest::newRow("dotless i") << QString::fromUtf8("\u0131") << QString();
        QTest::newRow("ligature ff") << QString::fromUtf8("\uFB00") << QString();
        // The accented letter stays lower case in the stored name, so only ASCII letters change.
        QTest::newRow("accented") << QString::fromUtf8("d\u00E9lai") << QString::fromUtf8("D\u00E9LAI");
    }
    void keyFoundUnderTheNameItWasWrittenWith()
    {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        // For a key that must be refused, the error has to name the one-byte limit and the file
        // must not be created.
        if (stored.isEmpty()) {
            // Beyond one byte a character: an 8-bit file cannot hold the name, so nothing is written.
            const StoreResult refused = WriteToINI("S", key, "v", path());
            QVERIFY(!refused.ok);
            QVERIFY2(refused.error.contains(QStringLiteral("one byte")), qPrintable(refused.error));
            QVERIFY(!QFile::exists(path()));
            return;
        }
        QVERIFY(WriteToINI("S", key, "v", path()));
        QCOMPARE(ReadFromINI("S", key, path(), "<default>"), QString("v"));
        QVERIFY(CheckIfIniKeyExists("S", key, path()));
        QStringList keys;
        LoadIniSectionKeysLB("S", keys, path());
        QCOMPARE(keys, QStringList{stored});
        // Renaming from the name the key was written with must find it, and afterwards the old
        // name must no longer be found.
        QVERIFY(RenameIniKey("S", key, key + "2", path()));
        QCOMPARE(ReadFromINI("S", key + "2", path(), "<default>"), QString("v"));
        QVERIFY(!CheckIfIniKeyExists("S", key, path()));
    }

    // Writing the value a key already holds must leave the file alone: the same inode and the same
    // bytes, so it is neither replaced nor rewritten.
    void unchangedWriteLeavesFileAlone()
    {
        QVERIFY(putFile(path(), kSample));
        struct stat before, after;
        QVERIFY(::stat(QFile::encodeName(path()).constData(), &before) == 0);
        QVERIFY(WriteToINI("2E8BF2000002", "att", "20", path()));
        QVERIFY(::stat(QFile::encodeName(path()).constData(), &after) == 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(fileBytes(path()), kSample);
    }

    // Each row gives a file name, a section, a key and a value, plus a phrase that the error text
    // must contain.
    void failedWriteIsReported_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("reason");
        // The folder "absent" is never created, so the failure carries the system's own error
        // text.
        QTest::newRow("missing folder") << "absent/nms.ini" << "S" << "k" << "v" << "No such file or directory";
        // The test function makes this file 0444 before writing.
        QTest::newRow("read-only file") << "readonly.ini" << "S" << "k" << "v" << "read-only";
        // The test function creates a directory under this name.
        QTest::newRow("path is a folder") << "folder.ini" << "S" << "k" << "v" << "not a regular file";
        QTest::newRow("empty section") << "nms.ini" << "" << "k" << "v" << "section name is empty";
        QTest::newRow("section with ]") << "nms.ini" << "a]b" << "k" << "v" << "section name";
        // A key of one blank counts as empty, so names are trimmed before they are checked.
        QTest::newRow("empty key") << "nms.ini" << "S" << " " << "v" << "key name is empty";
        QTest::newRow("key with =") << "nms.ini" << "S" << "a=b" << "v" << "key name";
        QTest::newRow("key starting with ;") << "nms.ini" << "S" << ";k" << "v" << "key name";
        // Written raw, this value would add a B entry to the section.
        QTest::newRow("value with line break") << "nms.ini" << "S" << "k" << "a\nB=2" << "line break";
    }
    // Every row prepares all three special targets, then checks the failed write. The error must
    // name the target path and the reason, the target's bytes must be unchanged, and the pair must
    // stay unreadable.
    void failedWriteIsReported()
    {
        QFETCH(QString, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, reason);
        const QString target = path(file);
        QVERIFY(putFile(path("nms.ini"), kSample));
        QVERIFY(putFile(path("readonly.ini"), kSample));
        QVERIFY(::chmod(QFile::encodeName(path("readonly.ini")).constData(), 0444) == 0);
        QVERIFY(QDir(m_dir->path()).mkdir("folder.ini"));
        // The bytes are captured before the write so the comparison holds whatever the target was:
        // a file, a folder or nothing.
        const QByteArray before = fileBytes(target);

        const StoreResult result = WriteToINI(section, key, value, target);
        QVERIFY(!result.ok);
        // StoreResult also converts to false when the write failed.
        QVERIFY(!result);
        QVERIFY2(result.error.contains(target), qPrintable(result.error));
        QVERIFY2(result.error.contains(reason), qPrintable(result.error));
        QCOMPARE(fileBytes(target), before);
        QCOMPARE(ReadFromINI(section, key, target, "<default>"), QString("<default>"));
    }
};

QTEST_GUILESS_MAIN(TestIniStore)
#include "tst_inistore.moc"
