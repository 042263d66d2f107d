/*
 * Collects INI lines in order as tagged entries and renders them only in text(), so a fixture can
 * be built with chained calls and then written. key() uppercases the name and, within the current
 * section, overwrites an earlier key of the same name regardless of case. Raw lines are never
 * replaced. element() chains a section with a fixed set of keys for one record. writeTextFile
 * creates the parent folder before writing UTF-8.
 */
#include "inifixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

IniFixture &IniFixture::section(const QString &name)
{
    m_lines.append({QStringLiteral("s"), name});
    return *this;
}

IniFixture &IniFixture::key(const QString &key, const QString &value)
{
    const QString line = key.toUpper() + QLatin1Char('=') + value;
    const QString prefix = key.toUpper() + QLatin1Char('=');
    // The search runs backwards and stops at the nearest section marker, so keys of earlier
    // sections are never replaced. Raw lines are passed over. Before any section, the search
    // covers every line.
    for (qsizetype i = m_lines.size() - 1; i >= 0 && m_lines[i].first != QLatin1String("s"); --i) {
        // The prefix includes '=', so setting "ip" does not match an existing "IPX=..." line.
        if (m_lines[i].first == QLatin1String("k") && m_lines[i].second.startsWith(prefix, Qt::CaseInsensitive)) {
            m_lines[i].second = line;
            return *this;
        }
    }
    m_lines.append({QStringLiteral("k"), line});
    return *this;
}

IniFixture &IniFixture::raw(const QString &line)
{
    m_lines.append({QStringLiteral("r"), line});
    return *this;
}

IniFixture &IniFixture::element(const QString &sectionKey, const QString &name, int role, const QString &managementIp)
{
    section(sectionKey);
    // The name is uppercased and padded or cut to exactly 16 characters: "hilltop" becomes
    // "HILLTOP" plus nine spaces.
    key("name", name.toUpper().leftJustified(16, QLatin1Char(' '), true));
    key("ip", managementIp);
    key("mask", "255.255.255.0");
    key("gw", "127.0.0.254");
    key("type", "0");
    key("ver", "4.12");
    key("role", QString::number(role));
    key("multi", "239.1.2.3");
    // Role 1 gets the input, tx and remote keys; every other role gets the att, buf and sd keys.
    if (role == 1) {
        key("input", "1");
        key("tx", "1");
        key("remote", "127.0.0.200");
    } else {
        key("att", "200");
        key("buf", "10");
        key("sdl", "37");
        key("sdt", "43");
        key("sdm", "0");
    }
    // The serial comes from the last six characters of the section key.
    key("sn", "SN" + sectionKey.right(6));
    key("sfn", "0");
    key("llo", "0");
    key("snmpip", managementIp);
    key("snmprw", "wrenfold");
    key("snmpro", "mossgate");
    return *this;
}

QString IniFixture::text() const
{
    QString out;
    for (const auto &[kind, line] : m_lines) {
        if (kind == QLatin1String("s"))
            out += QLatin1Char('[') + line + QStringLiteral("]\n");
        else
            out += line + QLatin1Char('\n');
    }
    return out;
}

bool IniFixture::write(const QString &path) const
{
    return writeTextFile(path, text());
}

bool writeTextFile(const QString &path, const QString &text)
{
    // The folder is created before opening, since QFile does not create missing directories.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(text.toUtf8()) >= 0;
}

QString readTextFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString fixtureElementKey(int number)
{
    // The number is written in hex, at least six digits, uppercase: 1 gives 2E8BF2000001 and 26
    // gives 2E8BF200001A.
    return QStringLiteral("2E8BF2") + QStringLiteral("%1").arg(number, 6, 16, QLatin1Char('0')).toUpper();
}
