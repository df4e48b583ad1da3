/*
 * Turns a QLocale into the separators the traffic figures use and into date and time texts.
 * LongTimeText builds the time from the hour width, separator and marker position that
 * timePatternOf reads from the locale's long time format, so zone names and fractions in that
 * format never appear. DateTimeText adds that time after the short date, and ToQDateTime turns a
 * record's start time into a QDateTime.
 */
#include "window/LocaleFormat.h"

#include <algorithm>
#include <chrono>

#include <QRegularExpression>

quenmara::TNumberFormat NumberFormatOf(const QLocale& locale) {
    quenmara::TNumberFormat format;
    format.DecimalSeparator = locale.decimalPoint().toStdString();
    if (locale.numberOptions().testFlag(QLocale::OmitGroupSeparator))
        format.ThousandSeparator.clear();
    else
        format.ThousandSeparator = locale.groupSeparator().toStdString();
    return format;
}

namespace {

// The defaults (24-hour, one-digit hour, colon) stand whenever the format has no hour letter.
struct TimePattern {
    bool twelveHour = false;
    bool markerFirst = false;
    bool hourTwoDigits = false;
    QString separator = QStringLiteral(":");
};

// Reads the parts we need from the locale's long time format, e.g. "h:mm:ss AP t".
TimePattern timePatternOf(const QLocale& locale) {
    const QString format = locale.timeFormat(QLocale::LongFormat);
    TimePattern pattern;
    static const QRegularExpression kHour(QStringLiteral("[hH]"));
    static const QRegularExpression kMarker(QStringLiteral("[aA][pP]?"));
    const auto hourPos = format.indexOf(kHour);
    if (hourPos < 0)
        return pattern;
    qsizetype hourEnd = hourPos;
    // Measures the run of the same hour letter: "hh:mm" gives a run of 2, so the hour gets two
    // digits.
    while (hourEnd < format.size() && format[hourEnd] == format[hourPos])
        ++hourEnd;
    pattern.hourTwoDigits = hourEnd - hourPos >= 2;
    // The text between the hour run and the first 'm' becomes the separator: "HH.mm" gives ".".
    const auto minutePos = format.indexOf(QLatin1Char('m'), hourEnd);
    // Some locales write the units out ("7時04分05秒"); those get the usual colon.
    if (minutePos > hourEnd) {
        const QString separator = format.mid(hourEnd, minutePos - hourEnd);
        if (std::none_of(separator.begin(), separator.end(), [](QChar c) { return c.isLetter(); }))
            pattern.separator = separator;
    }
    // Any "a", "A", "ap" or "AP" makes the time 12-hour, and a marker found before the hour is
    // written first.
    const auto markerPos = format.indexOf(kMarker);
    pattern.twelveHour = markerPos >= 0;
    pattern.markerFirst = pattern.twelveHour && markerPos < hourPos;
    return pattern;
}

} // namespace

QString LongTimeText(const QTime& time, const QLocale& locale) {
    const TimePattern pattern = timePatternOf(locale);
    int hour = time.hour();
    if (pattern.twelveHour) {
        // 0 becomes 12, 13 becomes 1 and 12 stays 12.
        hour %= 12;
        if (hour == 0)
            hour = 12;
    }
    QString text = QString::number(hour).rightJustified(pattern.hourTwoDigits ? 2 : 1, u'0') +
                   pattern.separator + QString::number(time.minute()).rightJustified(2, u'0') +
                   pattern.separator + QString::number(time.second()).rightJustified(2, u'0');
    if (pattern.twelveHour) {
        // The marker is chosen from the 24-hour value, since hour has already been reduced.
        const QString marker = time.hour() < 12 ? locale.amText() : locale.pmText();
        text = pattern.markerFirst ? marker + u' ' + text : text + u' ' + marker;
    }
    return text;
}

QString DateTimeText(const QDateTime& dateTime, const QLocale& locale) {
    QString text = locale.toString(dateTime.date(), QLocale::ShortFormat);
    const QTime time = dateTime.time();
    if (time.hour() != 0 || time.minute() != 0 || time.second() != 0)
        text += u' ' + LongTimeText(time, locale);
    return text;
}

QDateTime ToQDateTime(quenmara::TDateTime when) {
    // Anything finer than a millisecond is dropped.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms);
}
