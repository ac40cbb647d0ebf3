// The editing state of the masked password line and the exact bytes that
// draw it. Nothing here touches the terminal: the prompt feeds keys in and
// writes out what comes back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "prompt/key_reader.h"

namespace crv::prompt {

inline constexpr std::string_view kLabel = "What's your password";
inline constexpr std::string_view kHideCursor = "\x1b[?25l";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";

enum class Outcome { kEditing, kAccepted, kInterrupted, kEnded };

class MaskedLine {
 public:
  MaskedLine() = default;
  MaskedLine(const MaskedLine&) = delete;
  MaskedLine& operator=(const MaskedLine&) = delete;

  // The drawing of the current state, replacing the previous one.
  std::string Draw();

  // Applies one key press and appends to `out` what it writes: the bell
  // where due, then the new drawing. Keys that end the prompt (Ctrl-C,
  // Ctrl-D, the end of input) append nothing; Enter appends the last drawing
  // of the active line.
  Outcome Apply(const Key& key, std::string& out);

  // The last drawing: the final line after acceptance, otherwise an empty
  // line in place of the prompt.
  std::string Finish(Outcome outcome);

  // The text as typed, in UTF-8.
  std::string Text() const;

  // Exposed for tests.
  size_t Position() const { return position_; }
  bool Searching() const { return searching_; }

 private:
  Outcome ApplyEditing(const Key& key, std::string& out);
  Outcome ApplySearching(const Key& key);
  std::string ActiveLine() const;
  std::string SearchLine() const;
  std::string EraseDrawn();

  std::u32string text_;
  size_t position_ = 0;
  size_t lines_drawn_ = 0;
  // The search has nothing to find (there is no history); it only keeps
  // what is typed into it away from the text.
  bool searching_ = false;
  size_t query_length_ = 0;
};

}  // namespace crv::prompt
