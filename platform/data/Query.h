// TADQuery, the data-access library's query on a direct connection, with parameters, escapes and cached updates.
#pragma once

#include "DataSet.h"
#include "Params.h"

#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace data {

class TADConnection;

// A query of the data-access library on a TADConnection.
//
// The statement is held as lines (SQL) joined with "\r\n"; changing it
// closes the query and re-reads the parameter markers (parameters that keep
// their name keep type and value). Before running, the conditional escapes
// are expanded for the connection's driver and the parameters are bound by
// name; an input parameter without a value is bound as Null.
//
// Open runs a statement that returns rows and reads them all; ExecSQL runs
// one that does not. Column types map as the connection's dialect reads
// them: BCD and FMT BCD columns as double, time stamps as date-time, wide
// strings as strings.
//
// Cached updates: with CachedUpdates on, posted inserts, edits and deletes
// wait in the query (ChangeCount) until ApplyUpdates sends them, each as a
// statement on UpdateTableName (by default the first table after FROM),
// inserting every field but the arAutoInc ones and keying edits and deletes
// by the fields marked as key (or, with none marked, by all original
// values). With CachedUpdates off a post is sent at once. Values the
// database gives arAutoInc fields on insert are read back into the record.
// An edit or delete of a change still pending folds into it (deleting a
// pending insert sends nothing).
class TADQuery : public TDataSet
{
    Q_OBJECT

public:
    explicit TADQuery(QObject *owner = nullptr);
    ~TADQuery() override;

    TADConnection *Connection() const { return m_connection; }
    // Closes the query first.
    void setConnection(TADConnection *connection);

    // The statement lines. Call SQLChanged() after editing them through
    // SQL(); setSQL and the helpers below do it themselves.
    QStringList &SQL() { return m_sql; }
    const QStringList &SQL() const { return m_sql; }
    void setSQL(const QStringList &lines);
    void addSQL(const QString &line);
    void clearSQL();
    void SQLChanged();
    // The lines joined with "\r\n".
    QString SQLText() const;

    TParams &Params() { return m_params; }
    const TParams &Params() const { return m_params; }
    // The parameter count as the library reports it (unsigned 16-bit).
    std::uint16_t ParamCount() const;
    TParam &ParamByName(const QString &name) { return m_params.ParamByName(name); }

    void ExecSQL();
    int RowsAffected() const { return m_rowsAffected; }

    bool CachedUpdates() const { return m_cachedUpdates; }
    // Switching off with changes pending raises EDatabaseError.
    void setCachedUpdates(bool cached);
    int ChangeCount() const;
    // Sends the pending changes in order. Stops after more than maxErrors
    // failures (-1: no limit) and returns the number of failures; the
    // changes that failed stay pending, the others are done.
    int ApplyUpdates(int maxErrors = -1);
    // Puts the changes the last ApplyUpdates sent back among the pending
    // ones, in the batch's order and before any posted since, and takes the
    // values it read back out of the records: for when the transaction they
    // went in did not commit. Nothing happens once CommitUpdates,
    // CancelUpdates, ForgetRecords or Close has run.
    void RevertApplied();
    // Marks the pending changes as applied (forgets them).
    void CommitUpdates();
    // Drops the records read and posted and stays open on the same fields,
    // without running the statement again. Raises EDatabaseError while
    // changes are pending or a record is being edited.
    void ForgetRecords();
    // Drops the pending changes and puts the records back as they were
    // (pending inserts go, edits are undone, deleted records come back at
    // the end).
    void CancelUpdates();
    // The failures of the last ApplyUpdates, as database messages.
    const QStringList &UpdateErrors() const { return m_updateErrors; }

    const QString &UpdateTableName() const { return m_updateTableName; }
    void setUpdateTableName(const QString &table) { m_updateTableName = table; }
    // Key fields for edits and deletes ("A;B").
    void setKeyFields(const QString &fields) { m_keyFields = fields; }

protected:
    ResultSet InternalOpen() override;
    // Drops the changes not yet applied.
    void InternalClose() override;
    void InternalApplyChange(RecordChange &change) override;

private:
    TADConnection &connection() const;
    QString updateTable() const;
    // updateTable, once per ApplyUpdates.
    QString applyTable();
    void queueChange(const RecordChange &change);
    void applyOne(RecordChange &change);
    void applyUnderSavepoint(RecordChange &change);
    // An insert's record before and after the database gave it its
    // auto-increment value.
    struct ReadBack
    {
        RecordValues before;
        RecordValues after;
    };
    // Applies every change under one savepoint; false (and nothing applied)
    // when that is not worth it or one of them fails.
    bool applyAllUnderOneSavepoint(std::vector<RecordChange> &pending, std::vector<ReadBack> &assigned);
    // Writes the values read back into their records (undo: takes them out).
    void writeReadBack(const std::vector<ReadBack> &values, bool undo);
    void forgetLastApply();
    std::vector<RecordValues> storedRecords() const;
    // Replaces the records, staying at the same record number.
    void restoreRecords(std::vector<RecordValues> rows);

    TADConnection *m_connection = nullptr;
    QStringList m_sql;
    TParams m_params;
    int m_rowsAffected = -1;
    bool m_cachedUpdates = false;
    std::vector<RecordChange> m_pending;
    // What the last ApplyUpdates sent (by place in its batch, as before
    // sending), the places of what waited again, and the values read back.
    std::vector<std::pair<std::size_t, RecordChange>> m_lastApplied;
    std::vector<std::size_t> m_lastKept;
    std::vector<ReadBack> m_lastReadBack;
    QStringList m_updateErrors;
    QString m_updateTableName;
    QString m_keyFields;
    // While ApplyUpdates runs: the insert statement prepared last, run
    // again for every insert of the same columns; the table, and the text
    // built for the fields an insert sends.
    bool m_applying = false;
    QSqlQuery m_applyQuery;
    QString m_applyText;
    QString m_applyTable;
    std::vector<int> m_applyInsertFields;
    QString m_applyInsertText;
};

} // namespace data
