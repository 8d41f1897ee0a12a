// The merge fields of a notice and the merge of a subject or text, plain or HTML.
#pragma once

#include <QString>

#include <map>

namespace notices {

// The values of the merge fields of one notice, by field name ("NOM_EMPL").
using MergeValues = std::map<QString, QString>;

// The names every notice offers, in the order the documentation lists them.
const QStringList &mergeFieldNames();

// What a merged text is: plain text, or HTML whose markup is the
// pattern's only.
enum class MergeMarkup { Plain, Html };

// `pattern` with every "[NAME]" (NAME: capital letters, digits and '_')
// replaced by its value. A name that is not in `values` raises
// rtl::Exception ("Campo de combinación desconocido: [NAME]"); a bracket
// that does not enclose such a name stays as it is. In HTML every value is
// escaped for where it lands: text and quoted attribute values get
// &amp; &lt; &gt; &quot; &#39;; inside a tag outside quotes, and in
// comments, every character but letters and digits becomes a character
// reference; so no value can open, close or add a tag or an attribute.
QString merge(const QString &pattern, const MergeValues &values, MergeMarkup markup = MergeMarkup::Plain);

} // namespace notices
