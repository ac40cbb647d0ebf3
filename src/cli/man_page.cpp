#include "cli/man_page.h"

#include <string_view>

#include "base/text.h"
#include "cli/help.h"
#include "cli/troff.h"

namespace crv::cli {
namespace {

// Always preceded by the font escape, so never at the start of a line.
std::string Bold(std::string_view text) { return "\\fB" + TroffEscape(text, false) + "\\fR"; }

// A line of text that a macro reads as one argument.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  out += TroffEscape(text, false);
  out += '"';
  return out;
}

std::string Paragraph(std::string_view text) {
  return ".PP\n" + TroffEscape(base::Trim(text)) + "\n";
}

std::string Item(const std::string& term, std::string_view text) {
  return ".TP\n" + term + "\n" + TroffEscape(base::Trim(text)) + "\n";
}

// A help text: blank lines part paragraphs, the lines the help indents
// with a tab (commands to type) are set apart unfilled, as they must be
// copied exactly, and a heading line ("#### Linux:") is a sub-heading of its
// own, set in bold without its marks.
std::string HelpParagraphs(std::string_view text) {
  std::string out;
  bool in_example = false;
  bool paragraph_open = false;
  text = base::TrimRight(text);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const bool example = line.starts_with('\t');
    if (in_example && !example) {
      out += ".fi\n.RE\n";
      in_example = false;
    }
    if (example) {
      if (!in_example) out += ".PP\n.RS 4\n.nf\n";
      in_example = true;
      paragraph_open = false;
      out += TroffEscape(line.substr(1)) + "\n";
    } else if (base::Trim(line).empty()) {
      paragraph_open = false;
    } else if (line.starts_with("#### ")) {
      out += ".PP\n" + Bold(base::Trim(line.substr(5))) + "\n";
      paragraph_open = false;
    } else {
      if (!paragraph_open) out += ".PP\n";
      paragraph_open = true;
      out += TroffEscape(base::Trim(line)) + "\n";
    }
  }
  if (in_example) out += ".fi\n.RE\n";
  return out;
}

std::string FlagTerm(const FlagSpec& flag) {
  std::string term;
  if (flag.HasShortName()) term = Bold(std::string("-") + flag.ShortName()) + ", ";
  return term + Bold("--" + flag.LongName());
}

std::string FlagItems(const std::vector<FlagSpec*>& flags, const FlagTable* everywhere) {
  std::string out;
  for (const FlagSpec* flag : flags) {
    if (flag->Hidden()) continue;
    std::string text = flag->Usage();
    if (everywhere != nullptr && everywhere->FindLong(flag->LongName()) != nullptr) {
      text += " (accepted by every command)";
    }
    out += Item(FlagTerm(*flag), text);
  }
  return out;
}

// What a user types for the command: its use line, or its path and a
// command word when it only groups others.
std::string Synopsis(CommandNode& command) {
  AddAutomaticFlags(command);
  return command.Runnable() ? UseLine(command) : command.Path() + " [command]";
}

// The children a help listing shows, in the order it shows them.
std::vector<CommandNode*> ListedChildren(CommandNode& command) {
  command.SortChildren();
  std::vector<CommandNode*> listed;
  for (CommandNode* child : command.Children()) {
    if (child->IsAvailable() || child->IsHelpCommandOfParent()) listed.push_back(child);
  }
  return listed;
}

void AppendCommand(CommandNode& command, std::string& out) {
  out += ".SS " + Quoted(Synopsis(command)) + "\n";
  // The summary is the line the command lists show; the description, when
  // there is one, is what the command's own help shows.
  out += HelpParagraphs(command.Summary());
  if (!command.Description().empty() && command.Description() != command.Summary()) {
    out += HelpParagraphs(command.Description());
  }
  if (!command.Aliases().empty()) {
    std::string aliases;
    for (const std::string& alias : command.Aliases()) {
      aliases += (aliases.empty() ? "" : ", ") + Bold(alias);
    }
    out += ".PP\nAliases: " + aliases + "\n";
  }
  if (AnyVisible(command.OwnFlags())) {
    out += ".PP\nFlags:\n" + FlagItems(command.OwnFlags(), nullptr);
  }
  for (CommandNode* child : ListedChildren(command)) AppendCommand(*child, out);
}

}  // namespace

std::string ManPage(CommandNode& root, const ManPageText& text) {
  AddAutomaticFlags(root);
  std::string name(root.Name());
  std::string title = name;
  for (char& c : title) c = base::AsciiUpper(c);
  std::string out = ".TH " + Quoted(title) + " 1 \"\" " + Quoted(name + " " + root.Version()) +
                    " \"User Commands\"\n";

  out += ".SH NAME\n" + TroffEscape(name) + " \\- " + TroffEscape(root.Summary()) + "\n";

  out += ".SH SYNOPSIS\n.nf\n";
  out +=
      Bold(name) + TroffEscape(std::string_view(Synopsis(root)).substr(name.size()), false) + "\n";
  const std::vector<CommandNode*> commands = ListedChildren(root);
  for (CommandNode* command : commands) {
    const std::string use = Synopsis(*command);
    const std::string path = command->Path();
    out += Bold(path) + TroffEscape(std::string_view(use).substr(path.size()), false) + "\n";
  }
  out += ".fi\n";

  out += ".SH DESCRIPTION\n";
  for (const std::string& paragraph : text.description) out += Paragraph(paragraph);

  if (AnyVisible(root.OwnFlags())) {
    out += ".SH OPTIONS\n" + FlagItems(root.OwnFlags(), &root.PersistentSet());
  }

  out += ".SH COMMANDS\n";
  for (CommandNode* command : commands) AppendCommand(*command, out);

  for (const ManSection& section : text.sections) {
    out += ".SH " + Quoted(section.title) + "\n";
    for (const std::string& paragraph : section.paragraphs) out += Paragraph(paragraph);
    for (const ManItem& item : section.items) out += Item(Bold(item.term), item.text);
  }
  return out;
}

}  // namespace crv::cli
