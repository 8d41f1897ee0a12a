// TColumn and TDBGridColumns: the persistent columns of a data grid, their fields, titles and widths.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace ui {

class TDBGridColumns;

// A persistent column of a data grid: the field it shows, its title and its
// width. An empty title shows the field's DisplayLabel; a width of 0 (in
// pixels and in characters) lets the grid size the column from the field.
class TColumn
{
public:
    explicit TColumn(TDBGridColumns &collection);
    TColumn(const TColumn &) = delete;
    TColumn &operator=(const TColumn &) = delete;

    const QString &FieldName() const { return m_fieldName; }
    void setFieldName(const QString &name);
    const QString &TitleCaption() const { return m_titleCaption; }
    void setTitleCaption(const QString &caption);
    // Width in pixels; 0 for none.
    int Width() const { return m_width; }
    void setWidth(int pixels);
    // Width in average characters of the grid's font, used when Width is 0.
    int WidthInChars() const { return m_widthInChars; }
    void setWidthInChars(int characters);

    // Position in the grid, from 0.
    int Index() const;

private:
    TDBGridColumns &m_collection;
    QString m_fieldName;
    QString m_titleCaption;
    int m_width = 0;
    int m_widthInChars = 0;
};

// The persistent columns of a data grid, in display order. Without any, the
// grid shows every field of its dataset.
class TDBGridColumns
{
public:
    // onChanged runs after every change of the collection or of a column.
    explicit TDBGridColumns(std::function<void()> onChanged = {});
    TDBGridColumns(const TDBGridColumns &) = delete;
    TDBGridColumns &operator=(const TDBGridColumns &) = delete;
    ~TDBGridColumns();

    int Count() const { return static_cast<int>(m_columns.size()); }
    // Raises rtl::EIndexOutOfRange ("List index out of bounds (n)").
    TColumn &Items(int index) const;
    TColumn &operator[](int index) const { return Items(index); }
    TColumn &Add();
    // Shorthand for Add with the field, the title and the width in pixels.
    TColumn &Add(const QString &fieldName, const QString &titleCaption = {}, int width = 0);
    void Clear();

    int indexOf(const TColumn &column) const;

private:
    friend class TColumn;
    void changed() const;

    std::vector<std::unique_ptr<TColumn>> m_columns;
    std::function<void()> m_onChanged;
    bool m_building = false;
};

} // namespace ui
