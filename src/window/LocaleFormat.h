#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include "traffic/TrafficUnit.h"

// The user's thousands and decimal separators; no thousands separator when the locale
// asks to omit grouping.
quenmara::TNumberFormat NumberFormatOf(const QLocale& locale);

// The long time: the hour (two digits only when the locale writes two), then minutes and
// seconds with two digits each, joined by the locale's time separator, with the morning or
// afternoon marker where a 12-hour locale puts it. No time zone, no fractions.
QString LongTimeText(const QTime& time, const QLocale& locale);

// The short date, then a blank and the long time unless the time is exactly midnight.
QString DateTimeText(const QDateTime& dateTime, const QLocale& locale);

// A record's start time as local date-time.
QDateTime ToQDateTime(quenmara::TDateTime when);
