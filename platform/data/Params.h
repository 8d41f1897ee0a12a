// TParam and TParams: statement parameters with their declared type, direction and value.
#pragma once

#include "DataTypes.h"

#include "platform/variant/Variant.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace data {

// A statement parameter: name, declared data type, direction and value.
// The typed setters store the converted value and set the data type they
// name (setAsSmallInt: ftSmallint, ...); setAsVariant stores the value as it
// is and takes the data type from its variant type (a Null or Empty value
// keeps the declared type). A parameter is null while its value is Null or
// Empty.
class TParam
{
public:
    explicit TParam(QString name = QString(), TFieldType dataType = ftUnknown, TParamType paramType = ptInput);

    const QString &Name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    TFieldType DataType() const { return m_dataType; }
    void setDataType(TFieldType type) { m_dataType = type; }
    TParamType ParamType() const { return m_paramType; }
    void setParamType(TParamType type) { m_paramType = type; }

    bool IsNull() const { return m_value.isEmptyOrNull(); }
    const variant::Variant &Value() const { return m_value; }
    void setValue(const variant::Variant &value) { setAsVariant(value); }
    void Clear();

    void setAsString(const QString &value);
    void setAsSmallInt(std::int16_t value);
    void setAsInteger(std::int32_t value);
    void setAsFloat(double value);
    void setAsDate(rtl::TDateTime value);
    void setAsDateTime(rtl::TDateTime value);
    void setAsBoolean(bool value);
    void setAsVariant(const variant::Variant &value);

    QString AsString() const;
    std::int32_t AsInteger() const;
    double AsFloat() const;
    rtl::TDateTime AsDateTime() const;

    // The field type a variant type maps to (varSmallint: ftSmallint,
    // varOleStr: ftWideString, varDate: ftDateTime, ...).
    static TFieldType dataTypeOf(const variant::Variant &value);

private:
    QString m_name;
    TFieldType m_dataType;
    TParamType m_paramType;
    variant::Variant m_value;
};

// An ordered collection of parameters, addressed by 0-based position or by
// name (names compare without regard to ASCII case).
class TParams
{
public:
    TParams();
    ~TParams();
    TParams(const TParams &other);
    TParams &operator=(const TParams &other);

    int Count() const;
    // Raises rtl::EIndexOutOfRange ("List index out of bounds (5)").
    TParam &Items(int index);
    const TParam &Items(int index) const;
    TParam &operator[](int index) { return Items(index); }
    const TParam &operator[](int index) const { return Items(index); }

    TParam *FindParam(const QString &name);
    const TParam *FindParam(const QString &name) const;
    // Raises EDatabaseError ("Parameter 'X' not found").
    TParam &ParamByName(const QString &name);
    TParam &CreateParam(TFieldType dataType, const QString &name, TParamType paramType);
    void Clear();

    // Replaces the collection by one input parameter of unknown type per
    // distinct name, in order of first appearance; values and types of
    // parameters that keep their name are kept.
    void setNames(const QStringList &names);

private:
    std::vector<std::unique_ptr<TParam>> m_items;
};

} // namespace data
