// The INI store's edits beyond one value: deleting and renaming sections and keys, the section
// lists, a large database, and changes made by another program.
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

// Tests of deleting and renaming sections and keys, the section lists, a large database and
// outside changes. It uses the same per-test temporary folder fixture as the value tests.
class TestIniStoreEdits : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir *m_dir = nullptr;
    // Joins a file name to the current temporary folder, defaulting to nms.ini. It must only be
    // used while init's folder exists.
    QString path(const QString &name = QStringLiteral("nms.ini")) const { return m_dir->filePath(name); }

private slots:
    void init()
    {
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
    }
    void cleanup()
    {
        delete m_dir;
        m_dir = nullptr;
    }

    // Each row is the section to delete, given in either case, and the single section that must
    // remain.
    void deleteSection_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QStringList>("remaining");
        QTest::newRow("first") << "2E8BF2000001" << QStringList{"2E8BF2000002"};
        QTest::newRow("last, other case") << "2e8bf2000002" << QStringList{"2E8BF2000001"};
    }
    void deleteSection()
    {
        QFETCH(QString, section);
        QFETCH(QStringList, remaining);
        QVERIFY(putFile(path(), kSample));
        QVERIFY(DeleteIniSection(section, path()));
        QCOMPARE(LoadIniSectionsArray(path()), remaining);
        QVERIFY(!CheckIfIniSectionExists(section, path()));
        // The survivor's ROLE must still read correctly: 1 or 2, chosen by the last digit of its
        // name.
        QCOMPARE(ReadFromINI(remaining.first(), "role", path(), ""), remaining.first().endsWith('1') ? "1" : "2");
    }

    // Every copy of the section is removed with its entries, including the case twin [s], while
    // [T] stays byte for byte.
    void deleteRepeatedSectionRemovesEveryCopy()
    {
        QVERIFY(putFile(path(), "[S]\nA=1\n[T]\nB=2\n[s]\nA=3\n"));
        QVERIFY(DeleteIniSection("S", path()));
        QCOMPARE(fileBytes(path()), QByteArray("[T]\nB=2\n"));
    }

    void deleteMissingLeavesFileByteIdentical_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::newRow("missing section") << "2E8BF2000009" << "";
        QTest::newRow("missing key") << "2E8BF2000001" << "sdl";
        QTest::newRow("key of missing section") << "2E8BF2000009" << "name";
    }
    // A CRLF copy is used so that any rewrite would show in the bytes. The unchanged inode shows
    // the file was not replaced when nothing matched.
    void deleteMissingLeavesFileByteIdentical()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QByteArray crlf = kSample;
        crlf.replace("\n", "\r\n");
        QVERIFY(putFile(path(), crlf));
        struct stat before, after;
        QVERIFY(::stat(QFile::encodeName(path()).constData(), &before) == 0);
        // An empty key in the row means the section itself is deleted.
        QVERIFY(key.isEmpty() ? DeleteIniSection(section, path()) : DeleteIniKey(section, key, path()));
        QVERIFY(::stat(QFile::encodeName(path()).constData(), &after) == 0);
        QCOMPARE(fileBytes(path()), crlf);
        QCOMPARE(after.st_ino, before.st_ino);
    }

    // Every line whose key matches, regardless of case, is removed, unlike reads, which see only
    // the first.
    void deleteKeyRemovesEveryCopy()
    {
        QVERIFY(putFile(path(), "[S]\nA=1\nB=2\na=3\n"));
        QVERIFY(DeleteIniKey("S", "a", path()));
        QVERIFY(!CheckIfIniKeyExists("S", "A", path()));
        QCOMPARE(fileBytes(path()), QByteArray("[S]\nB=2\n"));
    }

    // The renamed section moves to the end of the file, after OTHER. The comment line is not
    // counted among its three keys, and the padded, = holding and empty values all survive. The
    // keys are listed upper-cased, so the moved entries were rewritten.
    void renameSection()
    {
        QVERIFY(putFile(path(), "[OLD]\nname=STUDIO          \nurl=a=b&c=d\n; note\nip=\n[OTHER]\nx=1\n"));
        QVERIFY(RenameIniSection("old", "NEW", path()));
        QCOMPARE(LoadIniSectionsArray(path()), (QStringList{"OTHER", "NEW"}));
        QCOMPARE(GetSectionKeyCount("NEW", path()), 3);
        QCOMPARE(ReadFromINI("NEW", "name", path(), "d"), QString("STUDIO"));
        QCOMPARE(ReadFromINI("NEW", "url", path(), "d"), QString("a=b&c=d"));
        QCOMPARE(ReadFromINI("NEW", "ip", path(), "d"), QString(""));
        QStringList keys;
        LoadIniSectionKeysLB("NEW", keys, path());
        QCOMPARE(keys, (QStringList{"NAME", "URL", "IP"}));
        QVERIFY(!CheckIfIniSectionExists("OLD", path()));
        QCOMPARE(ReadFromINI("OTHER", "x", path(), "d"), QString("1"));
    }

    // A value that kept its edge blanks or its quotes by being quoted in the file reads the same
    // after the entry has moved under another section or key name.
    void renameKeepsValuesExactly_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("value");
        // Each row is a stored line and the value that reads must give from it, both before and
        // after it moves.
        QTest::newRow("blanks kept by quotes") << QByteArray("Q=\"  quoted  \"") << "  quoted  ";
        QTest::newRow("leading blank kept by quotes") << QByteArray("Q=\" x\"") << " x";
        // Of the doubled quotes, only the outer pair is dropped on read.
        QTest::newRow("quotes of its own") << QByteArray("Q=\"\"x\"\"") << "\"x\"";
        QTest::newRow("quote and blank") << QByteArray("Q=\"\"x\" \"") << "\"x\" ";
        QTest::newRow("padded, unquoted") << QByteArray("Q=STUDIO    ") << "STUDIO";
        QTest::newRow("lone quote") << QByteArray("Q=\"lone") << "\"lone";
    }
    // The value is checked four times: before any rename, after the section rename, after the key
    // rename, and from a fresh parse once the cache is dropped.
    void renameKeepsValuesExactly()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, value);
        QVERIFY(putFile(path(), "[A]\n" + line + "\n"));
        QCOMPARE(ReadFromINI("A", "Q", path(), "<default>"), value);
        QVERIFY(RenameIniSection("A", "B", path()));
        QCOMPARE(ReadFromINI("B", "Q", path(), "<default>"), value);
        QVERIFY(RenameIniKey("B", "Q", "R", path()));
        QCOMPARE(ReadFromINI("B", "R", path(), "<default>"), value);
        platform::dropProfileCache();
        QCOMPARE(ReadFromINI("B", "R", path(), "<default>"), value);
    }

    // Reads match keys without regard to case beyond ASCII, so "N\u00e9ME" and "N\u00c9ME" are one key
    // to them; a rename must move the first of the two, the one reads saw, not the later twin.
    void renameSectionMovesTheFirstOfCaseTwins_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("ascii twins") << QByteArray("name=FIRST\nNAME=SECOND\n") << "NAME" << "FIRST";
        QTest::newRow("latin-1 twins") << QByteArray("N\xe9ME=FIRST\nN\xc9ME=SECOND\n") << QString::fromLatin1("N\xc9ME")
                                       << "FIRST";
    }
    void renameSectionMovesTheFirstOfCaseTwins()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QVERIFY(putFile(path(), "[A]\n" + body));
        // The first read sets the baseline: this is the twin that reads see.
        QCOMPARE(ReadFromINI("A", key, path(), "<default>"), value);
        QVERIFY(RenameIniSection("A", "B", path()));
        QCOMPARE(ReadFromINI("B", key, path(), "<default>"), value);
        platform::dropProfileCache();
        QCOMPARE(ReadFromINI("B", key, path(), "<default>"), value);
    }

    // A rename that differs only in case must leave the file byte-identical with its three keys
    // intact.
    void renameSectionOntoItselfKeepsIt()
    {
        QVERIFY(putFile(path(), kSample));
        QVERIFY(RenameIniSection("2E8BF2000001", "2e8bf2000001", path()));
        QCOMPARE(GetSectionKeyCount("2E8BF2000001", path()), 3);
        QCOMPARE(fileBytes(path()), kSample);
    }

    // Each row is the old and new key name, the keys expected in order afterwards, and the name to
    // read the IP value under. An empty name marks the missing-key row.
    void renameKey_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("moved");
        // The renamed key moves to the end of its section, after ROLE.
        QTest::newRow("new name") << "ip" << "snmpip" << QStringList{"NAME", "ROLE", "SNMPIP"} << "SNMPIP";
        // A rename that only changes case keeps the stored IP name in its place.
        QTest::newRow("only the case differs") << "ip" << "Ip" << QStringList{"NAME", "IP", "ROLE"} << "IP";
        // Renaming a key that is not there succeeds and leaves the file byte-identical.
        QTest::newRow("missing key") << "gw" << "snmpgw" << QStringList{"NAME", "IP", "ROLE"} << "";
    }
    void renameKey()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QStringList, keys);
        QFETCH(QString, moved);
        QVERIFY(putFile(path(), kSample));
        QVERIFY(RenameIniKey("2E8BF2000001", from, to, path()));
        QStringList listed;
        LoadIniSectionKeysLB("2E8BF2000001", listed, path());
        QCOMPARE(listed, keys);
        if (!moved.isEmpty())
            QCOMPARE(ReadFromINI("2E8BF2000001", moved, path(), ""), QString("10.0.0.1"));
        else
            QCOMPARE(fileBytes(path()), kSample);
    }

    // Only blanks around a name are not part of it; another character that some rules count as
    // white space (NEL, U+0085, one byte in the file) is, so a rename that drops it is a real one.
    void renameDropsAControlCharacterOfTheName_data()
    {
        QTest::addColumn<bool>("section"); // rename the section, or a key of it
        QTest::newRow("section") << true;
        QTest::newRow("key") << false;
    }
    void renameDropsAControlCharacterOfTheName()
    {
        QFETCH(bool, section);
        // NEL is held as one QChar of code 0x85, which matches the single byte written into the
        // file.
        const QString nel = QString(QChar(0x85));
        if (section) {
            QVERIFY(putFile(path(), "[\x85S]\nK=1\n"));
            QVERIFY(RenameIniSection(nel + "S", "S", path()));
            QCOMPARE(LoadIniSectionsArray(path()), QStringList{"S"});
        } else {
            QVERIFY(putFile(path(), "[S]\n\x85K=1\n"));
            QVERIFY(RenameIniKey("S", nel + "K", "K", path()));
            QStringList keys;
            LoadIniSectionKeysLB("S", keys, path());
            QCOMPARE(keys, QStringList{"K"});
        }
        QCOMPARE(ReadFromINI("S", "K", path(), "<default>"), QString("1"));
    }

    // The loader skips the empty [] header and the [a] repeat of [A]. It lists [B] even though B
    // has no entries, unlike CheckIfIniSectionExists.
    void sectionListsAppendAndSkipRepeats()
    {
        QVERIFY(putFile(path(), "[A]\nk=1\n[]\nk=2\n[B]\n[a]\nk=3\n[C]\nk=4\n"));
        QStringList list{"existing"};
        LoadIniSectionsLB(list, path());
        QCOMPARE(list, (QStringList{"existing", "A", "B", "C"}));
        QCOMPARE(LoadIniSectionsArray(path()), (QStringList{"A", "B", "C"}));
    }

    // Ten thousand elements of 29 keys: far beyond any fixed buffer.
    void largeDatabaseFullySeen()
    {
        QByteArray content;
        for (int i = 0; i < 10000; ++i) {
            // Section names are six upper-case hex digits after the prefix, so i = 9999 gives
            // 00270F, the last name checked below.
            content += "[2E8BF2" + QByteArray::number(i, 16).toUpper().rightJustified(6, '0') + "]\n";
            for (int k = 0; k < 29; ++k)
                content += "KEY" + QByteArray::number(k) + "=value " + QByteArray::number(i * 29 + k) + "\n";
        }
        QVERIFY(putFile(path(), content));
        const QStringList sections = LoadIniSectionsArray(path());
        QCOMPARE(sections.size(), 10000);
        QCOMPARE(sections.last(), QString("2E8BF200270F"));
        QCOMPARE(GetSectionKeyCount(sections.last(), path()), 29);
        QCOMPARE(ReadFromINI(sections.last(), "key28", path(), ""), QString("value %1").arg(9999 * 29 + 28));
        // After a write in the middle of the file, a fresh parse must show the change and the next
        // section untouched.
        QVERIFY(WriteToINI(sections[5000], "key3", "changed", path()));
        platform::dropProfileCache();
        QCOMPARE(ReadFromINI(sections[5000], "key3", path(), ""), QString("changed"));
        QCOMPARE(ReadFromINI(sections[5001], "key3", path(), ""), QString("value %1").arg(5001 * 29 + 3));
    }

    void changeByAnotherProgramIsSeen_data()
    {
        QTest::addColumn<bool>("replaceFile");
        QTest::newRow("rewritten in place") << false;
        QTest::newRow("replaced by rename") << true;
    }
    // Another program changes the file after a read, either in place or by renaming a new file
    // over it, which gives a new inode. The next read must see the new value, so cached content is
    // checked against the file on disk.
    void changeByAnotherProgramIsSeen()
    {
        QFETCH(bool, replaceFile);
        QVERIFY(putFile(path(), "[S]\nA=1\n"));
        QCOMPARE(ReadFromINI("S", "a", path(), ""), QString("1"));
        if (replaceFile) {
            QVERIFY(putFile(path("other"), "[S]\nA=2\n"));
            QVERIFY(::rename(QFile::encodeName(path("other")).constData(), QFile::encodeName(path()).constData()) == 0);
        } else {
            QVERIFY(putFile(path(), "[S]\nA=22\n"));
        }
        QCOMPARE(ReadFromINI("S", "a", path(), ""), replaceFile ? QString("2") : QString("22"));
    }

    void ownWriteSeenAtOnce()
    {
        // Many writes in quick succession, each followed by a read: never an older value.
        for (int i = 0; i < 50; ++i) {
            QVERIFY(WriteToINI("S", "n", QString::number(i), path()));
            QCOMPARE(ReadFromINI("S", "n", path(), ""), QString::number(i));
            // The count stays 1, so each write replaces the value rather than adding a line.
            QCOMPARE(GetSectionKeyCount("S", path()), 1);
        }
    }

    // A write through a symbolic link must keep the link and change the file it points to.
    void writeThroughSymlinkKeepsLink()
    {
        QVERIFY(putFile(path("real.ini"), "[S]\nA=1\n"));
        QVERIFY(QFile::link(path("real.ini"), path("link.ini")));
        QVERIFY(WriteToINI("S", "b", "2", path("link.ini")));
        QVERIFY(QFileInfo(path("link.ini")).isSymLink());
        QCOMPARE(fileBytes(path("real.ini")), QByteArray("[S]\nA=1\nB=2\n"));
    }

    // After two writes and one refused write, the folder holds only nms.ini, hidden files
    // included, so no temporary copies are left behind.
    void noTemporaryFilesLeftBehind()
    {
        QVERIFY(WriteToINI("S", "a", "1", path()));
        QVERIFY(WriteToINI("S", "a", "2", path()));
        QVERIFY(!WriteToINI("S", "a", "x\n", path()));
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"nms.ini"});
    }
};

// Runs the tests with a non-GUI application object.
QTEST_GUILESS_MAIN(TestIniStoreEdits)
#include "tst_inistore_edits.moc"
