// What every dialect shares: stamps stored as text and read back digit by digit, value conversions, the factory.
#include "Dialect.h"
#include "Dialect_p.h"

#include "Connection.h"

#include "platform/rtl/Strings.h"

#include <QDate>
#include <QDateTime>
#include <QSqlRecord>
#include <QTime>

#include <cmath>
#include <iterator>
#include <limits>

using namespace Qt::StringLiterals;
using variant::Variant;

namespace data {

namespace detail {

// Carries values between the database driver and the program's variants, and supplies the
// behaviour a dialect has unless it overrides it. Coming in, fieldDefOf gives each result column a
// field type and fromDatabase reads the value by that type, with dates held as text going through
// parseDateTimeText. Going out, toDatabase binds a variant by its declared type, or by typeOfValue
// when none is declared. A value that does not read as its column's type raises EDatabaseError
// naming the column. The starting point is forDriver, which picks the dialect by the driver's
// name.
QString dateTimeText(rtl::TDateTime value)
{
    // Decoding rounds to the millisecond consistently for both halves, so
    // 23:59:59.9996 becomes the next day at midnight.
    const QDate date = rtl::toQDate(value);
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
    std::uint16_t msec = 0;
    rtl::DecodeTime(value, hour, minute, second, msec);
    // Written digit by digit: a batch of inserts writes one per row and
    // column, and Qt's date formatting goes through the locale each time.
    // The runtime's years are 1..9999, so four digits always hold them.
    char16_t text[] = u"0000-00-00 00:00:00.000";
    // Fills from the right, so short numbers keep leading zeros: put(5, 2, 3) writes 3 at index 6,
    // then 0 at index 5.
    const auto put = [&text](int at, int width, int number) {
        for (int i = at + width - 1; i >= at; --i) {
            text[i] = static_cast<char16_t>(u'0' + number % 10);
            number /= 10;
        }
    };
    put(0, 4, date.year());
    put(5, 2, date.month());
    put(8, 2, date.day());
    put(11, 2, hour);
    put(14, 2, minute);
    put(17, 2, second);
    put(20, 3, msec);
    // One less than the array's size, to leave out the terminating null: 23 characters of 24.
    return QString(reinterpret_cast<const QChar *>(text), std::size(text) - 1);
}

namespace {

// The digits of text[from, from + count) as a number; -1 when one is no digit.
int fixedDigits(const QChar *text, int from, int count)
{
    int value = 0;
    for (int i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// The form every stamp of ours is stored in, "yyyy-MM-dd" or
// "yyyy-MM-dd HH:mm:ss.zzz", read digit by digit: a list load reads one per
// row and column. Anything else (or an impossible date) is left to the
// general reader, so this gives exactly what that one gives.
std::optional<rtl::TDateTime> parseFixedDateTimeText(const QString &text)
{
    const qsizetype size = text.size();
    // The two lengths are those of the date alone and of the full stamp with milliseconds.
    // Checking them first makes the fixed positions below valid to read.
    if (size != 10 && size != 23)
        return std::nullopt;
    const QChar *c = text.constData();
    if (c[4] != u'-' || c[7] != u'-')
        return std::nullopt;
    const int year = fixedDigits(c, 0, 4);
    const int month = fixedDigits(c, 5, 2);
    const int day = fixedDigits(c, 8, 2);
    rtl::TDateTime date = 0;
    // The sign tests come before the casts, which would turn the -1 of a bad digit into 65535.
    if (year < 1 || month < 0 || day < 0
        || !rtl::TryEncodeDate(static_cast<std::uint16_t>(year), static_cast<std::uint16_t>(month),
                               static_cast<std::uint16_t>(day), date))
        return std::nullopt;
    if (size == 10)
        return date;
    if (c[10] != u' ' || c[13] != u':' || c[16] != u':' || c[19] != u'.')
        return std::nullopt;
    const int hour = fixedDigits(c, 11, 2);
    const int minute = fixedDigits(c, 14, 2);
    const int second = fixedDigits(c, 17, 2);
    const int msec = fixedDigits(c, 20, 3);
    // Milliseconds need no upper limit here, as three digits cannot exceed 999.
    if (hour < 0 || minute < 0 || second < 0 || msec < 0 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // The same arithmetic as the general reader's, for the same bits.
    const double time = ((hour * 60 + minute) * 60 + second) * 1000.0 + msec;
    const double fraction = time / rtl::kMSecsPerDay;
    // In a TDateTime the time of day is the size of the fraction, also for days before day zero,
    // so it is subtracted there: day -1 at 06:00 is -1.25, not -0.75.
    return date >= 0 ? date + fraction : date - fraction;
}

} // namespace

// Tries the fixed form first, then a more lenient one that allows surrounding blanks, a T between
// date and time, missing seconds and a fraction of any length. Text it cannot read, such as a
// stamp ending in a zone offset, gives nullopt, and the caller decides whether that is an error.
std::optional<rtl::TDateTime> parseDateTimeText(const QString &text)
{
    if (const auto fixed = parseFixedDateTimeText(text))
        return fixed;
    const QString s = text.trimmed();
    if (s.size() < 10)
        return std::nullopt;
    const QDate date = QDate::fromString(s.left(10), u"yyyy-MM-dd"_s);
    if (!date.isValid() || date.year() < 1)
        return std::nullopt;
    const rtl::TDateTime day = rtl::fromQDate(date);
    if (s.size() == 10)
        return day;
    if (s.at(10) != u' ' && s.at(10) != u'T')
        return std::nullopt;

    const QString clock = s.mid(11);
    const QStringList hms = clock.left(8).split(u':');
    // Without seconds the clock must be exactly "HH:mm". The length test turns away "10:30+02",
    // which also splits into two parts.
    if (hms.size() < 2 || (hms.size() == 2 && clock.size() != 5))
        return std::nullopt;
    bool ok = true;
    const int hour = hms.at(0).toInt(&ok);
    if (!ok || hms.at(0).size() != 2)
        return std::nullopt;
    const int minute = hms.at(1).toInt(&ok);
    if (!ok || hms.at(1).size() != 2)
        return std::nullopt;
    int second = 0;
    int msec = 0;
    if (hms.size() == 3) {
        second = hms.at(2).toInt(&ok);
        if (!ok || hms.at(2).size() != 2)
            return std::nullopt;
        if (clock.size() > 8) {
            // The second test refuses a point with no digits after it.
            if (clock.at(8) != u'.' || clock.size() == 9)
                return std::nullopt;
            const QString fraction = clock.mid(9);
            if (!std::all_of(fraction.cbegin(), fraction.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
                return std::nullopt;
            // Microseconds (PostgreSQL's text form) round to the millisecond.
            const double seconds = QString(u"0."_s + fraction).toDouble(&ok);
            if (!ok)
                return std::nullopt;
            // Rounding can give 1000, as for ".9996". The sum below then carries it into the next
            // second, so 10:00:00.9996 becomes 10:00:01.
            msec = static_cast<int>(std::lround(seconds * 1000.0));
        }
    }
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const double time = ((hour * 60 + minute) * 60 + second) * 1000.0 + msec;
    const double fraction = time / rtl::kMSecsPerDay;
    return day >= 0 ? day + fraction : day - fraction;
}

// A text without a positive width becomes a memo, and the fixed flag is then ignored.
TFieldDef textField(const QString &name, int width, bool fixed)
{
    TFieldDef def;
    def.name = name;
    if (width > 0) {
        def.dataType = ftString;
        def.size = width;
        def.fixedChar = fixed;
    } else {
        def.dataType = ftMemo;
    }
    return def;
}

} // namespace detail

namespace {

// The field type of a column the driver reports by its value type; ftUnknown
// for texts and anything else, which read as text.
TFieldType fieldTypeOfValueType(int typeId)
{
    switch (typeId) {
    case QMetaType::Bool:
        return ftBoolean;
    // The unsigned kinds share ftSmallint although their values can exceed it; integerVariant
    // widens those, so 40000 comes out as a 32-bit integer.
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return ftSmallint;
    case QMetaType::Int:
        return ftInteger;
    // UInt needs the 64-bit type, since its upper half does not fit a signed 32-bit integer.
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return ftLargeint;
    case QMetaType::Float:
    case QMetaType::Double:
        return ftFloat;
    case QMetaType::QDate:
        return ftDate;
    case QMetaType::QTime:
        return ftTime;
    case QMetaType::QDateTime:
        return ftDateTime;
    case QMetaType::QByteArray:
        return ftBlob;
    default:
        return ftUnknown;
    }
}

Variant integerVariant(qlonglong v, TFieldType type)
{
    // A value wider than its column (SQLite does not enforce widths) keeps
    // its value in a wider type instead of wrapping.
    if (type == ftSmallint && v >= std::numeric_limits<std::int16_t>::min()
        && v <= std::numeric_limits<std::int16_t>::max())
        return Variant(static_cast<std::int16_t>(v));
    // Tested before the 32-bit range, so even a 5 from such a column is a 64-bit variant and the
    // kind does not change from row to row. For other types, 3000000000 exceeds 32 bits and falls
    // through to the last line.
    if (type == ftLargeint)
        return Variant(static_cast<std::int64_t>(v));
    if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max())
        return Variant(static_cast<std::int32_t>(v));
    return Variant(static_cast<std::int64_t>(v));
}

// Being noreturn, it can end a function that must return a value, as in dateFromDatabase.
[[noreturn]] void unreadable(const QVariant &value, const TFieldDef &field)
{
    throw EDatabaseError(u"Value '"_s + value.toString() + u"' of column "_s + field.name + u" does not read as "_s
                         + fieldTypeName(field.dataType));
}

// Values the driver already delivers as dates or times are converted directly; anything else is
// read as text. A time alone becomes a fraction of a day, so 18:00 is 0.75.
Variant dateFromDatabase(const QVariant &value, const TFieldDef &field)
{
    switch (value.metaType().id()) {
    case QMetaType::QDateTime:
        return Variant::fromDate(rtl::fromQDateTime(value.toDateTime()));
    case QMetaType::QDate:
        return Variant::fromDate(rtl::fromQDate(value.toDate()));
    case QMetaType::QTime:
        return Variant::fromDate(value.toTime().msecsSinceStartOfDay() / rtl::kMSecsPerDay);
    default:
        break;
    }
    if (const auto stamp = detail::parseDateTimeText(value.toString()))
        return Variant::fromDate(*stamp);
    // A bare clock such as "08:15:00" is too short for a stamp, so it gets this second attempt,
    // but only in a time column.
    if (field.dataType == ftTime) {
        const QTime time = QTime::fromString(value.toString(), Qt::ISODateWithMs);
        if (time.isValid())
            return Variant::fromDate(time.msecsSinceStartOfDay() / rtl::kMSecsPerDay);
    }
    unreadable(value, field);
}

// Used for columns declared ftUnknown: the kind of each value decides, and what has no case here
// comes out as text.
Variant byOwnType(const QVariant &value)
{
    switch (fieldTypeOfValueType(value.metaType().id())) {
    case ftBoolean:
        return Variant(value.toBool());
    case ftSmallint:
    case ftInteger:
        return Variant(static_cast<std::int32_t>(value.toInt()));
    case ftLargeint:
        return integerVariant(value.toLongLong(), ftLargeint);
    case ftFloat:
        return Variant(value.toDouble());
    case ftDate:
        return Variant::fromDate(rtl::fromQDate(value.toDate()));
    case ftDateTime:
        return Variant::fromDate(rtl::fromQDateTime(value.toDateTime()));
    case ftBlob:
        return Variant(QString::fromLatin1(value.toByteArray()));
    default:
        return Variant(value.toString());
    }
}

// A QVariant built from a type alone is null yet still carries that type, so the driver can tell
// what kind of parameter it binds.
QVariant nullOf(TFieldType type)
{
    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftShortint:
    case ftByte:
        return QVariant(QMetaType::fromType<int>());
    case ftLargeint:
    case ftLongWord:
        return QVariant(QMetaType::fromType<qlonglong>());
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
    case ftExtended:
    case ftSingle:
        return QVariant(QMetaType::fromType<double>());
    case ftBoolean:
        return QVariant(QMetaType::fromType<bool>());
    case ftDate:
        return QVariant(QMetaType::fromType<QDate>());
    case ftTime:
        return QVariant(QMetaType::fromType<QTime>());
    case ftDateTime:
    case ftTimeStamp:
        return QVariant(QMetaType::fromType<QDateTime>());
    default:
        return QVariant(QMetaType::fromType<QString>());
    }
}

// The declared type a variant of no declared field type binds as.
TFieldType typeOfValue(const Variant &value)
{
    // The mask leaves the base kind without its flag bits.
    switch (value.vType() & variant::varTypeMask) {
    case variant::varSmallint:
    case variant::varShortInt:
    case variant::varByte:
    case variant::varWord:
    case variant::varInteger:
        return ftInteger;
    // An unsigned 32-bit value can exceed the signed 32-bit range, so it is bound as 64-bit.
    case variant::varLongWord:
    case variant::varInt64:
    case variant::varUInt64:
        return ftLargeint;
    case variant::varSingle:
    case variant::varDouble:
    case variant::varCurrency:
    case variant::varDecimal:
        return ftFloat;
    case variant::varDate:
        return ftDateTime;
    case variant::varBoolean:
        return ftBoolean;
    // Empty and null variants land here too, so a null of no declared type is bound as a null
    // text.
    default:
        return ftString;
    }
}

} // namespace

Dialect::~Dialect() = default;

// Only fills in the settings and does not open the connection. A port of zero or less is not
// passed on, which leaves the driver's default.
void Dialect::configure(QSqlDatabase &db, const ConnectionSettings &settings) const
{
    db.setDatabaseName(settings.database);
    db.setHostName(settings.server);
    if (settings.port > 0)
        db.setPort(settings.port);
    db.setUserName(settings.userName);
    db.setPassword(settings.password);
    db.setConnectOptions(settings.options);
}

// Does nothing unless a dialect overrides it.
void Dialect::prepareSession(QSqlDatabase & /*db*/) const {}

TFieldDef Dialect::fieldDefOf(const QSqlField &field) const
{
    const TFieldType type = fieldTypeOfValueType(field.metaType().id());
    // The driver may report an unknown length as -1; that becomes 0 here and makes the column a
    // memo.
    if (type == ftUnknown)
        return detail::textField(field.name(), field.length() > 0 ? field.length() : 0, false);
    TFieldDef def;
    def.name = field.name();
    def.dataType = type;
    return def;
}

// The base class has no statement of its own to offer, so the text is empty whatever the
// isolation.
QString Dialect::beginTransaction(int /*isolation*/) const
{
    return QString();
}

QString Dialect::beginReadOnlyTransaction() const
{
    return QString();
}

QString Dialect::lockTableHint() const
{
    return QString();
}

QString Dialect::lockRowsSuffix() const
{
    // Starts with a space so that it can be appended directly to a SELECT.
    return u" FOR UPDATE"_s;
}

QString Dialect::transactionIsolation(int /*isolation*/) const
{
    return QString();
}

bool Dialect::failedStatementAbortsTransaction() const
{
    return false;
}

bool Dialect::failedCommitKeepsTransaction() const
{
    return false;
}

bool Dialect::inlinesParameters() const
{
    return false;
}

bool Dialect::reusesPreparedStatements() const
{
    return false;
}

bool Dialect::statementChangesData(const QSqlQuery &) const
{
    return false;
}

bool Dialect::hasServerLocks() const
{
    // A dialect that answers true here must also override tryServerLock and serverUnlock, since
    // the base versions of both throw.
    return false;
}

bool Dialect::tryServerLock(TADConnection &, const QString &) const
{
    throw EDatabaseError(u"The "_s + driverId() + u" server keeps no locks by name"_s);
}

void Dialect::serverUnlock(TADConnection &, const QString &) const
{
    throw EDatabaseError(u"The "_s + driverId() + u" server keeps no locks by name"_s);
}

std::vector<TFieldDef> Dialect::resultFields(const QSqlQuery &query) const
{
    const QSqlRecord record = query.record();
    std::vector<TFieldDef> fields;
    fields.reserve(static_cast<std::size_t>(record.count()));
    // Keeps the order of the result's columns, so the definition at index i describes column i of
    // the query.
    for (int i = 0; i < record.count(); ++i)
        fields.push_back(fieldDefOf(record.field(i)));
    return fields;
}

// Reads a value by the type of its field, not by the type the driver happened to deliver. Nulls
// are settled first, so the cases below deal with real values only.
Variant Dialect::fromDatabase(const QVariant &value, const TFieldDef &field) const
{
    if (!value.isValid() || value.isNull())
        return Variant::Null();

    bool ok = true;
    switch (field.dataType) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
    case ftLongWord:
    case ftShortint:
    case ftByte: {
        qlonglong v = value.toLongLong(&ok);
        if (!ok) {
            // An integer column holding 3.0 (SQLite keeps what it is given).
            const double d = value.toDouble(&ok);
            // The text "3.0" passes as 3, while "3.5" is refused instead of being cut. The limit
            // lies just under the 64-bit maximum of about 9.22e18, so larger numbers are reported
            // as unreadable.
            ok = ok && std::trunc(d) == d && std::abs(d) < 9.2e18;
            v = static_cast<qlonglong>(d);
        }
        if (!ok)
            unreadable(value, field);
        return integerVariant(v, field.dataType);
    }
    case ftFloat:
    case ftBCD:
    case ftFMTBcd:
    case ftExtended:
    case ftSingle:
    case ftCurrency: {
        const double d = value.toDouble(&ok);
        if (!ok)
            unreadable(value, field);
        return field.dataType == ftCurrency ? Variant::fromCurrency(d) : Variant(d);
    }
    case ftBoolean:
        // Texts are read here because QVariant's own conversion takes any text other than an empty
        // one, "0" or "false" as true, and so would turn "f" into true. Numbers count as true
        // unless zero; other words raise an error.
        if (value.metaType().id() == QMetaType::QString) {
            const QString s = value.toString().trimmed();
            if (rtl::SameText(s, u"true"_s) || rtl::SameText(s, u"t"_s))
                return Variant(true);
            if (rtl::SameText(s, u"false"_s) || rtl::SameText(s, u"f"_s))
                return Variant(false);
            const qlonglong n = s.toLongLong(&ok);
            if (!ok)
                unreadable(value, field);
            return Variant(n != 0);
        }
        return Variant(value.toBool());
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
        return dateFromDatabase(value, field);
    case ftBlob:
    case ftBytes:
    case ftVarBytes:
    case ftGraphic:
        // Latin-1 maps each byte to the character of the same number, so 0xFF becomes U+00FF and
        // toDatabase can turn it back into the same byte.
        return Variant(QString::fromLatin1(value.toByteArray()));
    case ftUnknown:
        return byOwnType(value);
    default:
        return Variant(value.toString());
    }
}

QVariant Dialect::toDatabase(const Variant &value, TFieldType type) const
{
    // Settled before the null test, so that nullOf receives a concrete type.
    if (type == ftUnknown)
        type = typeOfValue(value);
    if (value.isEmptyOrNull())
        return nullOf(type);
    if (value.isArray())
        throw EDatabaseError(u"An array cannot be sent to the database as one value"_s);

    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftShortint:
    case ftByte:
        return QVariant(value.toInteger());
    // ftLongWord goes out as 64-bit because its values reach 4294967295.
    case ftLargeint:
    case ftLongWord:
        return QVariant(static_cast<qlonglong>(value.toInt64()));
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
    case ftExtended:
    case ftSingle:
        return QVariant(value.toDouble());
    case ftBoolean:
        return QVariant(value.toBoolean());
    case ftDate:
        return QVariant(rtl::toQDate(value.toDate()));
    case ftTime: {
        std::uint16_t hour = 0;
        std::uint16_t minute = 0;
        std::uint16_t second = 0;
        std::uint16_t msec = 0;
        // Takes the time of day only; a date part in the value is dropped.
        rtl::DecodeTime(value.toDate(), hour, minute, second, msec);
        return QVariant(QTime(hour, minute, second, msec));
    }
    case ftDateTime:
    case ftTimeStamp:
        return QVariant(rtl::toQDateTime(value.toDate()));
    case ftBlob:
    case ftBytes:
    case ftVarBytes:
    case ftGraphic:
        // Binary values travel in a text of one character per byte.
        return QVariant(value.toString().toLatin1());
    default:
        return QVariant(value.toString());
    }
}

// Writes one marker per column, in the order given, so values must be bound in that same order:
// columns a and b of table t give "INSERT INTO t (a, b) VALUES (?, ?)". The returning column is
// ignored here.
QString Dialect::insertStatement(const QString &table, const QStringList &columns, const QString & /*returning*/) const
{
    // With no columns the usual form would leave an empty list in parentheses, so the row is
    // requested with its defaults.
    if (columns.isEmpty())
        return u"INSERT INTO "_s + table + u" DEFAULT VALUES"_s;
    QStringList markers;
    markers.reserve(columns.size());
    for (qsizetype i = 0; i < columns.size(); ++i)
        markers.append(u"?"_s);
    return u"INSERT INTO "_s + table + u" ("_s + columns.join(u", "_s) + u") VALUES ("_s + markers.join(u", "_s)
        + u")"_s;
}

// Blanks around the name and its case do not matter, so " pg " finds the PostgreSQL dialect. The
// caller owns the result and must be ready for null, which is the answer to an unknown name.
std::unique_ptr<Dialect> Dialect::forDriver(const QString &driverId)
{
    const QString id = rtl::UpperCase(driverId.trimmed());
    if (id == u"SQLITE")
        return detail::makeSqliteDialect();
    if (id == u"PG")
        return detail::makePostgresDialect();
    // Both names share the ODBC dialect, which receives the upper-case name to tell them apart.
    if (id == u"MSSQL" || id == u"ORA")
        return detail::makeOdbcDialect(id);
    return nullptr;
}

} // namespace data
