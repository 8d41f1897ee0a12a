// SProvider, the suite's dataset provider: names a dataset a client dataset can be fed from.
#pragma once

#include "platform/data/DataSet.h"

#include <QObject>
#include <QPointer>

namespace suite {

// A dataset provider of the suite: names a dataset that a client dataset can
// be fed from.
class SProvider : public QObject
{
    Q_OBJECT

public:
    explicit SProvider(QObject *owner = nullptr)
        : QObject(owner)
    {
    }

    data::TDataSet *DataSet() const { return m_dataSet; }
    void setDataSet(data::TDataSet *dataSet) { m_dataSet = dataSet; }

private:
    QPointer<data::TDataSet> m_dataSet;
};

} // namespace suite
