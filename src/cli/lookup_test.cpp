/*
 * Checks command lookup from its parts: the edit distance, the suggestions built on it, the
 * filtering of words by known flags, and the order of children that suggestions and lists depend
 * on. Small trees are built by hand, with a handler that does nothing, so that commands count as
 * runnable. Find itself is not called here. Since suggestions follow the order of the children,
 * the order in which a test adds commands is part of what it expects.
 */
#include "cli/lookup.h"

#include <gtest/gtest.h>

#include <memory>

namespace crv::cli {
namespace {

Result<int> Nothing(CommandNode&, const std::vector<std::string>&) { return 0; }

// The parent takes ownership of the child. The returned reference stays usable for as long as the
// node lives, which the tests below rely on when they compare addresses.
CommandNode& AddRunnable(CommandNode& parent, const char* use, bool hidden = false) {
  auto child = std::make_unique<CommandNode>(use, "summary");
  child->SetHandler(Nothing).SetHidden(hidden);
  return parent.AddChild(std::move(child));
}

TEST(EditDistanceTest, CountsByteEditsIgnoringCase) {
  EXPECT_EQ(EditDistanceIgnoringCase("", ""), 0u);
  EXPECT_EQ(EditDistanceIgnoringCase("PUSH", "push"), 0u);
  EXPECT_EQ(EditDistanceIgnoringCase("pus", "push"), 1u);
  // Three edits: 'k' becomes 's', 'e' becomes 'i', and a 'g' is added.
  EXPECT_EQ(EditDistanceIgnoringCase("kitten", "sitting"), 3u);
  EXPECT_EQ(EditDistanceIgnoringCase("abc", ""), 3u);
}

TEST(SuggestionsTest, DistancePrefixAndExclusions) {
  CommandNode root("crv", "root");
  AddRunnable(root, "push <project>");
  AddRunnable(root, "compile");
  AddRunnable(root, "pull");
  AddRunnable(root, "__pushy", /*hidden=*/true);
  auto empty_parent = std::make_unique<CommandNode>("group", "no runnable children");
  root.AddChild(std::move(empty_parent));
  CommandNode& help = AddRunnable(root, "help");
  // "hel" is a prefix of "help" and one edit away, yet it must suggest nothing once that child is
  // registered as the help command.
  root.SetHelpCommand(&help);

  // "push" matches with 0 edits and "pull" with 2. They appear in the order they were added, not
  // by closeness or by name.
  EXPECT_EQ(SuggestionsFor(root, "PUSH"), (std::vector<std::string>{"push", "pull"}));
  EXPECT_EQ(SuggestionsFor(root, "co"), (std::vector<std::string>{"compile"}));
  EXPECT_EQ(SuggestionsFor(root, "hel"), std::vector<std::string>{});
  EXPECT_EQ(SuggestionsFor(root, "grou"), std::vector<std::string>{});  // not available
  EXPECT_EQ(SuggestionBlock(root, "pusj"), "\n\nDid you mean this?\n\tpush\n\tpull\n");
  EXPECT_EQ(SuggestionBlock(root, "zzzzzz"), "");
}

TEST(CommandWordsTest, SkipsFlagValuesByWhatTheCommandKnows) {
  CommandNode root("crv", "root");
  root.PersistentSet().AddSwitch("debug", 'd', false, "debug");
  using Words = std::vector<std::string>;
  // Unknown flags (help is not defined during lookup) swallow the next word.
  EXPECT_EQ(CommandWords(root, {"-h", "push"}), Words{});
  // Two words follow "-h", so the scan goes on after skipping "push". In the case above just one
  // followed, and the scan stopped there.
  EXPECT_EQ(CommandWords(root, {"-h", "push", "x"}), Words{"x"});
  EXPECT_EQ(CommandWords(root, {"--help", "push", "x", "y"}), (Words{"x", "y"}));
  // Known switches, "=" forms and groups are passed over alone.
  EXPECT_EQ(CommandWords(root, {"-d", "push", "x"}), (Words{"push", "x"}));
  EXPECT_EQ(CommandWords(root, {"--debug", "push"}), Words{"push"});
  EXPECT_EQ(CommandWords(root, {"--x=1", "push"}), Words{"push"});
  // A group of letters never takes the next word, even when its letters are unknown.
  EXPECT_EQ(CommandWords(root, {"-xy", "push"}), Words{"push"});
  EXPECT_EQ(CommandWords(root, {"", "-", "push"}), Words{"push"});
  EXPECT_EQ(CommandWords(root, {"--", "push"}), Words{});
  // The first "push" is the value of the unknown "-x", so the second one is removed.
  EXPECT_EQ(RemoveCommandWord(root, {"-x", "push", "push", "a"}, "push"),
            (Words{"-x", "push", "a"}));
  // Nothing after "--" is a command word, so the list comes back whole.
  EXPECT_EQ(RemoveCommandWord(root, {"a", "--", "b"}, "b"), (Words{"a", "--", "b"}));
}

TEST(CommandNodeTest, ChildrenOrderSortMarkAndLongestName) {
  CommandNode root("crv", "root");
  AddRunnable(root, "zeta");
  CommandNode& longest = AddRunnable(root, "alphabetical");
  AddRunnable(root, "mid");
  EXPECT_EQ(root.LongestChildName(), 12u);
  root.SortChildren();
  EXPECT_TRUE(root.ChildrenSorted());
  EXPECT_EQ(root.Children().front()->Name(), "alphabetical");
  // Ownership passes to `removed`, which keeps the node alive, so `longest` can still be used in
  // the last check of this test.
  std::unique_ptr<CommandNode> removed = root.RemoveChild(&longest);
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(removed->Parent(), nullptr);
  // Removal clears the sorted mark, though the remaining children keep their order: "mid", then
  // "zeta". The longest name drops from 12 to the 4 letters of "zeta".
  EXPECT_FALSE(root.ChildrenSorted());
  EXPECT_EQ(root.LongestChildName(), 4u);
  EXPECT_EQ(root.Children().front()->Name(), "mid");
  // A node that is no longer a child gives null.
  EXPECT_EQ(root.RemoveChild(&longest), nullptr);
}

// Upper case sorts before lower case in byte order, so "B" precedes "a". The two commands named
// "b" differ only in the rest of their use pattern, so their addresses show that the sort is
// stable.
TEST(CommandNodeTest, SortIsByteOrderAndKeepsEqualNamesInRegistrationOrder) {
  CommandNode root("crv", "root");
  CommandNode& first_b = AddRunnable(root, "b one");
  AddRunnable(root, "a");
  CommandNode& second_b = AddRunnable(root, "b two");
  AddRunnable(root, "B");
  root.SortChildren();
  std::vector<std::string_view> names;
  for (const CommandNode* child : root.Children()) names.push_back(child->Name());
  EXPECT_EQ(names, (std::vector<std::string_view>{"B", "a", "b", "b"}));
  EXPECT_EQ(root.Children()[2], &first_b);
  EXPECT_EQ(root.Children()[3], &second_b);
}

}  // namespace
}  // namespace crv::cli
