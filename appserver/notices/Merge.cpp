/*
 * Fills the bracketed fields of a notice's text from a map of values and lists the field names on
 * offer. The map alone decides which names merge() accepts.
 */
#include "Merge.h"

#include "platform/rtl/Exceptions.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace notices {

const QStringList &mergeFieldNames()
{
    static const QStringList names = {
        u"COD_EMPL"_s, u"NOM_EMPL"_s, u"APE_EMPL"_s, u"BOX_MAIL"_s, u"NRO_CONT"_s, u"TIP_CONT"_s,
        u"FEC_INGR"_s, u"FEC_VENC"_s, u"FEC_FPRU"_s, u"NOM_CARG"_s, u"COD_FREP"_s, u"NOM_JEFE"_s,
        u"APE_JEFE"_s, u"NOM_EMPR"_s, u"NIT_EMPR"_s, u"FEC_ACTU"_s, u"NUM_DIAS"_s, u"NOM_DEST"_s,
    };
    return names;
}

namespace {

bool isNameChar(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

} // namespace

// Copies the pattern from left to right in one pass, so brackets inside an inserted value are not
// expanded again. With NOM_EMPL as Ana, "Hola [NOM_EMPL] [x]" gives "Hola Ana [x]".
QString merge(const QString &pattern, const MergeValues &values)
{
    QString out;
    out.reserve(pattern.size() + pattern.size() / 2);
    qsizetype i = 0;
    while (i < pattern.size()) {
        const QChar c = pattern.at(i);
        if (c == u'[') {
            qsizetype j = i + 1;
            while (j < pattern.size() && isNameChar(pattern.at(j)))
                ++j;
            // Brackets that are empty, unclosed or hold other characters are plain text; a
            // well-formed name missing from the values raises an exception.
            if (j > i + 1 && j < pattern.size() && pattern.at(j) == u']') {
                const QString name = pattern.mid(i + 1, j - i - 1);
                const auto found = values.find(name);
                if (found == values.end())
                    throw rtl::Exception(u"Campo de combinación desconocido: ["_s + name + u"]"_s);
                out += found->second;
                i = j + 1;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

} // namespace notices
