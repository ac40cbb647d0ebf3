/*
 * Runs words through OperationPayload and PayloadJson together and compares the exact JSON text,
 * so member order, spacing and escaping are all pinned.
 */
#include "generator/payload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace crv::generator {
namespace {

TEST(PayloadTest, ExtraWordsSplitAtTheirFirstEquals) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    std::string want;  // the parameters after rootMM
  } cases[] = {
      {"none", {}, ""},
      {"split, dropped, value with equals, empty name",
       {"a=1", "b", "c=2=3", "=v"},
       R"(,{"name":"a","value":"1"},{"name":"c","value":"2=3"},{"name":"","value":"v"})"},
      {"empty value", {"a="}, R"(,{"name":"a","value":""})"},
      {"a second rootMM", {"rootMM=other"}, R"(,{"name":"rootMM","value":"other"})"},
      {"escaped", {"q=\"<x>\""}, R"(,{"name":"q","value":"\"\u003cx\u003e\""})"},
  };
  // Each expected text is spliced in after the rootMM object, which is why a non-empty one starts
  // with a comma and the case without words adds nothing.
  for (const Case& c : cases) {
    EXPECT_EQ(PayloadJson(OperationPayload("main.mm", c.extra)),
              R"({"parameters":[{"name":"rootMM","value":"main.mm"})" + c.want + "]}")
        << c.name;
  }
}

}  // namespace
}  // namespace crv::generator
