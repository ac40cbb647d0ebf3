/*
 * Converts one property value held in a VARIANT into a numeric or text field. StoreProperty
 * settles null first, then picks the converter by the pointer type inside the FieldRef. Numeric
 * fields try the integer types and then decimal text; text fields take a BSTR alone. The
 * converters write the field just before they report success, so a refused value leaves it
 * unchanged.
 */
#include "platform/windows/wmi_value.h"

#include <limits>

#include "platform/windows/wide.h"

namespace crv::platform {
namespace {

// The value's bits when it is an integer of any width.
std::optional<uint64_t> IntegerBits(const VARIANT& value) {
  switch (value.vt) {
    case VT_I1:
      return static_cast<uint64_t>(static_cast<int64_t>(value.cVal));
    case VT_UI1:
      return value.bVal;
    case VT_I2:
      // The sign fills the upper bits: -1 becomes 64 one bits, which StoreNumber cuts to 0xFFFF or
      // 0xFFFFFFFF.
      return static_cast<uint64_t>(static_cast<int64_t>(value.iVal));
    case VT_UI2:
      return value.uiVal;
    case VT_I4:
      return static_cast<uint64_t>(static_cast<int64_t>(value.lVal));
    case VT_UI4:
      return value.ulVal;
    case VT_INT:
      return static_cast<uint64_t>(static_cast<int64_t>(value.intVal));
    case VT_UINT:
      return value.uintVal;
    case VT_I8:
      return static_cast<uint64_t>(value.llVal);
    case VT_UI8:
      return value.ullVal;
    default:
      // Floating point and VT_BOOL end here too, so StoreNumber refuses them by type.
      return std::nullopt;
  }
}

std::string TextOf(const VARIANT& value) {
  // By COM convention a null BSTR is an empty string.
  if (value.bstrVal == nullptr) return "";
  // The length comes from the BSTR itself, so an embedded null character does not end the text.
  return Narrow(std::wstring_view(value.bstrVal, SysStringLen(value.bstrVal)));
}

// A decimal number that fits `limit`, or nullopt.
std::optional<uint64_t> Decimal(const std::string& text, uint64_t limit) {
  if (text.empty()) return std::nullopt;
  uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, so the next step can neither wrap nor pass the limit. With limit
    // 65535 and digit 6, (65535 - 6) / 10 is 6552, so 6553 is refused before 65536 is formed. The
    // limit must be at least 9.
    if (number > (limit - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  return number;
}

template <class Number>
std::optional<StoreFailure> StoreNumber(const VARIANT& value, const std::string& name,
                                        Number& field) {
  if (auto bits = IntegerBits(value)) {
    field = static_cast<Number>(*bits);  // the low bits of the field's width
    return std::nullopt;
  }
  // Text is not cut to the field's width as integers are: "70000" is refused for a uint16_t field.
  if (value.vt == VT_BSTR) {
    const std::string text = TextOf(value);
    auto number = Decimal(text, std::numeric_limits<Number>::max());
    if (!number) {
      return StoreFailure{"property " + name + ": \"" + text + "\" is not a decimal number", true};
    }
    field = static_cast<Number>(*number);
    return std::nullopt;
  }
  if (value.vt == VT_EMPTY) return StoreFailure{"property " + name + " has no value"};
  return StoreFailure{"property " + name + ": cannot store a value of type " +
                      std::to_string(value.vt) + " in a number"};
}

std::optional<StoreFailure> StoreText(const VARIANT& value, const std::string& name,
                                      std::string& field, bool optional) {
  if (value.vt == VT_BSTR) {
    field = TextOf(value);
    return std::nullopt;
  }
  if (value.vt == VT_EMPTY) {
    if (optional) return std::nullopt;
    return StoreFailure{"property " + name + " has no value"};
  }
  return StoreFailure{"property " + name + ": cannot store a value of type " +
                      std::to_string(value.vt) + " in a text"};
}

}  // namespace

std::optional<StoreFailure> StoreProperty(const VARIANT& value, const std::string& name,
                                          FieldRef field) {
  if (value.vt == VT_NULL) return std::nullopt;
  if (auto* number = std::get_if<uint16_t*>(&field)) return StoreNumber(value, name, **number);
  if (auto* number = std::get_if<uint32_t*>(&field)) return StoreNumber(value, name, **number);
  if (auto* text = std::get_if<std::string*>(&field)) return StoreText(value, name, **text, false);
  // OptionalText is the one alternative left, so std::get cannot throw.
  return StoreText(value, name, *std::get<OptionalText>(field).text, true);
}

}  // namespace crv::platform
