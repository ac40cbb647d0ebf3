// Storing one property value of a management query row into its field, by
// the rules that the processor inventory expects: null leaves the field as
// it is, integers of any width keep their low bits, texts are read as
// decimal numbers for numeric fields, and every other value is refused.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <oaidl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace crv::platform {

// A text field whose property may be missing altogether.
struct OptionalText {
  std::string* text;
};

using FieldRef = std::variant<uint16_t*, uint32_t*, std::string*, OptionalText>;

struct StoreFailure {
  std::string message;
  // A text that is no decimal number fails the query at once; other
  // failures once the remaining rows have been read.
  bool at_once = false;
};

// Stores `value` (the property `name`) into `field`; nullopt on success.
std::optional<StoreFailure> StoreProperty(const VARIANT& value, const std::string& name,
                                          FieldRef field);

}  // namespace crv::platform
