// The in-memory client dataset: made from field definitions, emptied, loaded from and written to XML data packets.
#include "ClientDataSet.h"

#include "platform/rtl/Exceptions.h"

#include <QFile>
#include <QSaveFile>
#include <QScopeGuard>

using namespace Qt::StringLiterals;

namespace data {

namespace {

// Holds a dataset's records in memory and feeds them to the base class through its open sequence.
// CreateDataSet and setXMLData close the dataset, leave their rows in m_pending with
// m_pendingLocal raised, and call Open, whose InternalOpen takes them from there. Without that
// flag InternalOpen fetches columns instead, which here ends in an error unless a derived class
// supplies a packet.
QString prefixed(const QString &name, const QString &message)
{
    return name.isEmpty() ? message : name % u": "_s % message;
}

} // namespace

TClientDataSet::TClientDataSet(QObject *owner)
    : TDataSet(owner)
{
}

TClientDataSet::~TClientDataSet() = default;

void TClientDataSet::CreateDataSet()
{
    // Copied before Close, so FieldDefs stays as it was and can serve for another call.
    std::vector<TFieldDef> defs = !m_fieldDefs.empty() ? m_fieldDefs : fieldDefsOfFields();
    if (defs.empty())
        throw EDatabaseError(prefixed(Name(), u"Cannot create a dataset without field definitions"_s));
    Close();
    m_pending = ResultSet{std::move(defs), {}};
    m_pendingLocal = true;
    // Clears the flag and the rows even when Open throws, or a later Open would take this stale
    // data for its own.
    const auto reset = qScopeGuard([this] {
        m_pendingLocal = false;
        m_pending = ResultSet();
    });
    Open();
    m_changeCount = 0;
}

void TClientDataSet::EmptyDataSet()
{
    if (!Active())
        throw EDatabaseError(prefixed(Name(), u"Cannot perform this operation on a closed dataset"_s));
    replaceRecords({});
    m_changeCount = 0;
}

QString TClientDataSet::XMLData() const
{
    if (!Active())
        return QString();
    std::vector<RecordValues> rows;
    rows.reserve(storedRecordCount());
    for (std::size_t i = 0; i < storedRecordCount(); ++i)
        rows.push_back(storedRecord(i));
    return writeDataPacket(fieldDefsOfFields(), rows);
}

void TClientDataSet::setXMLData(const QString &xml)
{
    Close();
    DataPacket packet = parseDataPacket(xml);
    m_pending = ResultSet{std::move(packet.fields), std::move(packet.rows)};
    m_pendingLocal = true;
    const auto reset = qScopeGuard([this] {
        m_pendingLocal = false;
        m_pending = ResultSet();
    });
    Open();
    m_changeCount = 0;
}

void TClientDataSet::LoadFromFile(const QString &fileName)
{
    // The file is opened before setXMLData closes the dataset, so an unreadable file leaves the
    // current records alone. The code is 5 when the file exists and 2 when it does not.
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        const int code = file.exists() ? 5 : 2;
        throw rtl::EInOutError(code, u"Cannot open file \"%1\": %2"_s.arg(fileName, file.errorString()));
    }
    setXMLData(QString::fromUtf8(file.readAll()));
}

void TClientDataSet::SaveToFile(const QString &fileName) const
{
    const QByteArray bytes = XMLData().toUtf8();
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed write
    // keeps the old contents.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw rtl::EInOutError(101, u"Cannot write file \"%1\": %2"_s.arg(fileName, file.errorString()));
}

DataPacket TClientDataSet::fetchDataPacket()
{
    throw EDatabaseError(prefixed(Name(), u"Missing data provider or data packet"_s));
}

TDataSet::ResultSet TClientDataSet::InternalOpen()
{
    if (m_pendingLocal) {
        // Lowered at once, so the pending rows serve a single open.
        m_pendingLocal = false;
        return std::move(m_pending);
    }
    ColumnPacket packet = fetchColumns();
    ResultSet result;
    result.fields = std::move(packet.fields);
    result.columns = std::move(packet.columns);
    return result;
}

ColumnPacket TClientDataSet::fetchColumns()
{
    return toColumns(fetchDataPacket());
}

void TClientDataSet::InternalApplyChange(RecordChange &change)
{
    Q_UNUSED(change);
    ++m_changeCount;
}

} // namespace data
