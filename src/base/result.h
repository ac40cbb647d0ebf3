// The error-carrying result type used across module boundaries. Lower layers
// return a Result and print nothing; command handlers decide what to show.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace crv {

// An error is its text, already worded for the user ("open x: no such file").
struct Error {
  std::string message;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

// Prefixes context on the way up: Wrap("loading x", e) -> "loading x: <e>".
inline std::unexpected<Error> Wrap(std::string_view context, const Error& e) {
  return Fail(std::string(context) + ": " + e.message);
}

}  // namespace crv
