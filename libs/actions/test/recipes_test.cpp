#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include <kolvex/actions/recipe.hpp>
#include <kolvex/testsupport/thread_stack.hpp>

#include "yaml_tree.hpp"

namespace kolvex::actions {
namespace {

// What load_recipe writes to its error stream.
struct Captured {
  std::optional<Recipe> recipe;
  std::string errors;
};

Captured load(std::string_view row_id, std::string_view text) {
  std::FILE* f = std::tmpfile();
  Captured c;
  c.recipe = load_recipe(row_id, text, builtin_actions(), f);
  std::rewind(f);
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) c.errors.append(buf, n);
  std::fclose(f);
  return c;
}

TEST(RecipeList, AllEmbeddedDocumentsLoadSilentlyInTableOrder) {
  const char* ids[] = {"disable_startup_items", "free_disk_space", "flush_dns", "clear_proxy", "turn_on_adapter",
                       "renew_ip", "restart_adapter", "use_public_dns", "clear_print_queue", "restart_audio",
                       "sound_on", "sound_device", "restart_shell", "reset_windows_update", "block_extensions",
                       "reset_network", "reset_store", "block_notifications", "update_apps", "recycle_files",
                       "recycle_copies", "close_apps", "uninstall_app", "restart_bluetooth",
                       "rebuild_search_index", "reset_font_cache", "reset_open_with"};
  auto rows = embedded_recipe_sources();
  std::FILE* f = std::tmpfile();
  auto list = build_recipe_list(rows, f);
  EXPECT_EQ(std::ftell(f), 0) << "a document was refused";
  std::fclose(f);
  ASSERT_EQ(list.size(), std::size(ids));
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].id, ids[i]);
    EXPECT_EQ(list[i].title_key, "recipe." + list[i].id + ".history");
    ASSERT_EQ(list[i].steps.size(), 1u);
  }
  // The process-wide list is the same one, built once.
  EXPECT_EQ(&recipe_list(), &recipe_list());
  EXPECT_EQ(recipe_list().size(), 27u);
}

TEST(RecipeList, FreeDiskSpaceReadsAsDeclared) {
  auto c = load("free_disk_space", embedded_recipe_sources()[1].text);
  ASSERT_TRUE(c.recipe) << c.errors;
  const Recipe& r = *c.recipe;
  EXPECT_EQ(r.risk, Risk::medium);
  EXPECT_FALSE(r.requires_admin);
  ASSERT_EQ(r.params.size(), 2u);
  auto areas = std::get<ListParam>(r.params.at("areas"));
  EXPECT_EQ(areas.of, ItemKind::enum_);
  EXPECT_EQ(areas.values.size(), 6u);
  EXPECT_EQ(areas.values.front(), "user_temp");
  EXPECT_EQ(areas.min, 1u);
  EXPECT_EQ(areas.max, 6u);
  EXPECT_FALSE(areas.max_len.has_value());
  EXPECT_EQ(std::get<NumberParam>(r.params.at("bytes")), (NumberParam{100000000000000ULL, true}));
  EXPECT_EQ(r.steps[0].action, "disk.clean");
  EXPECT_EQ(r.steps[0].with, nlohmann::json::parse(R"({"areas":"{{params.areas}}"})"));
}

const char* kHead = "id: t\ntitle_key: recipe.t.history\nrisk: low\nrequires_admin: false\n";

struct BadDoc {
  const char* name;
  std::string text;
  const char* error;  // the start of the line written, after "recipe file t.yaml"
};

class RefusedDocument : public ::testing::TestWithParam<BadDoc> {};

TEST_P(RefusedDocument, IsLeftOutWithOneLine) {
  auto c = load("t", GetParam().text);
  EXPECT_FALSE(c.recipe.has_value());
  EXPECT_TRUE(c.errors.starts_with(std::string("recipe file t.yaml") + GetParam().error)) << c.errors;
  EXPECT_EQ(std::count(c.errors.begin(), c.errors.end(), '\n'), 1) << c.errors;
  EXPECT_TRUE(c.errors.ends_with("\n"));
}

const std::string kStep = "steps:\n  - action: network.flush_dns\n";

INSTANTIATE_TEST_SUITE_P(
    Documents, RefusedDocument,
    ::testing::Values(
        BadDoc{"empty_text", "", ": the text holds no document"},
        BadDoc{"only_comments", "# nothing here\n", ": the text holds no document"},
        BadDoc{"two_documents", std::string(kHead) + "params: {}\n" + kStep + "---\nid: u\n", ": a second document"},
        BadDoc{"missing_params", std::string(kHead) + kStep, ": missing key params"},
        BadDoc{"extra_top_key", std::string(kHead) + "params: {}\ndescription: x\n" + kStep, ": unknown key description"},
        BadDoc{"repeated_top_key", std::string(kHead) + "risk: low\nparams: {}\n" + kStep, ": repeated key risk"},
        BadDoc{"repeated_key_in_with",
               std::string(kHead) + "params: {}\nsteps:\n  - action: network.flush_dns\n    with: { a: 1, a: 2 }\n",
               ": repeated key a"},
        BadDoc{"repeated_key_in_param",
               std::string(kHead) + "params:\n  n: { type: number, max: 1, max: 2 }\n" + kStep, ": repeated key max"},
        BadDoc{"repeated_param_name",
               std::string(kHead) + "params:\n  n: { type: bool }\n  n: { type: bool }\n" + kStep, ": repeated key n"},
        BadDoc{"yes_is_not_a_boolean",
               "id: t\ntitle_key: k\nrisk: low\nrequires_admin: yes\nparams: {}\n" + kStep,
               ": requires_admin must be a boolean"},
        BadDoc{"unknown_risk", "id: t\ntitle_key: k\nrisk: high\nrequires_admin: false\nparams: {}\n" + kStep,
               ": unknown risk high"},
        BadDoc{"list_without_min", std::string(kHead) + "params:\n  l: { type: list, of: string, max: 2 }\n" + kStep,
               ": missing key min"},
        BadDoc{"list_with_default",
               std::string(kHead) + "params:\n  l: { type: list, of: string, min: 0, max: 2, default: [] }\n" + kStep,
               ": unknown key default"},
        BadDoc{"negative_max", std::string(kHead) + "params:\n  n: { type: number, max: -1 }\n" + kStep,
               ": max must not be negative"},
        BadDoc{"max_beyond_64_bits",
               std::string(kHead) + "params:\n  n: { type: number, max: 18446744073709551616 }\n" + kStep,
               ": integer out of range"},
        BadDoc{"unknown_type", std::string(kHead) + "params:\n  n: { type: text }\n" + kStep, ": unknown param type text"},
        BadDoc{"unknown_of", std::string(kHead) + "params:\n  l: { type: list, of: int, min: 0, max: 1 }\n" + kStep,
               ": unknown list kind int"},
        BadDoc{"step_extra_key", std::string(kHead) + "params: {}\nsteps:\n  - action: network.flush_dns\n    when: x\n",
               ": unknown key when"},
        BadDoc{"alias", std::string(kHead) + "params: &p {}\nsteps:\n  - action: network.flush_dns\n    with: *p\n",
               ": aliases are not allowed"},
        BadDoc{"empty_steps", std::string(kHead) + "params: {}\nsteps: []\n", ": t: no steps"},
        BadDoc{"steps_without_value", std::string(kHead) + "params: {}\nsteps:\n", ": t: no steps"},
        BadDoc{"unknown_action", std::string(kHead) + "params: {}\nsteps:\n  - action: network.Flush_dns\n",
               ": t: unknown action network.Flush_dns"},
        BadDoc{"undeclared_before_unknown_action",
               std::string(kHead) +
                   "params:\n  items: { type: bool }\nsteps:\n  - action: disk.clean\n    with: { a: \"{{params.item}}\" }\n"
                   "  - action: nope\n",
               ": t: undeclared param item"},
        BadDoc{"empty_param_name",
               std::string(kHead) + "params: {}\nsteps:\n  - action: disk.clean\n    with: { a: \"{{params.}}\" }\n",
               ": t: undeclared param \n"},
        BadDoc{"text_before_reference",
               std::string(kHead) +
                   "params:\n  x: { type: bool }\nsteps:\n  - action: disk.clean\n    with: { a: \" {{params.x}}\" }\n",
               ": t: only whole-param references are allowed"},
        BadDoc{"short_reference", std::string(kHead) + "params: {}\nsteps:\n  - action: disk.clean\n    with: { a: \"{{params.\" }\n",
               ": t: only whole-param references are allowed"},
        BadDoc{"enum_without_values",
               std::string(kHead) + "params:\n  l: { type: list, of: enum, min: 1, max: 1 }\n" + kStep,
               ": t: enum list without values"},
        BadDoc{"other_id", "id: other\ntitle_key: k\nrisk: low\nrequires_admin: false\nparams: {}\n" + kStep,
               " has id other"}),
    [](const ::testing::TestParamInfo<BadDoc>& p) { return std::string(p.param.name); });

// A document nested far deeper than any recipe is refused on the stack of a
// Mac worker thread as on a probe's, in flow and in block style; one nested
// as deep as the reader allows is read, copied, turned into JSON and dropped
// within the same stack.
TEST(RecipeDocument, DeepNestingIsRefusedWithinAWorkerThreadsStack) {
  const auto flow = [](std::size_t levels) { return std::string(levels, '[') + "1" + std::string(levels, ']'); };
  std::string block;
  for (std::size_t i = 0; i < 600; ++i) block += std::string(i, ' ') + "a:\n";
  block += std::string(600, ' ') + "1\n";
  for (std::size_t stack : {testsupport::kProbeThreadStack, testsupport::kMacThreadStack}) {
    SCOPED_TRACE(stack);
    testsupport::run_on_stack(stack, [&] {
      auto fine = yaml::parse_document(flow(60));
      ASSERT_TRUE(fine) << fine.error();
      const yaml::Node copy = *fine;
      auto json = yaml::to_json(copy);
      ASSERT_TRUE(json) << json.error();
      EXPECT_EQ(json->dump(), flow(60));
      for (const auto& deep : {flow(400'000), block}) {
        auto refused = yaml::parse_document(deep);
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().find("too deep"), std::string::npos) << refused.error();
        auto c = load("deep", deep);
        EXPECT_FALSE(c.recipe);
        EXPECT_NE(c.errors, "");
      }
    });
  }
}

TEST(RecipeDocument, TypesFollowTheCoreSchema) {
  auto c = load("t", std::string(kHead) +
                         "params:\n"
                         "  b: { type: bool, whatever: 1 }\n"
                         "  n: { type: number, max: 010 }\n"
                         "  l: { type: list, of: string, min: 0, max: 0x10 }\n"
                         "steps:\n  - action: disk.clean\n"
                         "    with: { on: on, yes: yes, octal: 010, nothing: ~, list: [\"{{params.x\"], num: 5,"
                         " ref: \"{{params.b}}\" }\n");
  ASSERT_TRUE(c.recipe) << c.errors;
  EXPECT_EQ(std::get<NumberParam>(c.recipe->params.at("n")), (NumberParam{10, false}));
  EXPECT_EQ(std::get<ListParam>(c.recipe->params.at("l")).max, 16u);
  EXPECT_EQ(c.recipe->steps[0].with,
            nlohmann::json::parse(R"({"on":"on","yes":"yes","octal":10,"nothing":null,
                                      "list":["{{params.x"],"num":5,"ref":"{{params.b}}"})"));
}

}  // namespace
}  // namespace kolvex::actions
