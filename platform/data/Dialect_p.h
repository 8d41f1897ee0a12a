// The stamp text form and the factories of the dialects, shared by the dialect units.
#pragma once

#include "Dialect.h"

#include "platform/rtl/DateTime.h"

#include <QString>

#include <memory>
#include <optional>

namespace data::detail {

// A stamp as "yyyy-MM-dd HH:mm:ss.zzz", rounded to the millisecond, with no
// time zone involved. Raises EDateTimeError outside years 1..9999.
QString dateTimeText(rtl::TDateTime value);
// Reads "yyyy-MM-dd", "yyyy-MM-dd HH:mm", "yyyy-MM-dd HH:mm:ss" and
// "yyyy-MM-dd HH:mm:ss.zzz" (also with "T" between date and time, and with
// fewer or more fraction digits); nothing for any other text.
std::optional<rtl::TDateTime> parseDateTimeText(const QString &text);

// A text type of the given width: ftString when it has one, ftMemo
// otherwise.
TFieldDef textField(const QString &name, int width, bool fixed);

std::unique_ptr<Dialect> makeSqliteDialect();
std::unique_ptr<Dialect> makePostgresDialect();
std::unique_ptr<Dialect> makeOdbcDialect(const QString &driverId);

} // namespace data::detail
