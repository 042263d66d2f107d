/*
 * Converts the properties panel's raw device values into displayed text, and judges address and
 * community fields.
 */
#include "provisioning/panelrules.h"

#include "store/elementrecord.h"

#include <QLocale>

#include <cmath>

namespace provisioning {

// The base-10 logarithm as a ratio of natural logarithms.
double Log10(double value)
{
    return std::log(value) / std::log(10.0);
}

namespace {

double roundToTenth(double value)
{
    return std::round(value * 10.0) / 10.0;
}

} // namespace

QString shortestDecimal(double value)
{
    // -0.0 compares equal to 0.0, so this turns it into +0.0.
    if (value == 0.0)
        value = 0.0; // no "-0"
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', QLocale::FloatingPointShortest);
}

double latencyMs(int buffer, bool sfn, bool lowLatency)
{
    // Buffer 22 without SFN: 2.5·22 + 5 = 60, shown "60mS".
    if (lowLatency)
        return 1.25 * buffer + 2.5;
    return sfn ? 2.5 * buffer + 2.5 : 2.5 * buffer + 5.0;
}

QString latencyText(int buffer, bool sfn, bool lowLatency)
{
    return shortestDecimal(latencyMs(buffer, sfn, lowLatency)) + QStringLiteral("mS");
}

QString attenuationText(int value)
{
    if (value == kAttenMin)
        return QStringLiteral("Mute");
    // Position 254 gives (254 − 255)·0.5 = −0.5 dB; 255 gives 0 dB.
    return shortestDecimal((value - 255) * 0.5) + QStringLiteral(" dB");
}

double thresholdDbu(int value)
{
    // Position 1: 20·log10(2.0487…) − 56 ≈ −49.77, rounded to −49.8.
    return roundToTenth(20.0 * Log10(value * 2.04870129870129) - 56.0);
}

QString thresholdText(int value)
{
    return shortestDecimal(thresholdDbu(value)) + QStringLiteral("dBu");
}

double timeoutSeconds(int value)
{
    // Position 1 gives 0.455…, rounded to a tenth: 0.5.
    return roundToTenth(value * 0.455104166666667);
}

QString timeoutText(int value)
{
    return shortestDecimal(timeoutSeconds(value)) + QStringLiteral("Sec");
}

bool isAddressFieldAcceptable(const QString &text)
{
    return text.isEmpty() || store::IsValidIPAddress(text);
}

bool isCommunityFieldAcceptable(const QString &text)
{
    return text.size() == 8;
}

} // namespace provisioning
