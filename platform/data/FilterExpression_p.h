// A parsed client-side filter expression, evaluated against the values of a dataset's record.
#pragma once

#include "DataSet.h"

#include <QString>

#include <memory>

namespace data {

// A parsed client-side filter expression, evaluated against the current
// values of a dataset's record.
class FilterExpression
{
public:
    // Raises EDatabaseError for a malformed expression.
    static std::unique_ptr<FilterExpression> parse(const QString &expression);
    virtual ~FilterExpression();
    // Field names are resolved through lookup(name) -> value; an unknown
    // field raises EDatabaseError.
    virtual bool matches(const std::function<variant::Variant(const QString &)> &lookup) const = 0;
};

} // namespace data
