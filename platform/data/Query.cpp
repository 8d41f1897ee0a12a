// TADQuery's open and ExecSQL with bound parameters, and cached updates applied by key under one savepoint.
#include "Query.h"

#include "Connection.h"
#include "Dialect.h"
#include "SqlText.h"

#include "platform/rtl/Strings.h"

#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;
using variant::Variant;

namespace data {

namespace {

const QString kSavepoint = u"zelmar_apply"_s;

// Equality of two stored values: Null matches Null, values of kinds that do
// not compare never match.
bool sameValue(const Variant &a, const Variant &b)
{
    if (a.isEmptyOrNull() || b.isEmptyOrNull())
        return a.isEmptyOrNull() && b.isEmptyOrNull();
    if (a.isArray() || b.isArray())
        return false;
    try {
        return a == b;
    } catch (const rtl::Exception &) {
        return false;
    }
}

} // namespace

TADQuery::TADQuery(QObject *owner)
    : TDataSet(owner)
{
}

TADQuery::~TADQuery() = default;

void TADQuery::setConnection(TADConnection *connection)
{
    if (connection == m_connection)
        return;
    Close();
    if (m_connection != nullptr)
        disconnect(m_connection, nullptr, this, nullptr);
    m_connection = connection;
    if (m_connection != nullptr)
        connect(m_connection, &QObject::destroyed, this, [this] { m_connection = nullptr; });
}

void TADQuery::setSQL(const QStringList &lines)
{
    m_sql = lines;
    SQLChanged();
}

void TADQuery::addSQL(const QString &line)
{
    m_sql.append(line);
    SQLChanged();
}

void TADQuery::clearSQL()
{
    m_sql.clear();
    SQLChanged();
}

void TADQuery::SQLChanged()
{
    Close();
    m_params.setNames(sql::parameterNames(SQLText()));
}

QString TADQuery::SQLText() const
{
    return m_sql.join(u"\r\n"_s);
}

std::uint16_t TADQuery::ParamCount() const
{
    return static_cast<std::uint16_t>(m_params.Count());
}

TADConnection &TADQuery::connection() const
{
    if (m_connection == nullptr) {
        const QString message = u"Missing Connection"_s;
        throw EDatabaseError(Name().isEmpty() ? message : Name() + u": "_s + message);
    }
    return *m_connection;
}

void TADQuery::ExecSQL()
{
    QSqlQuery query = connection().execute(SQLText(), m_params);
    m_rowsAffected = query.numRowsAffected();
}

TDataSet::ResultSet TADQuery::InternalOpen()
{
    const QString message = u"The statement returns no rows; run it with ExecSQL"_s;
    TADConnection::ColumnResult read =
        connection().selectColumns(SQLText(), m_params, Name().isEmpty() ? message : Name() + u": "_s + message);
    ResultSet result;
    result.fields = std::move(read.fields);
    m_rowsAffected = static_cast<int>(read.columns.size());
    result.columns = std::move(read.columns);
    return result;
}

void TADQuery::InternalClose()
{
    m_pending.clear();
}

void TADQuery::setCachedUpdates(bool cached)
{
    if (!cached && !m_pending.empty()) {
        const QString message = u"Apply or cancel the pending updates first"_s;
        throw EDatabaseError(Name().isEmpty() ? message : Name() + u": "_s + message);
    }
    m_cachedUpdates = cached;
}

int TADQuery::ChangeCount() const
{
    return static_cast<int>(m_pending.size());
}

void TADQuery::InternalApplyChange(RecordChange &change)
{
    if (m_cachedUpdates)
        queueChange(change);
    else
        applyOne(change);
}

void TADQuery::queueChange(const RecordChange &change)
{
    if (change.status == usModified || change.status == usDeleted) {
        // The record may be one whose change has not been sent yet: that
        // change then takes the new state.
        const auto same = [this](const RecordValues &a, const RecordValues &b) {
            for (int i = 0; i < FieldCount(); ++i) {
                if (Fields(i).Calculated())
                    continue;
                const auto k = static_cast<std::size_t>(i);
                if (k >= a.size() || k >= b.size() || !sameValue(a[k], b[k]))
                    return false;
            }
            return true;
        };
        for (auto it = m_pending.rbegin(); it != m_pending.rend(); ++it) {
            if (it->status == usDeleted || !same(it->values, change.original))
                continue;
            if (change.status == usModified) {
                it->values = change.values;
            } else if (it->status == usInserted) {
                m_pending.erase(std::next(it).base());
            } else {
                it->status = usDeleted;
                it->values = it->original;
            }
            return;
        }
    }
    m_pending.push_back(change);
}

QString TADQuery::updateTable() const
{
    const QString table = m_updateTableName.isEmpty() ? sql::tableOfSelect(SQLText()) : m_updateTableName;
    const QStringList parts = table.split(u'.');
    const bool plain = !table.isEmpty() && std::all_of(parts.cbegin(), parts.cend(), sql::isPlainIdentifier);
    if (!plain) {
        const QString message = table.isEmpty()
            ? u"No table to update: set UpdateTableName"_s
            : u"The table to update '"_s + table + u"' is no plain name"_s;
        throw EDatabaseError(Name().isEmpty() ? message : Name() + u": "_s + message);
    }
    return table;
}

void TADQuery::applyOne(RecordChange &change)
{
    TADConnection &conn = connection();
    const Dialect &dialect = conn.dialect();
    const QString table = updateTable();
    const auto fail = [this](const QString &message) {
        throw EDatabaseError(Name().isEmpty() ? message : Name() + u": "_s + message);
    };
    const auto columnName = [&fail](const TField &field) {
        if (!sql::isPlainIdentifier(field.FieldName()))
            fail(u"Field name '"_s + field.FieldName() + u"' is no plain column name"_s);
        return field.FieldName();
    };
    const auto valueOf = [](const TField &field, const RecordValues &values) {
        const auto k = static_cast<std::size_t>(field.Index());
        return k < values.size() ? values[k] : Variant::Null();
    };

    if (change.status == usInserted) {
        QStringList columns;
        QVariantList values;
        const TField *autoInc = nullptr;
        for (int i = 0; i < FieldCount(); ++i) {
            const TField &field = Fields(i);
            if (field.Calculated())
                continue;
            if (field.AutoGenerateValue() == arAutoInc) {
                if (autoInc == nullptr)
                    autoInc = &field;
                continue;
            }
            const Variant value = valueOf(field, change.values);
            if (field.AutoGenerateValue() == arDefault && value.isEmptyOrNull())
                continue;
            columns.append(columnName(field));
            values.append(dialect.toDatabase(value, field.DataType()));
        }
        const QString returning = autoInc != nullptr ? columnName(*autoInc) : QString();
        const QString text = dialect.insertStatement(table, columns, returning);
        QSqlQuery single;
        if (m_applying)
            conn.executeReusing(m_applyQuery, m_applyText, text, values);
        else
            single = conn.executePositional(text, values);
        QSqlQuery &query = m_applying ? m_applyQuery : single;
        if (autoInc != nullptr) {
            const QVariant id = query.isSelect() && query.next() ? query.value(0) : query.lastInsertId();
            if (id.isValid() && !id.isNull()) {
                TFieldDef def;
                def.name = autoInc->FieldName();
                def.dataType = ftLargeint;
                const auto k = static_cast<std::size_t>(autoInc->Index());
                if (change.values.size() <= k)
                    change.values.resize(k + 1, Variant::Null());
                change.values[k] = autoInc->coerce(dialect.fromDatabase(id, def));
            }
        }
        m_rowsAffected = 1;
        return;
    }

    // Edits and deletes find their row by the key fields, or by every
    // original value when none are marked.
    std::vector<const TField *> keys;
    for (const QString &name : m_keyFields.split(u';')) {
        if (!rtl::Trim(name).isEmpty())
            keys.push_back(&FieldByName(rtl::Trim(name)));
    }
    if (keys.empty()) {
        for (int i = 0; i < FieldCount(); ++i) {
            if (!Fields(i).Calculated())
                keys.push_back(&Fields(i));
        }
    }
    QStringList conditions;
    QVariantList keyValues;
    for (const TField *key : keys) {
        const Variant original = valueOf(*key, change.original);
        if (original.isEmptyOrNull()) {
            conditions.append(columnName(*key) + u" IS NULL"_s);
        } else {
            conditions.append(columnName(*key) + u" = ?"_s);
            keyValues.append(dialect.toDatabase(original, key->DataType()));
        }
    }
    const QString where = u" WHERE "_s + conditions.join(u" AND "_s);

    QString text;
    QVariantList values;
    if (change.status == usModified) {
        QStringList assignments;
        for (int i = 0; i < FieldCount(); ++i) {
            const TField &field = Fields(i);
            if (field.Calculated() || field.AutoGenerateValue() == arAutoInc)
                continue;
            const Variant value = valueOf(field, change.values);
            if (sameValue(value, valueOf(field, change.original)))
                continue;
            assignments.append(columnName(field) + u" = ?"_s);
            values.append(dialect.toDatabase(value, field.DataType()));
        }
        if (assignments.isEmpty())
            return;
        text = u"UPDATE "_s + table + u" SET "_s + assignments.join(u", "_s) + where;
    } else if (change.status == usDeleted) {
        text = u"DELETE FROM "_s + table + where;
    } else {
        return;
    }
    values.append(keyValues);
    const QSqlQuery query = conn.executePositional(text, values);
    m_rowsAffected = query.numRowsAffected();
    if (m_rowsAffected == 0)
        fail(u"The record was not found in "_s + table + u": another user changed or deleted it"_s);
}

void TADQuery::applyUnderSavepoint(RecordChange &change)
{
    TADConnection &conn = connection();
    if (!conn.InTransaction() || !conn.dialect().failedStatementAbortsTransaction()) {
        applyOne(change);
        return;
    }
    conn.executePositional(u"SAVEPOINT "_s + kSavepoint, {});
    try {
        applyOne(change);
    } catch (const rtl::Exception &) {
        conn.executePositional(u"ROLLBACK TO SAVEPOINT "_s + kSavepoint, {});
        throw;
    }
    conn.executePositional(u"RELEASE SAVEPOINT "_s + kSavepoint, {});
}

bool TADQuery::applyAllUnderOneSavepoint(std::vector<RecordChange> &pending,
                                         std::vector<std::pair<RecordValues, RecordValues>> &assigned)
{
    // Where every change would need a savepoint of its own, the whole lot
    // goes first under one: when nothing fails, as is usual, that saves two
    // statements per change. A failure undoes them all, and the changes are
    // then sent one by one, each under its own savepoint.
    TADConnection &conn = connection();
    if (pending.size() < 2 || !conn.InTransaction() || !conn.dialect().failedStatementAbortsTransaction())
        return false;
    std::vector<RecordChange> attempt = pending;
    bool applied = false;
    conn.executePositional(u"SAVEPOINT "_s + kSavepoint, {});
    try {
        for (RecordChange &change : attempt)
            applyOne(change);
        applied = true;
    } catch (const rtl::Exception &) {
        conn.executePositional(u"ROLLBACK TO SAVEPOINT "_s + kSavepoint, {});
    }
    conn.executePositional(u"RELEASE SAVEPOINT "_s + kSavepoint, {});
    if (!applied)
        return false;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        const RecordValues &before = pending[i].values;
        const RecordValues &after = attempt[i].values;
        const bool changed =
            before.size() != after.size() || !std::equal(before.begin(), before.end(), after.begin(), sameValue);
        if (attempt[i].status == usInserted && changed)
            assigned.emplace_back(before, after);
    }
    return true;
}

int TADQuery::ApplyUpdates(int maxErrors)
{
    m_updateErrors.clear();
    if (State() == dsEdit || State() == dsInsert)
        Post();
    if (m_pending.empty())
        return 0;
    connection();

    m_applying = true;
    const auto done = qScopeGuard([this] {
        m_applying = false;
        m_applyQuery = QSqlQuery();
        m_applyText.clear();
    });
    std::vector<RecordChange> pending = std::exchange(m_pending, {});
    std::vector<std::pair<RecordValues, RecordValues>> assigned;  // inserts whose auto-increment field got a value
    int failures = 0;
    std::size_t next = 0;
    if (applyAllUnderOneSavepoint(pending, assigned))
        next = pending.size();
    for (; next < pending.size(); ++next) {
        RecordChange &change = pending[next];
        RecordValues before = change.values;
        try {
            applyUnderSavepoint(change);
            const bool changed = change.values.size() != before.size()
                || !std::equal(before.begin(), before.end(), change.values.begin(), sameValue);
            if (change.status == usInserted && changed)
                assigned.emplace_back(std::move(before), change.values);
        } catch (const rtl::Exception &e) {
            ++failures;
            m_updateErrors.append(e.Message());
            m_pending.push_back(std::move(change));
            if (maxErrors >= 0 && failures > maxErrors) {
                ++next;
                break;
            }
        }
    }
    for (; next < pending.size(); ++next)
        m_pending.push_back(std::move(pending[next]));

    if (!assigned.empty() && Active()) {
        std::vector<RecordValues> rows = storedRecords();
        // The records of the inserts usually follow each other as their
        // changes do: each search starts after the record found before and
        // goes round, so a batch costs one pass rather than one per insert.
        std::size_t from = 0;
        for (const auto &[before, after] : assigned) {
            const auto matches = [&](const RecordValues &row) {
                for (int i = 0; i < FieldCount(); ++i) {
                    const auto k = static_cast<std::size_t>(i);
                    if (!Fields(i).Calculated() && k < before.size() && !sameValue(row[k], before[k]))
                        return false;
                }
                return true;
            };
            const auto start = rows.begin() + static_cast<std::ptrdiff_t>(from);
            auto found = std::find_if(start, rows.end(), matches);
            if (found == rows.end()) {
                found = std::find_if(rows.begin(), start, matches);
                if (found == start)
                    found = rows.end();
            }
            if (found != rows.end()) {
                *found = after;
                from = static_cast<std::size_t>(found - rows.begin()) + 1;
                if (from >= rows.size())
                    from = 0;
            }
        }
        restoreRecords(std::move(rows));
    }
    return failures;
}

void TADQuery::CommitUpdates()
{
    m_pending.clear();
}

void TADQuery::ForgetRecords()
{
    if (!m_pending.empty() || State() == dsEdit || State() == dsInsert) {
        const QString message = u"Apply or cancel the pending updates first"_s;
        throw EDatabaseError(Name().isEmpty() ? message : Name() + u": "_s + message);
    }
    replaceRecords({});
}

void TADQuery::CancelUpdates()
{
    if (!Active()) {
        m_pending.clear();
        return;
    }
    Cancel();
    std::vector<RecordValues> rows = storedRecords();
    const auto same = [this](const RecordValues &a, const RecordValues &b) {
        for (int i = 0; i < FieldCount(); ++i) {
            const auto k = static_cast<std::size_t>(i);
            if (!Fields(i).Calculated() && (k >= a.size() || k >= b.size() || !sameValue(a[k], b[k])))
                return false;
        }
        return true;
    };
    for (auto it = m_pending.rbegin(); it != m_pending.rend(); ++it) {
        const auto found = std::find_if(rows.rbegin(), rows.rend(),
                                        [&](const RecordValues &row) { return same(row, it->values); });
        switch (it->status) {
        case usInserted:
            if (found != rows.rend())
                rows.erase(std::next(found).base());
            break;
        case usModified:
            if (found != rows.rend())
                *found = it->original;
            break;
        case usDeleted:
            rows.push_back(it->original);
            break;
        default:
            break;
        }
    }
    m_pending.clear();
    restoreRecords(std::move(rows));
}

std::vector<RecordValues> TADQuery::storedRecords() const
{
    std::vector<RecordValues> rows;
    rows.reserve(storedRecordCount());
    for (std::size_t i = 0; i < storedRecordCount(); ++i)
        rows.push_back(storedRecord(i));
    return rows;
}

void TADQuery::restoreRecords(std::vector<RecordValues> rows)
{
    const int recNo = RecNo();
    replaceRecords(std::move(rows));
    if (recNo > 1)
        setRecNo(std::min(recNo, RecordCount()));
}

} // namespace data
