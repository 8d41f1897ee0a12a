// The query's cached updates: queued changes, the statements that send them, savepoints, read-back values.
#include "Query.h"

#include "Connection.h"
#include "Dialect.h"
#include "SqlText.h"

#include "platform/rtl/Strings.h"

#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;
using variant::Variant;

namespace data {

namespace {

// Queues posted changes, turns them into INSERT, UPDATE and DELETE statements and keeps what is
// needed to undo either step. ApplyUpdates takes the whole queue, tries it under one savepoint
// where that pays, otherwise sends change by change, and puts back what failed or was not reached.
// What was sent is remembered with its place in the batch, so that RevertApplied can merge it with
// what waits again; this memory lasts until the next batch, a commit, a cancel or a close. Records
// are found by comparing their values.
const QString kSavepoint = u"zelmar_apply"_s;

// Equality of two stored values: Null matches Null, values of kinds that do
// not compare never match.
bool sameValue(const Variant &a, const Variant &b)
{
    // Null here is an equal value, unlike in SQL: two Nulls match, a Null and a 0 do not.
    if (a.isEmptyOrNull() || b.isEmptyOrNull())
        return a.isEmptyOrNull() && b.isEmptyOrNull();
    // Arrays count as different even when their contents agree, so an UPDATE writes a non-null
    // array field whether or not it was edited.
    if (a.isArray() || b.isArray())
        return false;
    try {
        return a == b;
    } catch (const rtl::Exception &) {
        return false;
    }
}

} // namespace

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
        // Searched from the newest change back, because change.original is the record as the
        // latest post left it. A pending delete is passed over: its record is gone and cannot be
        // edited again.
        for (auto it = m_pending.rbegin(); it != m_pending.rend(); ++it) {
            if (it->status == usDeleted || !same(it->values, change.original))
                continue;
            if (change.status == usModified) {
                // A pending edit keeps its first original, which is what the database still holds.
                // A field going from 1 to 2 and then from 2 to 3 leaves one change from 1 to 3,
                // and its WHERE looks for 1.
                it->values = change.values;
            } else if (it->status == usInserted) {
                // A reverse iterator's base() points one element further on: for the change at
                // place 1, it.base() is place 2 and std::next(it).base() is place 1. The erase
                // invalidates the loop's iterator, so the loop must not go on; the return below
                // sees to that.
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
    // Table names go into the statement as text, since a marker can stand for a value but not for
    // a name; that is why each part between dots must be a plain identifier.
    const QStringList parts = table.split(u'.');
    const bool plain = !table.isEmpty() && std::all_of(parts.cbegin(), parts.cend(), sql::isPlainIdentifier);
    if (!plain) {
        const QString message = table.isEmpty() ? u"No table to update: set UpdateTableName"_s
                                                : u"The table to update '"_s + table + u"' is no plain name"_s;
        throw EDatabaseError(Name().isEmpty() ? message : Name() + u": "_s + message);
    }
    return table;
}

QString TADQuery::applyTable()
{
    // The table does not change while a batch is sent: it is worked out once.
    if (!m_applying)
        return updateTable();
    if (m_applyTable.isEmpty())
        m_applyTable = updateTable();
    return m_applyTable;
}

void TADQuery::applyOne(RecordChange &change)
{
    TADConnection &conn = connection();
    const Dialect &dialect = conn.dialect();
    const QString table = applyTable();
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
        std::vector<int> sent;
        QVariantList values;
        const TField *autoInc = nullptr;
        for (int i = 0; i < FieldCount(); ++i) {
            const TField &field = Fields(i);
            if (field.Calculated())
                continue;
            // Not sent, so that the database assigns the value; the first such field is the one
            // read back.
            if (field.AutoGenerateValue() == arAutoInc) {
                if (autoInc == nullptr)
                    autoInc = &field;
                continue;
            }
            const Variant value = valueOf(field, change.values);
            // Leaving the column out lets the database's default apply, where a bound Null would
            // be stored as Null.
            if (field.AutoGenerateValue() == arDefault && value.isEmptyOrNull())
                continue;
            sent.push_back(i);
            values.append(dialect.toDatabase(value, field.DataType()));
        }
        // Inserts of a batch usually send the same fields: their text is
        // built once and the statement prepared for it runs again.
        QString text;
        // The same field numbers mean the same columns, as table and fields stay put during a
        // batch. After an insert of fields 0, 1 and 2, one that leaves out an empty arDefault
        // field 2 sends 0 and 1 and gets a new text.
        if (m_applying && !m_applyInsertText.isEmpty() && sent == m_applyInsertFields) {
            text = m_applyInsertText;
        } else {
            QStringList columns;
            columns.reserve(static_cast<qsizetype>(sent.size()));
            for (const int i : sent)
                columns.append(columnName(Fields(i)));
            const QString returning = autoInc != nullptr ? columnName(*autoInc) : QString();
            text = dialect.insertStatement(table, columns, returning);
            if (m_applying) {
                m_applyInsertFields = std::move(sent);
                m_applyInsertText = text;
            }
        }
        QSqlQuery single;
        if (m_applying)
            conn.executeReusing(m_applyQuery, m_applyText, text, values);
        else
            single = conn.executePositional(text, values);
        QSqlQuery &query = m_applying ? m_applyQuery : single;
        if (autoInc != nullptr) {
            // A statement that returns the new value gives it in its first row; otherwise the
            // driver is asked for the last id. With neither, the record keeps what it had.
            const QVariant id = query.isSelect() && query.next() ? query.value(0) : query.lastInsertId();
            if (id.isValid() && !id.isNull()) {
                TFieldDef def;
                def.name = autoInc->FieldName();
                def.dataType = ftLargeint;
                const auto k = static_cast<std::size_t>(autoInc->Index());
                // With two values and k = 3, the list grows to four and the gap at 2 is Null.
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
        // In SQL a comparison with NULL is not true even for a NULL column, so a Null key needs IS
        // NULL and binds nothing. Keys A = 5 and B = Null give A = ? AND B IS NULL with one value.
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
            // Unchanged columns stay out of the SET list, so another user's change to one of them
            // is not overwritten.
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
    // Markers are filled by position, and WHERE stands after SET: for SET A = ?, B = ? WHERE ID =
    // ? the list is new A, new B, original ID.
    values.append(keyValues);
    const QSqlQuery query = conn.executePositional(text, values);
    m_rowsAffected = query.numRowsAffected();
    // The WHERE uses the original values, so zero rows means the row is gone or its key values
    // changed. The -1 that Qt gives for an unknown count passes.
    if (m_rowsAffected == 0)
        fail(u"The record was not found in "_s + table + u": another user changed or deleted it"_s);
}

void TADQuery::applyUnderSavepoint(RecordChange &change)
{
    TADConnection &conn = connection();
    // A savepoint is worth its statements where one failed statement would make the server refuse
    // the rest of the transaction.
    if (!conn.InTransaction() || !conn.dialect().failedStatementAbortsTransaction()) {
        applyOne(change);
        return;
    }
    conn.executePositional(u"SAVEPOINT "_s + kSavepoint, {});
    try {
        applyOne(change);
    } catch (const rtl::Exception &) {
        // This undoes the failed change and makes the transaction usable again; the error still
        // goes on to ApplyUpdates, which counts it.
        conn.executePositional(u"ROLLBACK TO SAVEPOINT "_s + kSavepoint, {});
        throw;
    }
    conn.executePositional(u"RELEASE SAVEPOINT "_s + kSavepoint, {});
}

bool TADQuery::applyAllUnderOneSavepoint(std::vector<RecordChange> &pending, std::vector<ReadBack> &assigned)
{
    // Where every change would need a savepoint of its own, the whole lot
    // goes first under one: when nothing fails, as is usual, that saves two
    // statements per change. A failure undoes them all, and the changes are
    // then sent one by one, each under its own savepoint.
    TADConnection &conn = connection();
    if (pending.size() < 2 || !conn.InTransaction() || !conn.dialect().failedStatementAbortsTransaction())
        return false;
    // Sent from a copy, because applyOne writes auto-increment values into the change. pending
    // must stay as it was, both for sending again after a failure and for telling below which
    // inserts got a value.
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
    // Needed on both ways: rolling back to a savepoint leaves it in being, and releasing it after
    // success keeps the changes.
    conn.executePositional(u"RELEASE SAVEPOINT "_s + kSavepoint, {});
    if (!applied)
        return false;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        const RecordValues &before = pending[i].values;
        const RecordValues &after = attempt[i].values;
        const bool changed = before.size() != after.size()
            || !std::equal(before.begin(), before.end(), after.begin(), sameValue);
        if (attempt[i].status == usInserted && changed)
            assigned.push_back({before, after});
    }
    return true;
}

int TADQuery::ApplyUpdates(int maxErrors)
{
    m_updateErrors.clear();
    if (State() == dsEdit || State() == dsInsert)
        Post();
    // Returning here leaves the memory of the last batch alone, so RevertApplied can still bring
    // that batch back.
    if (m_pending.empty())
        return 0;
    connection();

    m_applying = true;
    // Runs on every way out, exceptions included, so that the next batch does not take up the
    // prepared statement or the table of this one.
    const auto done = qScopeGuard([this] {
        m_applying = false;
        m_applyQuery = QSqlQuery();
        m_applyText.clear();
        m_applyTable.clear();
        m_applyInsertFields.clear();
        m_applyInsertText.clear();
    });
    // From here m_pending collects what waits again, in step with kept: kept[i] is the batch place
    // of m_pending[i]. RevertApplied relies on that.
    std::vector<RecordChange> pending = std::exchange(m_pending, {});
    std::vector<ReadBack> assigned;                            // inserts whose auto-increment field got a value
    std::vector<std::pair<std::size_t, RecordChange>> applied; // by place in the batch, as before sending
    std::vector<std::size_t> kept; // the places of the changes that wait again, in their order
    forgetLastApply();
    int failures = 0;
    std::size_t next = 0;
    try {
        if (applyAllUnderOneSavepoint(pending, assigned)) {
            for (std::size_t i = 0; i < pending.size(); ++i)
                applied.emplace_back(i, std::move(pending[i]));
            next = pending.size();
        }
        for (; next < pending.size(); ++next) {
            RecordChange &change = pending[next];
            RecordValues before = change.values;
            try {
                applyUnderSavepoint(change);
                const bool changed = change.values.size() != before.size()
                    || !std::equal(before.begin(), before.end(), change.values.begin(), sameValue);
                if (change.status == usInserted && changed)
                    assigned.push_back({before, change.values});
                // The sent change is remembered without its read-back value, so that a reverted
                // insert is queued as it was first posted. This comes after assigned has taken
                // both states, because before is moved away here.
                change.values = std::move(before);
                applied.emplace_back(next, std::move(change));
            } catch (const rtl::Exception &e) {
                ++failures;
                m_updateErrors.append(e.Message());
                m_pending.push_back(std::move(change));
                kept.push_back(next);
                if (maxErrors >= 0 && failures > maxErrors) {
                    // The failed change is already back in m_pending; without this step the loop
                    // after the try would queue it twice.
                    ++next;
                    break;
                }
            }
        }
    } catch (...) {
        // Whatever stopped the batch (a savepoint the server refused, a lost
        // connection), the changes not sent wait again rather than vanish.
        for (; next < pending.size(); ++next) {
            m_pending.push_back(std::move(pending[next]));
            kept.push_back(next);
        }
        m_lastApplied = std::move(applied);
        m_lastKept = std::move(kept);
        throw;
    }
    // Five changes, maxErrors 0 and a failure at place 2: places 0 and 1 are applied, 2, 3 and 4
    // wait in that order, and the result is 1.
    for (; next < pending.size(); ++next) {
        m_pending.push_back(std::move(pending[next]));
        kept.push_back(next);
    }

    if (!assigned.empty() && Active())
        writeReadBack(assigned, false);
    m_lastApplied = std::move(applied);
    m_lastKept = std::move(kept);
    m_lastReadBack = std::move(assigned);
    return failures;
}

void TADQuery::writeReadBack(const std::vector<ReadBack> &values, bool undo)
{
    // The records take their values where they are, not through a copy of
    // them all. The records of the inserts usually follow each other as
    // their changes do: each search starts after the record found before
    // and goes round, so a batch costs one pass rather than one per insert.
    const std::size_t count = storedRecordCount();
    const auto matches = [&](std::size_t record, const RecordValues &wanted) {
        for (int i = 0; i < FieldCount(); ++i) {
            const auto k = static_cast<std::size_t>(i);
            if (!Fields(i).Calculated() && k < wanted.size() && !sameValue(storedValue(record, k), wanted[k]))
                return false;
        }
        return true;
    };
    const int recNo = RecNo();
    std::size_t from = 0;
    for (const ReadBack &value : values) {
        const RecordValues &wanted = undo ? value.after : value.before;
        std::optional<std::size_t> found;
        for (std::size_t n = 0; n < count && !found; ++n) {
            // With five records and from = 3 the order is 3, 4, 0, 1, 2. With no records the loop
            // does not run, so there is no division by zero.
            const std::size_t record = (from + n) % count;
            if (matches(record, wanted))
                found = record;
        }
        if (found) {
            assignStoredRecord(*found, undo ? value.before : value.after);
            from = (*found + 1) % count;
        }
    }
    storedRecordsChanged();
    if (recNo > 1)
        setRecNo(std::min(recNo, RecordCount()));
}

void TADQuery::RevertApplied()
{
    if (m_lastApplied.empty()) {
        forgetLastApply();
        return;
    }
    // The batch in its own order: what was sent, and what waited again
    // (the first changes pending now); changes posted since come after.
    const std::size_t keptNow = std::min(m_lastKept.size(), m_pending.size());
    std::vector<RecordChange> restored;
    restored.reserve(m_lastApplied.size() + m_pending.size());
    std::size_t a = 0;
    std::size_t k = 0;
    // A merge of two lists sorted by place: sent places 0 and 2 with waiting places 1 and 3 come
    // out as 0, 1, 2, 3.
    while (a < m_lastApplied.size() || k < keptNow) {
        if (k == keptNow || (a < m_lastApplied.size() && m_lastApplied[a].first < m_lastKept[k]))
            restored.push_back(std::move(m_lastApplied[a++].second));
        else
            restored.push_back(std::move(m_pending[k++]));
    }
    for (std::size_t i = keptNow; i < m_pending.size(); ++i)
        restored.push_back(std::move(m_pending[i]));
    m_pending = std::move(restored);
    if (!m_lastReadBack.empty() && Active())
        writeReadBack(m_lastReadBack, true);
    forgetLastApply();
}

void TADQuery::forgetLastApply()
{
    m_lastApplied.clear();
    m_lastKept.clear();
    m_lastReadBack.clear();
}

void TADQuery::CommitUpdates()
{
    m_pending.clear();
    forgetLastApply();
}

void TADQuery::ForgetRecords()
{
    if (!m_pending.empty() || State() == dsEdit || State() == dsInsert) {
        const QString message = u"Apply or cancel the pending updates first"_s;
        throw EDatabaseError(Name().isEmpty() ? message : Name() + u": "_s + message);
    }
    forgetLastApply();
    replaceRecords({});
}

void TADQuery::CancelUpdates()
{
    forgetLastApply();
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
    // Undone newest first, so that a record is met in the state its latest change left it in.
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
    // Read before the records are replaced. At record 7 of 7 with two inserts cancelled, the query
    // ends at 5.
    const int recNo = RecNo();
    replaceRecords(std::move(rows));
    if (recNo > 1)
        setRecNo(std::min(recNo, RecordCount()));
}

} // namespace data
