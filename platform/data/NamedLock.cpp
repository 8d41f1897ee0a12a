// The named lock's row claimed, refreshed and released in single statements, or the server's own lock where it has one.
#include "NamedLock.h"

#include "Connection.h"
#include "Dialect.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

using namespace Qt::StringLiterals;

namespace data {

namespace {

// Holds a named lock for the lifetime of a NamedLock object. Without server locks, a conditional
// UPDATE of one row decides who gets it: the row must be free, stale or left by a holder known to
// be gone. With server locks the server decides, and the row only tells others the holder and
// time. Calling refresh moves the time forward so that the row does not go stale, and the
// destructor clears the row and releases the server's lock.
QString stampText(const QDateTime &value)
{
    return value.toString(u"yyyy-MM-dd HH:mm:ss"_s);
}

// Works on its own copy of params, so a key or a shared set passed in stays unchanged.
TParams withValues(TParams params, std::initializer_list<std::pair<QString, QString>> values)
{
    for (const auto &[name, value] : values)
        params.CreateParam(ftString, name, ptInput).setAsString(value);
    return params;
}

} // namespace

NamedLock::NamedLock(TADConnection &connection, const QString &name, LockRow row, const QString &holder,
                     const QDateTime &now, const QDateTime &staleBefore,
                     const std::function<bool(const QString &)> &holderGone)
    : m_connection(connection)
    , m_name(name)
    , m_row(std::move(row))
    , m_holder(holder)
{
    const Dialect &dialect = connection.dialect();
    const QString claim = m_row.holderColumn + u" = :LCK_HOLDER, "_s + m_row.refreshedColumn + u" = :LCK_NOW"_s;
    const TParams mine = withValues(TParams(), {{u"LCK_HOLDER"_s, holder}, {u"LCK_NOW"_s, stampText(now)}});
    if (dialect.hasServerLocks()) {
        m_serverLock = true;
        m_held = dialect.tryServerLock(connection, name);
        if (m_held)
            update(claim, QString(), mine);
        else
            std::tie(m_otherHolder, m_otherRefreshed) = readRow();
        return;
    }
    // One statement: of two processes at once, one changes the row.
    m_held = update(claim, m_row.holderColumn + u" IS NULL OR "_s + m_row.refreshedColumn + u" < :LCK_STALE"_s,
                    withValues(mine, {{u"LCK_STALE"_s, stampText(staleBefore)}}))
        == 1;
    // A missing row also changes nothing: the lock is then not held, and readRow gives two empty
    // texts.
    if (m_held)
        return;
    std::tie(m_otherHolder, m_otherRefreshed) = readRow();
    if (m_otherHolder == holder || (holderGone && holderGone(m_otherHolder))) {
        // The condition names the holder just read. If another process claims the row in between,
        // no row changes and the lock is not taken.
        m_held = update(claim, m_row.holderColumn + u" = :LCK_OLD"_s, withValues(mine, {{u"LCK_OLD"_s, m_otherHolder}}))
            == 1;
        if (m_held) {
            m_takenFrom = m_otherHolder;
            m_otherHolder.clear();
            m_otherRefreshed.clear();
        }
    }
}

NamedLock::~NamedLock()
{
    if (!m_held)
        return;
    try {
        // Matches only while the row still names this holder, so a claim made by another after
        // this one went stale is left alone.
        update(m_row.holderColumn + u" = NULL, "_s + m_row.refreshedColumn + u" = NULL"_s,
               m_row.holderColumn + u" = :LCK_HOLDER"_s, withValues(TParams(), {{u"LCK_HOLDER"_s, m_holder}}));
        if (m_serverLock)
            m_connection.dialect().serverUnlock(m_connection, m_name);
    } catch (const rtl::Exception &) {
        // A row left behind goes stale, or is taken back by its holder; a
        // server lock ends with the connection.
    }
}

void NamedLock::refresh(TADConnection &connection, const LockRow &row, const QString &holder, const QDateTime &now)
{
    // The update changes nothing once the row names another holder.
    const TParams params = withValues(row.key, {{u"LCK_HOLDER"_s, holder}, {u"LCK_NOW"_s, stampText(now)}});
    connection.ExecSQL(u"UPDATE "_s + row.table + u" SET "_s + row.refreshedColumn + u" = :LCK_NOW WHERE ("_s
                           + row.where + u") AND "_s + row.holderColumn + u" = :LCK_HOLDER"_s,
                       params);
}

std::pair<QString, QString> NamedLock::readRow() const
{
    const DataPacket found = m_connection.selectRows(u"SELECT "_s + m_row.holderColumn + u", "_s + m_row.refreshedColumn
                                                         + u" FROM "_s + m_row.table + u" WHERE "_s + m_row.where,
                                                     m_row.key, QString());
    if (found.rows.empty())
        return {};
    const auto text = [](const variant::Variant &v) { return v.isEmptyOrNull() ? QString() : rtl::Trim(v.toString()); };
    return {text(found.rows.front()[0]), text(found.rows.front()[1])};
}

int NamedLock::update(const QString &set, const QString &condition, const TParams &params) const
{
    TParams all = m_row.key;
    for (int i = 0; i < params.Count(); ++i)
        all.CreateParam(params[i].DataType(), params[i].Name(), ptInput) = params[i];
    // Both parts are bracketed because they may contain OR. Otherwise the staleness test of the
    // claim would reach rows outside m_row.where.
    QString text = u"UPDATE "_s + m_row.table + u" SET "_s + set + u" WHERE ("_s + m_row.where + u')';
    if (!condition.isEmpty())
        text += u" AND ("_s + condition + u')';
    return m_connection.ExecSQL(text, all);
}

} // namespace data
