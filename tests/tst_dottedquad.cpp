/*
 * Checks the dotted-quad reader with one table: each text is either an address, with its plain
 * form, or refused. Every row is checked three ways, and they must agree: isDottedQuad,
 * plainDottedQuad, and the 8-bit parseDottedQuad followed by dottedQuadText. Only four decimal
 * numbers from 0 to 255 are taken; leading zeros count as decimal, and blanks are allowed around
 * each number but not inside one. Shorthand forms, hex, signs and any other digits are refused.
 */
#include "platform/dottedquad.h"

#include <QTest>

// The one reader of address texts: what it takes, what it refuses, and the plain form it gives.
class TestDottedQuad : public QObject
{
    Q_OBJECT
private slots:
    void addressTexts_data();
    void addressTexts();
};

void TestDottedQuad::addressTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("plain"); // empty: not an address

    QTest::newRow("plain") << "192.168.1.15" << "192.168.1.15";
    QTest::newRow("lowest and highest") << "0.0.0.0" << "0.0.0.0";
    QTest::newRow("all 255") << "255.255.255.255" << "255.255.255.255";
    // Leading zeros stay decimal: 021 reads as 21, not as an octal number.
    QTest::newRow("leading zero is decimal") << "127.0.0.021" << "127.0.0.21";
    QTest::newRow("010 is ten") << "010.1.1.1" << "10.1.1.1";
    QTest::newRow("zeros typed out") << "127.000.0.253" << "127.0.0.253";
    QTest::newRow("many leading zeros") << "0000000000000000000001.1.1.1" << "1.1.1.1";
    // Spaces and tabs around the numbers are dropped, but a blank inside a number, a line feed or
    // a trailing CR is refused.
    QTest::newRow("blanks around the numbers") << " 10 . 0 .\t0. 1 " << "10.0.0.1";

    QTest::newRow("shorthand of two numbers") << "127.1" << "";
    QTest::newRow("shorthand of three numbers") << "127.0.1" << "";
    QTest::newRow("one number") << "2130706433" << "";
    QTest::newRow("five numbers") << "10.0.0.1.2" << "";
    QTest::newRow("hexadecimal prefix") << "0x7f.0.0.1" << "";
    QTest::newRow("hexadecimal letters") << "7f.0.0.1" << "";
    // 0377 reads as decimal 377, which is over 255, so it is refused.
    QTest::newRow("0377 is 377, not octal 255") << "0377.0.0.1" << "";
    QTest::newRow("256") << "10.0.0.256" << "";
    QTest::newRow("huge") << "10.0.0.99999999999999999999" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("blanks only") << "   " << "";
    QTest::newRow("two dots in a row") << "10..0.1" << "";
    QTest::newRow("trailing dot") << "10.0.0.1." << "";
    QTest::newRow("leading dot") << ".10.0.0.1" << "";
    QTest::newRow("blank inside a number") << "10.0.1 2.1" << "";
    QTest::newRow("line feed inside") << "10.0.0.\n1" << "";
    QTest::newRow("carriage return after") << "10.0.0.1\r" << "";
    QTest::newRow("sign") << "+10.0.0.1" << "";
    QTest::newRow("minus") << "10.-0.0.1" << "";
    QTest::newRow("exponent") << "1e2.0.0.1" << "";
    QTest::newRow("fraction") << "10.0.0.1.5" << "";
    QTest::newRow("decimal comma") << "10,5.0.0.1" << "";
    QTest::newRow("other digits") << QString::fromUtf8("\xD9\xA1.0.0.1") << "";
    QTest::newRow("full-width digits") << QString::fromUtf8("\xEF\xBC\x91.0.0.1") << "";
    QTest::newRow("NUL inside") << QString::fromLatin1("10.0\0.0.1", 9) << "";
}

void TestDottedQuad::addressTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, plain);
    const bool valid = !plain.isEmpty();
    QCOMPARE(platform::isDottedQuad(text), valid);
    // A refused text comes back from plainDottedQuad unchanged.
    QCOMPARE(platform::plainDottedQuad(text), valid ? plain : text);

    // The 8-bit reading (codec, command line) agrees with the text reading wherever Latin-1 can
    // hold the text.
    const QByteArray latin1 = text.toLatin1();
    // The 8-bit check is skipped for text that Latin-1 cannot hold, since toLatin1 would change
    // it.
    if (QString::fromLatin1(latin1) == text) {
        // The size is passed explicitly so that the row with a NUL inside reaches the parser
        // whole.
        const auto bytes = platform::parseDottedQuad(std::string_view(latin1.constData(), std::size_t(latin1.size())));
        QCOMPARE(bytes.has_value(), valid);
        if (valid)
            QCOMPARE(platform::dottedQuadText(*bytes), plain);
    }
}

QTEST_GUILESS_MAIN(TestDottedQuad)
#include "tst_dottedquad.moc"
