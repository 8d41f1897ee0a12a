// The grid's persistent columns and the notification of every change to them.
#include "GridColumns.h"

#include "platform/rtl/Exceptions.h"

#include <QScopedValueRollback>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace ui {

// Holds a grid's columns and reports their changes through a single callback. A column keeps a
// reference to its collection, and its setters call the collection's changed() only when a value
// really differs. The collection owns the columns, and while m_building is set it holds
// notifications back so that a column can be filled in first.
TColumn::TColumn(TDBGridColumns &collection)
    : m_collection(collection)
{
}

void TColumn::setFieldName(const QString &name)
{
    if (name == m_fieldName)
        return;
    m_fieldName = name;
    m_collection.changed();
}

void TColumn::setTitleCaption(const QString &caption)
{
    if (caption == m_titleCaption)
        return;
    m_titleCaption = caption;
    m_collection.changed();
}

void TColumn::setWidth(int pixels)
{
    // Clamped before the comparison, so -5 on a column of width 0 counts as no change.
    pixels = std::max(pixels, 0);
    if (pixels == m_width)
        return;
    m_width = pixels;
    m_collection.changed();
}

void TColumn::setWidthInChars(int characters)
{
    characters = std::max(characters, 0);
    if (characters == m_widthInChars)
        return;
    m_widthInChars = characters;
    m_collection.changed();
}

int TColumn::Index() const
{
    return m_collection.indexOf(*this);
}

TDBGridColumns::TDBGridColumns(std::function<void()> onChanged)
    : m_onChanged(std::move(onChanged))
{
}

TDBGridColumns::~TDBGridColumns() = default;

TColumn &TDBGridColumns::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw rtl::EIndexOutOfRange(u"List index out of bounds (%1)"_s.arg(index));
    return *m_columns[static_cast<std::size_t>(index)];
}

TColumn &TDBGridColumns::Add()
{
    // Each column is allocated on its own, so references handed out earlier stay valid when the
    // vector grows.
    m_columns.push_back(std::make_unique<TColumn>(*this));
    changed();
    return *m_columns.back();
}

TColumn &TDBGridColumns::Add(const QString &fieldName, const QString &titleCaption, int width)
{
    TColumn *column = nullptr;
    {
        // One notification for the whole column.
        const QScopedValueRollback building(m_building, true);
        column = &Add();
        column->setFieldName(fieldName);
        column->setTitleCaption(titleCaption);
        column->setWidth(width);
    }
    changed();
    return *column;
}

void TDBGridColumns::Clear()
{
    if (m_columns.empty())
        return;
    // Destroys the columns, so references obtained from Add or Items end here.
    m_columns.clear();
    changed();
}

// Compares addresses, not field names, so two columns on the same field keep distinct positions.
int TDBGridColumns::indexOf(const TColumn &column) const
{
    const auto found = std::find_if(m_columns.begin(), m_columns.end(),
                                    [&](const auto &c) { return c.get() == &column; });
    return found == m_columns.end() ? -1 : static_cast<int>(found - m_columns.begin());
}

void TDBGridColumns::changed() const
{
    // Calling an empty std::function throws, so a collection made without a callback is tested for
    // here.
    if (!m_building && m_onChanged)
        m_onChanged();
}

} // namespace ui
