// The wire form of variants and argument lists between the daemon and its clients, and its bounds.
#pragma once

#include "appserver/proto/appserver.pb.h"

#include "platform/data/Params.h"
#include "platform/rtl/Exceptions.h"
#include "platform/variant/Variant.h"

#include <google/protobuf/repeated_ptr_field.h>

namespace appserver::proto {

namespace pb = zelmar::appserver::v1;

// A wire value that does not decode: a type code the platform's Variant
// cannot hold, a kind that does not match its type code, an integer outside
// its type's range, arrays nested too deep. The message says which, in
// Spanish, and never quotes the value.
class EMalformedValue : public rtl::Exception
{
public:
    using rtl::Exception::Exception;
};

// Arrays nested deeper than this are refused (a guard for the decoder's
// recursion, far beyond anything the module sends).
inline constexpr int kMaxArrayDepth = 32;
// Values in one argument list or parameter list, array elements counted: a
// few megabytes on the wire must not become gigabytes in memory.
inline constexpr int kMaxValues = 250000;

// Variant -> wire. Every type code a Variant holds travels as itself: Empty
// and Null without a value, integers exactly (varUInt64 in its own field,
// currency as its 1/10000 units), single and double and dates as doubles,
// texts of every string type as text (a text that is not well-formed UTF-16
// travels as its UTF-16 units), arrays element by element.
void encodeVariant(const variant::Variant &value, pb::Value *out);
pb::Value encodeVariant(const variant::Variant &value);

// Wire -> Variant, the exact inverse of encodeVariant. varStrArg and
// varUStrArg (which no Variant holds) arrive as varString and varUString.
// Raises EMalformedValue.
variant::Variant decodeVariant(const pb::Value &value);

// The same for the argument list of a late-bound call.
void encodeArgs(const variant::VariantArray &args, google::protobuf::RepeatedPtrField<pb::Value> *out);
variant::VariantArray decodeArgs(const google::protobuf::RepeatedPtrField<pb::Value> &args);

// Statement parameters: name, data type, direction and value of each, in
// order. A decoded parameter keeps the declared data type even when its value
// would suggest another. Raises EMalformedValue for a data type or direction
// out of range, or a value that does not decode.
void encodeParams(const data::TParams &params, google::protobuf::RepeatedPtrField<pb::Param> *out);
data::TParams decodeParams(const google::protobuf::RepeatedPtrField<pb::Param> &params);

} // namespace appserver::proto
