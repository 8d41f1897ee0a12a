#pragma once

#include <QString>

#include <map>

namespace notices {

// The values of the merge fields of one notice, by field name ("NOM_EMPL").
using MergeValues = std::map<QString, QString>;

// The names every notice offers, in the order the documentation lists them.
const QStringList &mergeFieldNames();

// `pattern` with every "[NAME]" (NAME: capital letters, digits and '_')
// replaced by its value. A name that is not in `values` raises
// rtl::Exception ("Campo de combinación desconocido: [NAME]"); a bracket
// that does not enclose such a name stays as it is.
QString merge(const QString &pattern, const MergeValues &values);

} // namespace notices
