// TField and TFieldDef: one column of a dataset, read and written through the current record.
#pragma once

#include "DataTypes.h"

#include "platform/variant/Variant.h"

#include <QString>

namespace data {

class TDataSet;

// One column of a dataset. Values are read from and written to the
// dataset's current record; a field does not hold a value itself.
//
// Writes convert the value to the field's type (a text field keeps at most
// Size characters; an integer field rounds as Variant does) and raise
// EDatabaseError when the dataset is not in a state that accepts values
// (edit, insert, or the calculation of calculated fields for calculated
// fields), or when the field is read-only.
class TField
{
public:
    TField(TDataSet &dataSet, QString fieldName, TFieldType dataType, int size, TFieldKind kind);
    TField(const TField &) = delete;
    TField &operator=(const TField &) = delete;

    const QString &FieldName() const { return m_fieldName; }
    TFieldType DataType() const { return m_dataType; }
    int Size() const { return m_size; }
    TFieldKind FieldKind() const { return m_kind; }
    bool Calculated() const { return m_kind == fkCalculated; }
    // Position among the dataset's fields, from 0.
    int Index() const { return m_index; }
    TDataSet &DataSet() const { return m_dataSet; }

    bool FixedChar() const { return m_fixedChar; }
    void setFixedChar(bool value) { m_fixedChar = value; }
    bool Required() const { return m_required; }
    void setRequired(bool value) { m_required = value; }
    bool ReadOnly() const { return m_readOnly; }
    void setReadOnly(bool value) { m_readOnly = value; }
    // The column title of grids; the field name when none is set.
    QString DisplayLabel() const;
    void setDisplayLabel(const QString &value) { m_displayLabel = value; }
    TAutoGenerateValue AutoGenerateValue() const { return m_autoGenerate; }
    // arAutoInc fields are left out of the inserts that cached updates
    // generate and are read back from the database; arNone makes the field
    // client-written.
    void setAutoGenerateValue(TAutoGenerateValue value) { m_autoGenerate = value; }

    // The value in the current record; Null for an empty dataset.
    bool IsNull() const;
    variant::Variant Value() const;
    void setValue(const variant::Variant &value);
    void Clear();

    // Typed reads convert the value (Null reads as "", 0, 0.0, false);
    // impossible conversions raise rtl::EVariantTypeCastError.
    QString AsString() const;
    std::int32_t AsInteger() const;
    std::int64_t AsLargeInt() const;
    double AsFloat() const;
    rtl::TDateTime AsDateTime() const;
    bool AsBoolean() const;
    variant::Variant AsVariant() const { return Value(); }

    void setAsString(const QString &value);
    void setAsInteger(std::int32_t value);
    void setAsFloat(double value);
    void setAsDateTime(rtl::TDateTime value);
    void setAsBoolean(bool value);
    void setAsVariant(const variant::Variant &value) { setValue(value); }

    // The text a grid shows: dates under the regional short date format
    // (with the time when it is not midnight), numbers by FloatToStr, text
    // as stored.
    QString DisplayText() const;
    // The same text for a value of this field read elsewhere (a grid cell
    // of another record); Null and Empty give "".
    QString displayTextOf(const variant::Variant &value) const;

    // The value converted to this field's type, as a write stores it.
    variant::Variant coerce(const variant::Variant &value) const;
    // The type code of the values coerce gives, when it leaves a value of
    // that type as it is but for a text's cut to Size; varEmpty where it may
    // change any value (dates round to the millisecond, bytes are checked).
    std::uint16_t keptType() const;

private:
    friend class TDataSet;

    TDataSet &m_dataSet;
    QString m_fieldName;
    QString m_displayLabel;
    TFieldType m_dataType;
    int m_size;
    TFieldKind m_kind;
    int m_index = -1;
    bool m_fixedChar = false;
    bool m_required = false;
    bool m_readOnly = false;
    TAutoGenerateValue m_autoGenerate = arNone;
};

// A field declaration of a dataset before it is opened (persistent fields,
// client dataset definitions, data packet metadata).
struct TFieldDef
{
    QString name;
    TFieldType dataType = ftUnknown;
    int size = 0;
    bool required = false;
    bool fixedChar = false;
    TFieldKind kind = fkData;
    QString displayLabel;
    TAutoGenerateValue autoGenerate = arNone;
    bool readOnly = false;
};

// A definition in one expression, as the modules declare their datasets'
// fields; the rest of it keeps its defaults.
TFieldDef fieldDef(const QString &name, TFieldType type, int size = 0, bool fixedChar = false, bool required = false,
                   const QString &displayLabel = QString());

} // namespace data
