/*
 * Pins down how the member helpers answer for values of the wrong shape: a missing key or a value
 * that is no object counts as absent, and a member that is not text yields no text.
 */
#include "json/members.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using Strings = std::vector<std::string>;

TEST(Members, StringElements) {
  auto values = nlohmann::json::parse(R"([1, "a", null, "b", ["c"], "", true])");
  // Elements of other types are dropped and the nested array is not searched, but the empty text
  // stays.
  EXPECT_EQ(json::string_elements(values.get_ref<const nlohmann::json::array_t&>()), (Strings{"a", "b", ""}));
}

TEST(Members, EveryShapeOutsideAnObjectMemberIsAbsent) {
  struct Case {
    const char* label;
    const char* value;
    bool found;                               // find_member, member_or_null not null
    std::optional<std::string_view> text;     // string_member
  } cases[] = {
      {"a text member", R"({"k": "v"})", true, "v"},
      {"an empty text", R"({"k": ""})", true, ""},
      {"a number", R"({"k": 5})", true, std::nullopt},
      {"a null member", R"({"k": null})", true, std::nullopt},
      {"another key", R"({"K": "v"})", false, std::nullopt},
      {"an array", R"(["k", "v"])", false, std::nullopt},
      {"a text", R"("k")", false, std::nullopt},
      {"null", "null", false, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto value = nlohmann::json::parse(c.value);
    EXPECT_EQ(json::find_member(value, "k") != nullptr, c.found) << c.label;
    const nlohmann::json& member = json::member_or_null(value, "k");
    if (c.found) {
      // Compares addresses: the reference must be to the member inside value, not to a copy or a
      // shared null, even when the member is itself null.
      EXPECT_EQ(&member, json::find_member(value, "k")) << c.label;
    } else {
      EXPECT_TRUE(member.is_null()) << c.label;
    }
    // An empty text is a present value and differs from nullopt.
    EXPECT_EQ(json::string_member(value, "k"), c.text) << c.label;
  }
}

TEST(Members, StringEquality) {
  EXPECT_TRUE(json::is_string_equal("release", "release"));
  EXPECT_FALSE(json::is_string_equal("Release", "release"));
  EXPECT_FALSE(json::is_string_equal(nlohmann::json::array({"release"}), "release"));
}

}  // namespace
