// SQuery, the suite's query on an SDatabase: what the library's direct statements (error log, flags) run on.
#pragma once

#include "platform/data/Query.h"

namespace suite {

// The suite's query: a query of the data-access library on an SDatabase.
class SQuery : public data::TADQuery
{
    Q_OBJECT

public:
    using data::TADQuery::TADQuery;
};

} // namespace suite
