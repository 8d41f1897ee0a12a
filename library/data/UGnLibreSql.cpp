// The library's statement and grid helpers: phrases split, the WHERE clause, VerOrden's checked ORDER BY, columns.
#include "../UGnLibre.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/Application.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/DataSetModel.h"

using namespace Qt::StringLiterals;

namespace {

// Statement texts end their lines so, as the client dataset sends them.
const QString kLineBreak = u"\r\n"_s;

// 1-based position of the first occurrence, 0 for none.
qsizetype posOf(const QString &keyword, const QString &upperText)
{
    return upperText.indexOf(keyword) + 1;
}

// Reads one ORDER BY list: items separated by commas, each a term with an
// optional ASC or DESC and an optional NULLS FIRST or NULLS LAST. A term is
// a column number or a name (plain or double-quoted, qualified or not),
// optionally called with terms as its arguments. Nothing that could end the
// clause or start another one (semicolons, comments, string literals,
// parentheses of their own, sub-selects) fits.
class OrderListReader
{
public:
    explicit OrderListReader(const QString &text)
        : m_text(text)
    {
    }

    bool valid()
    {
        do {
            if (!item())
                return false;
        } while (take(u','));
        skipBlanks();
        return m_pos == m_text.size();
    }

private:
    // Deep enough for any real ordering, shallow enough for the stack.
    static constexpr int kMaxDepth = 16;

    static bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
    static bool isNameStart(QChar c) { return c.isLetter() || c == u'_'; }
    static bool isNamePart(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#'; }

    QChar peek() const { return m_pos < m_text.size() ? m_text.at(m_pos) : QChar(); }

    void skipBlanks()
    {
        while (m_pos < m_text.size() && m_text.at(m_pos).isSpace())
            ++m_pos;
    }

    bool take(QChar c)
    {
        skipBlanks();
        if (peek() != c)
            return false;
        ++m_pos;
        return true;
    }

    // A whole word, in any case: "DESCX" is no DESC.
    bool keyword(QStringView word)
    {
        skipBlanks();
        const qsizetype end = m_pos + word.size();
        if (end > m_text.size() || QStringView(m_text).mid(m_pos, word.size()).compare(word, Qt::CaseInsensitive) != 0)
            return false;
        if (end < m_text.size() && isNamePart(m_text.at(end)))
            return false;
        m_pos = end;
        return true;
    }

    bool item()
    {
        if (!term(0))
            return false;
        if (!keyword(u"ASC"))
            keyword(u"DESC");
        if (keyword(u"NULLS"))
            return keyword(u"FIRST") || keyword(u"LAST");
        return true;
    }

    bool term(int depth)
    {
        skipBlanks();
        if (isDigit(peek())) {
            while (isDigit(peek()))
                ++m_pos;
            return !isNamePart(peek());
        }
        do {
            if (!name())
                return false;
        } while (take(u'.'));
        if (!take(u'('))
            return true;
        if (depth == kMaxDepth)
            return false;
        if (take(u')'))
            return true;
        do {
            if (!term(depth + 1))
                return false;
        } while (take(u','));
        return take(u')');
    }

    bool name()
    {
        skipBlanks();
        if (isNameStart(peek())) {
            while (isNamePart(peek()))
                ++m_pos;
            return true;
        }
        if (peek() != u'"')
            return false;
        // A quoted name: a doubled quote stands for one; no line breaks or
        // other control characters, never empty.
        const qsizetype start = ++m_pos;
        for (; m_pos < m_text.size(); ++m_pos) {
            const QChar c = m_text.at(m_pos);
            if (c.category() == QChar::Other_Control)
                return false;
            if (c != u'"')
                continue;
            if (m_pos + 1 < m_text.size() && m_text.at(m_pos + 1) == u'"') {
                ++m_pos;
                continue;
            }
            ++m_pos;
            return m_pos - start > 1;
        }
        return false;
    }

    const QString &m_text;
    qsizetype m_pos = 0;
};

} // namespace

TArrayPalabras TDtmGnLibre::SepararPalabras(const QString &pStFrase) const
{
    if (pStFrase.size() > kMaxLongitudFrase) {
        throw rtl::Exception(rtl::Format(u"La frase tiene %d caracteres; SepararPalabras admite hasta %d"_s,
                                         {std::int64_t(pStFrase.size()), std::int64_t(kMaxLongitudFrase)}));
    }
    TArrayPalabras words;
    QString word;
    const auto endWord = [&] {
        if (!rtl::Trim(word).isEmpty())
            words.push_back(word);
        word.clear();
    };
    for (const QChar c : pStFrase) {
        if (c == u' ')
            endWord();
        else
            word += c;
    }
    endWord();
    return words;
}

QString TDtmGnLibre::SentenciaWhere(const suite::SClientDataSet &pQry) const
{
    const QString &statement = pQry.CommandText();
    // Positions up to the length plus one must fit in 16 bits.
    if (statement.size() >= kMaxLongitudFrase) {
        throw rtl::Exception(
            rtl::Format(u"La sentencia de %s tiene %d caracteres; SentenciaWhere admite hasta %d"_s,
                        {pQry.Name(), std::int64_t(statement.size()), std::int64_t(kMaxLongitudFrase - 1)}));
    }
    const QString upper = rtl::UpperCase(statement);
    const qsizetype where = posOf(u"WHERE"_s, upper);
    if (where == 0)
        return QString();
    qsizetype end = statement.size() + 1;
    if (const qsizetype groupBy = posOf(u"GROUP BY"_s, upper); groupBy > 0)
        end = groupBy - 1;
    // ORDER BY decides when both are there, wherever each stands.
    if (const qsizetype orderBy = posOf(u"ORDER BY"_s, upper); orderBy > 0)
        end = orderBy - 1;
    if (end - where <= 0)
        return QString();
    return statement.mid(where - 1, end - where);
}

void TDtmGnLibre::VerOrden(suite::SQuery &pQuery, const QString &pStFiltro) const
{
    const bool ordered = !rtl::Trim(pStFiltro).isEmpty();
    if (ordered) {
        if (!OrderListReader(pStFiltro).valid()) {
            throw rtl::Exception(u"El orden \""_s + pStFiltro + u"\" de la consulta "_s + pQuery.Name()
                                 + u" no es una lista de columnas"_s);
        }
    }

    pQuery.Close();
    QString text;
    for (const QString &line : pQuery.SQL())
        text += line + kLineBreak;
    if (const qsizetype orderBy = posOf(u"ORDER BY"_s, rtl::UpperCase(text)); orderBy > 0)
        pQuery.setSQL({text.left(orderBy - 1)});
    if (ordered)
        pQuery.addSQL(u" ORDER BY "_s + pStFiltro);
    pQuery.Open();
}

data::TDataSet *TDtmGnLibre::BuscarDataset(data::TDataSet *pDataset) const
{
    if (pDataset == nullptr)
        return nullptr;
    const QObject *owner = pDataset->Owner();
    if (owner == nullptr || !owner->objectName().contains(u'_') || ui::Application == nullptr)
        return pDataset;
    const QObject *instance = ui::Application->FindComponent(owner->objectName());
    // No instance of that name: the dataset at hand is the best answer.
    if (instance == nullptr)
        return pDataset;
    for (QObject *component : instance->children()) {
        if (!rtl::SameText(component->objectName(), pDataset->Name()))
            continue;
        auto *dataset = qobject_cast<data::TDataSet *>(component);
        if (dataset == nullptr)
            throw rtl::EInvalidCast(u"Invalid class typecast"_s);
        return dataset;
    }
    return nullptr;
}

std::int32_t TDtmGnLibre::NumeroColumna(const ui::TDBGrid &Grilla, const QString &NomCampo) const
{
    const ui::TDBGridColumns &columns = Grilla.Columns();
    if (columns.Count() > 0) {
        // Items raises the index error past the last column.
        for (int i = 0;; ++i) {
            if (columns.Items(i).FieldName() == NomCampo)
                return i;
        }
    }
    // Without persistent columns the grid shows every field of its dataset.
    const ui::DataSetModel *model = Grilla.dataSetModel();
    const int count = model->columnCount();
    for (int i = 0; i < count; ++i) {
        const data::TField *field = model->fieldAt(i);
        if (field != nullptr && field->FieldName() == NomCampo)
            return i;
    }
    throw rtl::EIndexOutOfRange(u"List index out of bounds (%1)"_s.arg(count));
}
