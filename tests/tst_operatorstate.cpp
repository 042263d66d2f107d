// The operator state file: what it accepts and refuses, a round trip through its own writer, and
// the file rules (missing, damaged, another user's, mode 0600, never silently replaced).
#include "store/operatorstate.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace store;

namespace {

// A fixed instant used as the reference time of the entries built in this file.
const QDateTime kNow(QDate(2026, 12, 13), QTime(13, 0), Qt::UTC);

// Builds a version-1 file around the given JSON lists. windows defaults to an empty list.
QByteArray document(const QByteArray &acks, const QByteArray &windows = "[]")
{
    return "{\"format\": \"tramelon-operator-state\", \"version\": 1, \"acknowledgements\": " + acks
           + ", \"maintenance\": " + windows + "}";
}

// True only when the file opened and every byte was written.
bool writeBytes(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Returns empty bytes when the file cannot be opened, so a missing file compares equal to empty
// content.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The permission bits together with the setuid, setgid and sticky bits, or 0 if stat fails.
mode_t modeOf(const QString &path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

class TestOperatorState : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void roundTrip();
    void entries();
    void pathBesideTheDatabase_data();
    void pathBesideTheDatabase();
    void fileRules_data();
    void fileRules();
    void writtenPrivate();
    void displayNote_data();
    void displayNote();
};

void TestOperatorState::parse_data()
{
    QTest::addColumn<QByteArray>("data");
    // When error is empty the data must parse, yielding the given numbers of acknowledgements and
    // windows.
    QTest::addColumn<QString>("error"); // a part of the reason; empty when it parses
    QTest::addColumn<int>("acks");
    QTest::addColumn<int>("windows");

    const QByteArray ack = R"({"mac": "2E:8B:F2:00:00:01", "user": "ana", "time": "2026-12-13T12:00:00.000Z", "note": "crew on the way"})";
    const QByteArray window = R"({"mac": "2E:8B:F2:00:00:02", "user": "ana", "start": "2026-12-13T12:00:00.000Z", "until": "2026-12-13T14:00:00.000Z"})";
    QTest::newRow("empty lists") << document("[]") << "" << 0 << 0;
    // Absent lists read as empty ones.
    QTest::newRow("lists absent") << QByteArray(R"({"format": "tramelon-operator-state", "version": 1})") << "" << 0 << 0;
    QTest::newRow("one of each") << document("[" + ack + "]", "[" + window + "]") << "" << 1 << 1;
    // A null until is a window that lasts until cleared.
    QTest::newRow("until cleared") << document("[]", R"([{"mac": "2E:8B:F2:00:00:02", "start": "2026-12-13T12:00:00Z", "until": null}])")
                                   << "" << 0 << 1;
    // A lower-case MAC is accepted, and parse checks that it comes back upper case.
    QTest::newRow("lower-case MAC") << document(R"([{"mac": "2e:8b:f2:00:00:0a", "time": "2026-12-13T12:00:00Z"}])") << ""
                                    << 1 << 0;
    // Unknown keys at the top are ignored.
    QTest::newRow("unknown keys are ignored") << document("[" + ack + "]").replace("\"version\": 1", "\"version\": 1, \"later\": [1]")
                                              << "" << 1 << 0;
    // INI-like text is refused. An empty file is refused too, so it is never read as an empty
    // state.
    QTest::newRow("not JSON") << QByteArray("[2E8BF2000001]\nNAME=x\n") << "not JSON" << 0 << 0;
    QTest::newRow("empty file") << QByteArray() << "not JSON" << 0 << 0;
    // JSON without the format marker is refused, just like a list at the top.
    QTest::newRow("another JSON document") << QByteArray(R"({"acknowledgements": []})") << "not an operator state file" << 0 << 0;
    QTest::newRow("a list at the top") << QByteArray("[]") << "not an operator state file" << 0 << 0;
    // Later versions are refused, and so is a version given as text.
    QTest::newRow("a later version") << QByteArray(R"({"format": "tramelon-operator-state", "version": 2})") << "version 2" << 0 << 0;
    QTest::newRow("version as text") << QByteArray(R"({"format": "tramelon-operator-state", "version": "1"})") << "version" << 0 << 0;
    QTest::newRow("list is an object") << document("{}") << "\"acknowledgements\" is not a list" << 0 << 0;
    QTest::newRow("entry not an object") << document("[1]") << "not an object" << 0 << 0;
    QTest::newRow("no MAC") << document(R"([{"time": "2026-12-13T12:00:00Z"}])") << "without a MAC" << 0 << 0;
    // In the file the MAC must have colons, even though the command line accepts twelve bare
    // digits.
    QTest::newRow("MAC without colons") << document(R"([{"mac": "2E8BF2000001", "time": "2026-12-13T12:00:00Z"}])")
                                        << "without a MAC" << 0 << 0;
    QTest::newRow("no time") << document(R"([{"mac": "2E:8B:F2:00:00:01"}])") << "no valid time" << 0 << 0;
    // A time must carry a zone. An offset is accepted, as the row with +01:00 shows.
    QTest::newRow("a time without zone") << document(R"([{"mac": "2E:8B:F2:00:00:01", "time": "2026-12-13T12:00:00"}])")
                                         << "no valid time" << 0 << 0;
    QTest::newRow("a time that is none") << document(R"([{"mac": "2E:8B:F2:00:00:01", "time": "2026-13-45T12:00:00Z"}])")
                                         << "no valid time" << 0 << 0;
    // The writer's millisecond form is checked just as strictly: no invented days, nothing before
    // 1970.
    QTest::newRow("no such day, in the written form")
        << document(R"([{"mac": "2E:8B:F2:00:00:01", "time": "2026-02-30T12:00:00.000Z"}])") << "no valid time" << 0 << 0;
    QTest::newRow("before 1970, in the written form")
        << document(R"([{"mac": "2E:8B:F2:00:00:01", "time": "1969-12-31T23:59:59.999Z"}])") << "no valid time" << 0 << 0;
    QTest::newRow("the written form with an offset")
        << document(R"([{"mac": "2E:8B:F2:00:00:01", "time": "2026-12-13T12:00:00.000+01:00"}])") << "" << 1 << 0;
    QTest::newRow("note as a number") << document(R"([{"mac": "2E:8B:F2:00:00:01", "time": "2026-12-13T12:00:00Z", "note": 5}])")
                                      << "must be text" << 0 << 0;
    QTest::newRow("note too long")
        << document(R"([{"mac": "2E:8B:F2:00:00:01", "time": "2026-12-13T12:00:00Z", "note": ")" + QByteArray(1001, 'x') + "\"}]")
        << "longer than 1000" << 0 << 0;
    // Two entries for one MAC are refused, with letter case ignored in the comparison.
    QTest::newRow("MAC twice") << document("[" + ack + "," + QByteArray(ack).replace("crew", "van") + "]") << "listed twice" << 0 << 0;
    QTest::newRow("MAC twice, letter case apart")
        << document("[" + ack + "," + QByteArray(ack).replace("2E:8B", "2e:8b") + "]") << "listed twice" << 0 << 0;
    // A non-null until must itself be a valid time.
    QTest::newRow("window with a bad end") << document("[]", R"([{"mac": "2E:8B:F2:00:00:02", "start": "2026-12-13T12:00:00Z", "until": "soon"}])")
                                           << "no valid start or end" << 0 << 0;
    QTest::newRow("window without start") << document("[]", R"([{"mac": "2E:8B:F2:00:00:02"}])") << "no valid start" << 0 << 0;
}

void TestOperatorState::parse()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, error);
    QFETCH(int, acks);
    QFETCH(int, windows);
    const OperatorStateParse parsed = parseOperatorState(data);
    if (!error.isEmpty()) {
        // On a parse error no state is returned, only a reason.
        QVERIFY(!parsed.state);
        QVERIFY2(parsed.error.contains(error), qPrintable(parsed.error));
        return;
    }
    QVERIFY2(parsed.state, qPrintable(parsed.error));
    QCOMPARE(parsed.state->acknowledgements.size(), acks);
    QCOMPARE(parsed.state->maintenance.size(), windows);
    // Every MAC that comes back is upper case.
    for (const Acknowledgement &a : parsed.state->acknowledgements)
        QCOMPARE(a.mac, a.mac.toUpper());
}

void TestOperatorState::roundTrip()
{
    OperatorState state;
    // The note mixes control characters, a quote, a backslash and non-ASCII characters so that the
    // writer's escaping is exercised.
    state.acknowledge({QStringLiteral("2E:8B:F2:00:00:01"), QStringLiteral("ana"), kNow.addSecs(-60),
                       QStringLiteral("line one\nline two\t\x1b[31mred\x7f \"quoted\" \\ é ✓")});
    state.setMaintenance({QStringLiteral("2E:8B:F2:00:00:02"), QStringLiteral("bo"), kNow, kNow.addSecs(3600), QString()});
    state.setMaintenance({QStringLiteral("2E:8B:F2:00:00:03"), QStringLiteral("bo"), kNow, std::nullopt, QStringLiteral("rack")});
    const QByteArray written = serializeOperatorState(state);
    const OperatorStateParse back = parseOperatorState(written);
    QVERIFY2(back.state, qPrintable(back.error));
    // Parsing the written bytes gives back an equal state, and writing that state again gives
    // identical bytes.
    QCOMPARE(*back.state, state);
    QCOMPARE(serializeOperatorState(*back.state), written);
    // The note's control characters are escaped in the file: no raw line break inside a value.
    QVERIFY(!written.contains("line one\nline two"));
    QVERIFY(!written.contains('\x1b'));
}

void TestOperatorState::entries()
{
    OperatorState state;
    state.acknowledge({QStringLiteral("2E:8B:F2:00:00:01"), QStringLiteral("ana"), kNow, QStringLiteral("first")});
    // Acknowledging a MAC again replaces the entry, so only "second" remains, and lookup ignores
    // letter case.
    state.acknowledge({QStringLiteral("2E:8B:F2:00:00:01"), QStringLiteral("bo"), kNow, QStringLiteral("second")});
    QCOMPARE(state.acknowledgements.size(), 1);
    QCOMPARE(state.acknowledgement(QStringLiteral("2e:8b:f2:00:00:01"))->note, QStringLiteral("second"));
    QVERIFY(state.unacknowledge(QStringLiteral("2E:8B:F2:00:00:01")));
    // unacknowledge returns true only when it removed something.
    QVERIFY(!state.unacknowledge(QStringLiteral("2E:8B:F2:00:00:01")));

    state.setMaintenance({QStringLiteral("2E:8B:F2:00:00:02"), QStringLiteral("ana"), kNow, kNow.addSecs(600), {}});
    state.setMaintenance({QStringLiteral("2E:8B:F2:00:00:03"), QStringLiteral("ana"), kNow, std::nullopt, {}});
    QVERIFY(state.maintenanceAt(QStringLiteral("2E:8B:F2:00:00:02"), kNow.addSecs(599)));
    // A window is active before its end and over at it: at +599 s it is active, at +600 s it is
    // not.
    QVERIFY(!state.maintenanceAt(QStringLiteral("2E:8B:F2:00:00:02"), kNow.addSecs(600))); // ends by itself
    QVERIFY(state.maintenanceAt(QStringLiteral("2E:8B:F2:00:00:03"), kNow.addYears(5)));   // until cleared
    // dropEnded tells whether it removed anything. At +600 s the timed window goes and the
    // open-ended one stays.
    QVERIFY(!state.dropEnded(kNow.addSecs(10)));
    QVERIFY(state.dropEnded(kNow.addSecs(600)));
    QCOMPARE(state.maintenance.size(), 1);
    QVERIFY(state.clearMaintenance(QStringLiteral("2E:8B:F2:00:00:03")));
    // Once the last window is cleared, both lists are empty.
    QVERIFY(state.isEmpty());
}

void TestOperatorState::pathBesideTheDatabase_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("path");
    // Only the last suffix is replaced by -operator.json: site.b.ini gives site.b-operator.json.
    QTest::newRow("nms.ini") << "/srv/nms/nms.ini" << "/srv/nms/nms-operator.json";
    QTest::newRow("two dots") << "/srv/nms/site.b.ini" << "/srv/nms/site.b-operator.json";
    QTest::newRow("no suffix") << "/srv/nms/fleet" << "/srv/nms/fleet-operator.json";
    // A leading dot is not a suffix, so .nms keeps its whole name.
    QTest::newRow("hidden file") << "/srv/nms/.nms" << "/srv/nms/.nms-operator.json";
}

void TestOperatorState::pathBesideTheDatabase()
{
    QFETCH(QString, database);
    QFETCH(QString, path);
    QCOMPARE(operatorStatePath(database), path);
}

void TestOperatorState::fileRules_data()
{
    // What is placed at the path before the read.
    QTest::addColumn<QString>("kind"); // what is at the path
    QTest::addColumn<QString>("error"); // a part of the read's error; empty: reads fine

    QTest::newRow("missing") << "missing" << "";
    QTest::newRow("damaged") << "damaged" << "damaged: not JSON";
    QTest::newRow("another program's JSON") << "foreign json" << "damaged: not an operator state file";
    QTest::newRow("a folder") << "folder" << "not a regular file";
    QTest::newRow("another user's") << "other owner" << "owned by";
    QTest::newRow("unreadable") << "unreadable" << "Permission denied";
}

void TestOperatorState::fileRules()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("nms-operator.json"));
    QByteArray before;
    // damaged is cut inside a list, foreign json lacks the format marker, and the other kinds with
    // a file get the serializer's bytes for an empty state.
    if (kind == QLatin1String("damaged"))
        before = "{\"format\": \"tramelon-operator-state\", \"version\": 1, \"acknowledgements\": [";
    else if (kind == QLatin1String("foreign json"))
        before = "{\"silences\": []}";
    else if (kind != QLatin1String("missing") && kind != QLatin1String("folder"))
        before = serializeOperatorState({});
    // missing and folder write no file at all.
    if (!before.isEmpty())
        QVERIFY(writeBytes(path, before));
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("nms-operator.json")));
    // Handing the file to another uid and gid needs root, so the row is skipped otherwise.
    if (kind == QLatin1String("other owner")) {
        if (::geteuid() != 0)
            QSKIP("needs root to give the file to another user");
        QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    }
    // Root reads even a file with mode 0, so that row is skipped for root.
    if (kind == QLatin1String("unreadable")) {
        if (::geteuid() == 0)
            QSKIP("root reads any file");
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0), 0);
    }

    const OperatorStateRead read = readOperatorState(path);
    if (error.isEmpty()) {
        QVERIFY2(read.ok(), qPrintable(read.error));
        QVERIFY(read.state.isEmpty());
    } else {
        // Every read error starts with the path followed by ": ".
        QVERIFY2(read.error.startsWith(path + QLatin1String(": ")), qPrintable(read.error));
        QVERIFY2(read.error.contains(error), qPrintable(read.error));
    }

    // An edit writes what it read plus the change; a file it could not read stays byte for byte.
    const StoreResult saved = editOperatorState(path, [](OperatorState &state) {
        state.acknowledge({QStringLiteral("2E:8B:F2:00:00:01"), QStringLiteral("ana"), kNow, QStringLiteral("x")});
        return true;
    });
    if (error.isEmpty()) {
        QVERIFY2(saved, qPrintable(saved.error));
        QCOMPARE(readOperatorState(path).state.acknowledgements.size(), 1);
    } else {
        QVERIFY(!saved);
        QVERIFY2(saved.error.contains(path) && saved.error.contains(error), qPrintable(saved.error));
        // A folder has no bytes to compare.
        if (kind != QLatin1String("folder"))
            QCOMPARE(readBytes(path), before);
    }
}

void TestOperatorState::writtenPrivate()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("nms-operator.json"));
    const auto ack = [](OperatorState &state) {
        state.acknowledge({QStringLiteral("2E:8B:F2:00:00:01"), QStringLiteral("ana"), kNow, {}});
        return true;
    };
    // A newly created file gets mode 0600.
    QVERIFY(editOperatorState(path, ack));
    QCOMPARE(modeOf(path), mode_t(0600));
    // An older copy others could read is made private by the next write.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    QVERIFY(editOperatorState(path, ack));
    QCOMPARE(modeOf(path), mode_t(0600));
    // Nothing changed: nothing written.
    const QByteArray before = readBytes(path);
    // A lambda returning false means nothing changed, and the file is left byte for byte.
    QVERIFY(editOperatorState(path, [](OperatorState &) { return false; }));
    QCOMPARE(readBytes(path), before);
    // No copy left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("nms-operator.json")});
}

void TestOperatorState::displayNote_data()
{
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "crew on the way" << "crew on the way";
    // Line break, carriage return and tab become backslash-letter escapes.
    QTest::newRow("line breaks") << "one\ntwo\r\n" << "one\\ntwo\\r\\n";
    QTest::newRow("tab") << "a\tb" << "a\\tb";
    // Other control characters become backslash-x followed by lower-case hex.
    QTest::newRow("terminal escape") << "\x1b[2J" << "\\x1b[2J";
    // A backslash is doubled, so a typed backslash-n cannot be mistaken for an escaped line break.
    QTest::newRow("backslash is doubled") << "a\\nb" << "a\\\\nb";
    // The Unicode line separator and the bidi override are escaped as well, while ordinary
    // accented letters and symbols stay as typed.
    QTest::newRow("unicode line separator") << QString(QChar(0x2028)) << "\\x2028";
    QTest::newRow("bidi override") << QString(QChar(0x202E)) + "abc" << "\\x202eabc";
    QTest::newRow("accents stay") << "Zürich ✓" << "Zürich ✓";
}

void TestOperatorState::displayNote()
{
    QFETCH(QString, note);
    QFETCH(QString, shown);
    QCOMPARE(store::displayNote(note), shown);
}

QTEST_GUILESS_MAIN(TestOperatorState)
#include "tst_operatorstate.moc"
