/*
 * Checks StoreProperty on hand-built VARIANTs, for numeric, required text and optional text
 * fields. Numeric fields start at 7, so a value that was refused or null shows as an unchanged 7.
 * The tests that allocate a BSTR free it themselves, after the last call that uses it.
 */
#include "platform/windows/wmi_value.h"

#include <gtest/gtest.h>
// After windows.h (through the header above).
#include <oleauto.h>

namespace crv::platform {
namespace {

// Sets just the type tag. The caller fills the matching union member, except for VT_NULL and
// VT_EMPTY, which carry no data.
VARIANT Of(VARTYPE type) {
  VARIANT value;
  VariantInit(&value);
  value.vt = type;
  return value;
}

TEST(StoreProperty, NumericFields) {
  VARIANT null = Of(VT_NULL);
  VARIANT empty = Of(VT_EMPTY);
  VARIANT small = Of(VT_I4);
  small.lVal = 198;
  VARIANT wide = Of(VT_UI8);
  // Wider than both fields: 32 bits keep 0x34567890 and 16 bits keep 0x7890.
  wide.ullVal = 0x1234567890ull;
  VARIANT negative = Of(VT_I2);
  negative.iVal = -1;
  VARIANT real = Of(VT_R8);
  real.dblVal = 2.5;
  VARIANT flag = Of(VT_BOOL);
  flag.boolVal = VARIANT_TRUE;

  struct Case {
    const char* name;
    VARIANT value;
    bool ok;
    uint32_t want32;
    uint16_t want16;
  } cases[] = {
      {"null leaves 7", null, true, 7, 7},
      {"no value at all", empty, false, 7, 7},
      {"integer", small, true, 198, 198},
      {"low bits of a wider integer", wide, true, 0x34567890u, 0x7890u},
      {"negative keeps its bits", negative, true, 0xFFFFFFFFu, 0xFFFFu},
      {"floating point", real, false, 7, 7},
      {"true/false", flag, false, 7, 7},
  };
  for (const Case& c : cases) {
    uint32_t field32 = 7;
    uint16_t field16 = 7;
    auto failed32 = StoreProperty(c.value, "MaxClockSpeed", &field32);
    auto failed16 = StoreProperty(c.value, "Family", &field16);
    EXPECT_EQ(!failed32, c.ok) << c.name;
    EXPECT_EQ(!failed16, c.ok) << c.name;
    EXPECT_EQ(field32, c.want32) << c.name;
    EXPECT_EQ(field16, c.want16) << c.name;
    if (failed32) {
      // None of these values is text, so a failure must let the remaining rows be read.
      EXPECT_FALSE(failed32->at_once) << c.name;
    }
  }
}

// The bounds are those of uint32_t: 4294967295 is stored, and one more is refused instead of
// wrapping to 0. Empty text and a minus sign are refused as well.
TEST(StoreProperty, TextsInNumericFields) {
  struct Case {
    const wchar_t* text;
    bool ok;
    uint32_t want;
  } cases[] = {
      {L"3600", true, 3600},     {L"0", true, 0},   {L"", false, 7},
      {L"36x", false, 7},        {L"-1", false, 7}, {L"4294967295", true, 4294967295u},
      {L"4294967296", false, 7},
  };
  for (const Case& c : cases) {
    VARIANT value = Of(VT_BSTR);
    value.bstrVal = SysAllocString(c.text);
    uint32_t field = 7;
    auto failed = StoreProperty(value, "MaxClockSpeed", &field);
    EXPECT_EQ(!failed, c.ok) << c.text;
    if (failed) {
      // Each refusal in this table comes from text, which is the kind that stops the query at
      // once.
      EXPECT_TRUE(failed->at_once) << c.text;
    }
    EXPECT_EQ(field, c.want) << c.text;
    SysFreeString(value.bstrVal);
  }
}

TEST(StoreProperty, TextFields) {
  VARIANT text = Of(VT_BSTR);
  text.bstrVal = SysAllocString(L"Caf\u00e9 <CPU>");
  VARIANT number = Of(VT_I4);
  number.lVal = 5;
  VARIANT empty = Of(VT_EMPTY);
  VARIANT null = Of(VT_NULL);

  std::string name = "old";
  // The result is an optional failure, so false means that the value was stored.
  EXPECT_FALSE(StoreProperty(text, "Name", &name));
  EXPECT_EQ(name, "Caf\xc3\xa9 <CPU>");
  // Null succeeds but keeps the text stored before it.
  EXPECT_FALSE(StoreProperty(null, "Name", &name));
  EXPECT_EQ(name, "Caf\xc3\xa9 <CPU>");
  EXPECT_TRUE(StoreProperty(number, "Name", &name));
  EXPECT_TRUE(StoreProperty(empty, "Name", &name));

  std::string id = "";
  // The same VT_EMPTY that failed for the required Name is accepted here.
  EXPECT_FALSE(StoreProperty(empty, "ProcessorID", OptionalText{&id}));
  EXPECT_EQ(id, "");
  EXPECT_TRUE(StoreProperty(number, "ProcessorID", OptionalText{&id}));
  SysFreeString(text.bstrVal);
}

}  // namespace
}  // namespace crv::platform
