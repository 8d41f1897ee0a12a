// TClientDataSet, a dataset held in memory from field definitions or an XML data packet, with its change count.
#pragma once

#include "DataPacket.h"
#include "DataSet.h"
#include "Params.h"

#include <QString>

namespace data {

// A dataset held in memory: made from field definitions (CreateDataSet) or
// loaded from a data packet (setXMLData, LoadFromFile). Remote client
// datasets derive from it and fetch their packet from a provider.
//
// Posted changes stay in memory; ChangeCount counts the records changed
// since the last MergeChangeLog.
class TClientDataSet : public TDataSet
{
    Q_OBJECT

public:
    explicit TClientDataSet(QObject *owner = nullptr);
    ~TClientDataSet() override;

    std::vector<TFieldDef> &FieldDefs() { return m_fieldDefs; }
    // Opens an empty dataset with FieldDefs (or the persistent fields when
    // there are no definitions). Raises EDatabaseError when there is neither.
    void CreateDataSet();
    // Removes every record; the dataset stays open.
    void EmptyDataSet();

    // The whole dataset as a data packet (all records, filtered or not,
    // without calculated fields; empty when closed), and loading one (the
    // dataset is closed first and open afterwards). A malformed packet raises
    // EDatabaseError and leaves the dataset closed; a file that cannot be
    // read or written raises rtl::EInOutError and changes nothing.
    QString XMLData() const;
    void setXMLData(const QString &xml);
    void LoadFromFile(const QString &fileName);
    void SaveToFile(const QString &fileName) const;

    TParams &Params() { return m_params; }
    const TParams &Params() const { return m_params; }
    const QString &CommandText() const { return m_commandText; }
    void setCommandText(const QString &text) { m_commandText = text; }
    const QString &ProviderName() const { return m_providerName; }
    void setProviderName(const QString &name) { m_providerName = name; }

    int ChangeCount() const { return m_changeCount; }
    void MergeChangeLog() { m_changeCount = 0; }

protected:
    // Where Open takes its packet from when the dataset has no data of its
    // own. The default raises EDatabaseError ("QryX: Missing data provider
    // or data packet").
    virtual DataPacket fetchDataPacket();
    // The same by column; the default stores fetchDataPacket's rows.
    virtual ColumnPacket fetchColumns();

    ResultSet InternalOpen() override;
    void InternalApplyChange(RecordChange &change) override;

private:
    std::vector<TFieldDef> m_fieldDefs;
    TParams m_params;
    QString m_commandText;
    QString m_providerName;
    int m_changeCount = 0;
    bool m_pendingLocal = false; // CreateDataSet / setXMLData in progress
    ResultSet m_pending;
};

} // namespace data
