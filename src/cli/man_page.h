// The manual page of a command tree, in troff (section 1): its name,
// synopsis, options and one entry per command with its use line, aliases
// and flags, built from the same texts as the help output, so the page
// cannot drift from what the program says about itself. What the tree does
// not know (a longer description, environment, files, exit status,
// examples) is handed in by the program as plain text.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"

namespace crv::cli {

// One tagged paragraph: a term set in bold and the text that explains it.
struct ManItem {
  std::string term;
  std::string text;
};

// A section after the commands: paragraphs, then tagged items.
struct ManSection {
  std::string title;  // upper case by convention ("ENVIRONMENT")
  std::vector<std::string> paragraphs;
  std::vector<ManItem> items;
};

struct ManPageText {
  std::vector<std::string> description;  // paragraphs of DESCRIPTION
  std::vector<ManSection> sections;      // in the order given
};

// The page for `root`. All texts, the tree's and `text`'s, are plain and
// escaped here. Gives the commands their automatic flags, as help does.
std::string ManPage(CommandNode& root, const ManPageText& text);

}  // namespace crv::cli
