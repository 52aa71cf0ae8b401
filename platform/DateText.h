#pragma once

#include <QString>
#include <optional>

#include "platform/TDateTime.h"

// Dates as day/month[/year] with "/" and times as hour:minute[:second] with ":", whatever the
// user's locale.
namespace platform {

class ConvertError;

// A missing year is `currentYear`; a year of one or two digits falls in the fifty years around it.
std::optional<DateFields> tryParseDate(const QString& text, int currentYear);
std::optional<TimeFields> tryParseTime(const QString& text);

// As above, raising ConvertError with the conversion message; the year defaults to the clock's.
DateFields parseDate(const QString& text);
TimeFields parseTime(const QString& text);

// The conversion errors of parseDate and parseTime, for callers with readings of their own.
ConvertError notADate(const QString& text);
ConvertError notATime(const QString& text);

QString formatDate(const DateFields& d);  // dd/mm/yyyy
QString formatTime(const TimeFields& t);  // hh:mm:ss

}  // namespace platform
