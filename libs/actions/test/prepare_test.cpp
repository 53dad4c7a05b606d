/*
 * Checks how a recipe name and request params become runnable steps, and how a preview describes
 * them. prepare_fix validates the request and returns actions paired with their own params, or an
 * InvalidParams error for the first broken rule. The preview calls build on the same recipes but
 * also take a host, because planning may read its state, and they report failures as plain text.
 */
#include <string>

#include <gtest/gtest.h>

#include <kolvex/actions/history.hpp>
#include <kolvex/actions/prepare.hpp>
#include <kolvex/testsupport/fake_host.hpp>

namespace kolvex::actions {
namespace {

using nlohmann::json;
using namespace kolvex::platform;

struct Refusal {
  // Becomes part of the generated test name, so it must be unique and use only letters, digits and
  // underscores.
  const char* name;
  const char* recipe;
  const char* params;  // JSON text
  const char* text;    // after "invalid params: "
};

class PrepareRefuses : public ::testing::TestWithParam<Refusal> {};

// The exact text is compared, so a request with several faults also fixes the order in which the
// rules are checked.
TEST_P(PrepareRefuses, WithTheFirstRuleBroken) {
  const Refusal& c = GetParam();
  auto r = prepare_fix(c.recipe, json::parse(c.params));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ActionError::Kind::InvalidParams);
  EXPECT_EQ(r.error().display(), std::string("invalid params: ") + c.text);
}

// Rows with two faults set the order. An unknown recipe wins over a bad params shape, and empty
// areas win over negative bytes. List items are checked left to right, so ["",3] reports the
// disallowed item and ["a",3] reports the non-text one. For bytes, 100000000000001 is one over the
// limit, and 5.0 is refused because the value must be written as an integer. Tab, U+007F and
// U+0085 are all control characters, so they are not allowed in items.
INSTANTIATE_TEST_SUITE_P(
    Requests, PrepareRefuses,
    ::testing::Values(
        Refusal{"unknown_recipe_before_shape", "no_such", "[1]", "unknown recipe no_such"},
        Refusal{"array", "flush_dns", "[]", "params must be an object"},
        Refusal{"number", "flush_dns", "5", "params must be an object"},
        Refusal{"text", "flush_dns", "\"x\"", "params must be an object"},
        Refusal{"smallest_unknown_key", "flush_dns", R"({"b":1,"a":2})", "unknown param a"},
        Refusal{"unknown_before_good", "disable_startup_items", R"({"items":["x"],"extra":1})", "unknown param extra"},
        Refusal{"missing", "disable_startup_items", "{}", "missing param items"},
        Refusal{"bytes_too_big", "free_disk_space", R"({"areas":["user_temp"],"bytes":100000000000001})",
                "bytes: not a number up to 100000000000000"},
        Refusal{"bytes_negative", "free_disk_space", R"({"areas":["user_temp"],"bytes":-1})",
                "bytes: not a number up to 100000000000000"},
        Refusal{"bytes_fraction", "free_disk_space", R"({"areas":["user_temp"],"bytes":2.5})",
                "bytes: not a number up to 100000000000000"},
        Refusal{"bytes_written_as_float", "free_disk_space", R"({"areas":["user_temp"],"bytes":5.0})",
                "bytes: not a number up to 100000000000000"},
        Refusal{"bytes_null", "free_disk_space", R"({"areas":["user_temp"],"bytes":null})",
                "bytes: not a number up to 100000000000000"},
        Refusal{"areas_empty", "free_disk_space", R"({"areas":[]})", "areas: needs 1..=6 items"},
        Refusal{"areas_text", "free_disk_space", R"({"areas":"user_temp"})", "areas: not a list"},
        Refusal{"areas_number_item", "free_disk_space", R"({"areas":["user_temp",3]})", "areas: items must be text"},
        Refusal{"areas_case", "free_disk_space", R"({"areas":["User_temp"]})", "areas: item not allowed"},
        Refusal{"areas_before_bytes", "free_disk_space", R"({"areas":[],"bytes":-1})", "areas: needs 1..=6 items"},
        Refusal{"empty_item_first", "disable_startup_items", R"({"items":["",3]})", "items: item not allowed"},
        Refusal{"good_item_then_number", "disable_startup_items", R"({"items":["a",3]})", "items: items must be text"},
        Refusal{"twenty_one_items", "disable_startup_items",
                R"({"items":["1","2","3","4","5","6","7","8","9","10","11","12","13","14","15","16","17","18","19","20","21"]})",
                "items: needs 1..=20 items"},
        Refusal{"two_devices", "sound_device", R"({"device":["a","b"]})", "device: needs 1..=1 items"},
        Refusal{"tab", "sound_device", "{\"device\":[\"a\\tb\"]}", "device: item not allowed"},
        Refusal{"del", "sound_device", "{\"device\":[\"a\\u007fb\"]}", "device: item not allowed"},
        Refusal{"c1_control", "sound_device", "{\"device\":[\"a\\u0085b\"]}", "device: item not allowed"}),
    [](const ::testing::TestParamInfo<Refusal>& p) { return std::string(p.param.name); });

TEST(PrepareFix, ReplacesReferencesWithTheRequestValues) {
  // Null params count as an empty object, so a recipe without parameters accepts both.
  for (const char* params : {"null", "{}"}) {
    auto r = prepare_fix("flush_dns", json::parse(params));
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].action->id(), "network.flush_dns");
    EXPECT_EQ((*r)[0].params, json::object());
  }
  // The limit itself is accepted. "bytes" is validated but does not appear in the step's params,
  // which hold just the areas.
  auto r = prepare_fix("free_disk_space", json::parse(R"({"areas":["user_temp"],"bytes":100000000000000})"));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ((*r)[0].params, json::parse(R"({"areas":["user_temp"]})"));
}

TEST(PrepareFix, CountsCharactersNotBytes) {
  std::string hundred_two_byte;
  // Each round adds one character stored as two bytes, giving 100 characters in 200 bytes. That
  // passes, and one more character fails, so the limit is 100 characters whatever their encoded
  // size.
  for (int i = 0; i < 100; ++i) hundred_two_byte += "\xC3\xA9";  // é
  EXPECT_TRUE(prepare_fix("sound_device", json{{"device", {hundred_two_byte}}}).has_value());
  EXPECT_FALSE(prepare_fix("sound_device", json{{"device", {hundred_two_byte + "e"}}}).has_value());
  // U+00A0 lies just past the control range that ends at U+009F, so it is allowed.
  EXPECT_TRUE(prepare_fix("sound_device", json{{"device", {"a\u00a0b"}}}).has_value());
  // Bytes that are not UTF-8 never reach an action.
  EXPECT_FALSE(prepare_fix("sound_device", json{{"device", {std::string("a\xff")}}}).has_value());
}

TEST(PrepareFix, BoolParameterWantsABoolean) {
  // Passes a hand-built recipe list to the overload that takes one, so the boolean rule is tested
  // apart from the built-in recipes.
  std::vector<Recipe> list(1);
  list[0].id = "r";
  list[0].params["on"] = BoolParam{};
  list[0].steps.push_back({"network.flush_dns", json::object()});
  // Neither the number 1 nor the text "true" is converted to a boolean.
  for (const char* v : {"1", "\"true\""}) {
    auto r = prepare_fix(list, "r", json{{"on", json::parse(v)}});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "invalid params: on: not a boolean");
  }
  EXPECT_TRUE(prepare_fix(list, "r", json{{"on", true}}).has_value());
}

TEST(PreviewFix, ListsChangeLinesOrThePlanError) {
  testsupport::FakeHost host;
  // nullptr becomes JSON null, which again stands for no params.
  EXPECT_EQ(preview_fix("flush_dns", nullptr, host).value(), json::parse(R"(["action.network.flush_dns"])"));
  // There is one line per area, in the order requested.
  EXPECT_EQ(preview_fix("free_disk_space", json{{"areas", {"user_temp", "recycle_bin"}}}, host).value(),
            json::parse(R"(["action.disk_clean.area.user_temp","action.disk_clean.area.recycle_bin"])"));
  // Startup entries are unscripted: the Host error comes without a prefix.
  EXPECT_EQ(preview_fix("disable_startup_items", json{{"items", {"x"}}}, host).error(),
            "not supported on this platform");
  // Once the host answers with an empty list, "x" matches no entry and the preview is an empty
  // array, not an error.
  host.on_startup_items = [] { return HostResult<std::vector<StartupEntry>>(std::vector<StartupEntry>{}); };
  EXPECT_EQ(preview_fix("disable_startup_items", json{{"items", {"x"}}}, host).value(), json::array());
  // Errors from preparing the recipe keep the "invalid params: " prefix, unlike the host error
  // above.
  EXPECT_EQ(preview_fix("nope", nullptr, host).error(), "invalid params: unknown recipe nope");
  // The command form takes the whole argument object and requires the "params" key, although
  // preview_fix itself accepts null params.
  EXPECT_EQ(preview_fix_command(json{{"recipeId", "flush_dns"}}, host).error(),
            "invalid args `params` for command `preview_fix`: command preview_fix missing required key params");
}

}  // namespace
}  // namespace kolvex::actions
