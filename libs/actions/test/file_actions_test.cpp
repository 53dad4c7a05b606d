/*
 * Checks the actions that move listed files and duplicate copies to the trash, from their
 * arguments through plan, apply and verify to undo, with a fake host in place of the computer. The
 * fakes answer from plain vectors that a test fills or edits between calls, and they record what
 * was moved or compared. Each expectation therefore covers both the action's answer and what
 * reached the host. Undo is fed hand-written rollback data, so it is tested apart from what apply
 * produces.
 */
#include <gtest/gtest.h>

#include <kolvex/actions/action.hpp>
#include <kolvex/testsupport/fake_host.hpp>

namespace kolvex::actions {
namespace {

using nlohmann::json;
using namespace kolvex::platform;
using testsupport::FakeHost;

// The lookup is dereferenced without a check, so the id must name a built-in action.
const Action& action(std::string_view id) { return *find_action(builtin_actions(), id); }

// Every path is the same folder plus the name, so the expected "from" and "trashed" values follow
// from the name alone.
FileEntry file(const char* id, const char* name) {
  FileEntry f;
  f.id = id;
  f.name = name;
  f.path = std::string("/Users/ann/Downloads/") + name;
  return f;
}

// Builds the argument object both actions take: ids({A}) becomes {"items":["00000000000000aa"]}.
json ids(std::initializer_list<const char*> list) {
  json items = json::array();
  for (const char* i : list) items.push_back(i);
  return json{{"items", items}};
}

// An accepted id has exactly 16 lower-case hex digits; the bad cases below have 15 digits, 17
// digits and upper-case letters.
constexpr const char* A = "00000000000000aa";
constexpr const char* B = "00000000000000bb";
constexpr const char* C = "00000000000000cc";
constexpr const char* D = "00000000000000dd";

TEST(FileIds, BadArgumentsNeverReachTheHost) {
  // One id more than files.recycle takes (30), and exactly as many as files.recycle_copies takes
  // (200).
  json thirty_one = json::array();
  json two_hundred = json::array();
  for (int i = 0; i < 200; ++i) {
    // Sixteen digits and the terminating zero. The padding gives distinct, well-formed ids, such
    // as 000000000000001e for 30, so the count is what gets refused and not the form.
    char id[17];
    std::snprintf(id, sizeof id, "%016x", i);
    if (i < 31) thirty_one.push_back(id);
    two_hundred.push_back(id);
  }
  struct Case {
    const char* action;
    json args;
    const char* text;
  };
  // The limit in the text depends on the action, 30 or 200. In the list of two ids the first is
  // good, and the message must name the second.
  const Case cases[] = {
      {"files.recycle", json{{"items", thirty_one}}, "invalid params: items must contain 1..=30 ids"},
      {"files.recycle", json{{"items", json::array()}}, "invalid params: items must contain 1..=30 ids"},
      {"files.recycle_copies", json{{"items", json::array()}}, "invalid params: items must contain 1..=200 ids"},
      {"files.recycle", ids({A, "00000000000000AA"}), "invalid params: bad file id 00000000000000AA"},
      {"files.recycle", ids({"000000000000000"}), "invalid params: bad file id 000000000000000"},
      {"files.recycle_copies", ids({"00000000000000000"}), "invalid params: bad file id 00000000000000000"},
      {"files.recycle", json::object(), "invalid params: missing field `items`"},
      {"files.recycle", json{{"items", A}}, "invalid params: invalid type: string \"00000000000000aa\", expected a sequence"},
  };
  // Plan and apply must each check the arguments themselves. The host is new for each case, so an
  // empty call list shows that neither got as far as the host.
  for (const auto& c : cases) {
    FakeHost host;
    EXPECT_EQ(action(c.action).plan(c.args, host).error().display(), c.text) << c.args;
    EXPECT_EQ(action(c.action).apply(c.args, host).error().display(), c.text) << c.args;
    EXPECT_TRUE(host.calls().empty()) << c.args;
  }
  // Two hundred ids pass the count for copies; the duplicates result is asked.
  FakeHost host;
  // No duplicates handler is set, so the fake's own refusal comes back. That error, with the one
  // recorded call, shows that 200 ids passed the count.
  EXPECT_EQ(action("files.recycle_copies").plan(json{{"items", two_hundred}}, host).error().display(),
            "not supported on this platform");
  EXPECT_EQ(host.calls(), std::vector<std::string>{"last_duplicates"});
}

// The handlers capture this and read the vectors at call time. A test may change files or refuse
// between calls, but the object must stay where it was built: a copy's handlers would still use
// the original's vectors.
struct TrashFake {
  FakeHost host;
  std::vector<FileEntry> files;
  std::vector<std::string> refuse;  // names whose move fails
  std::vector<std::string> trashed;
  TrashFake() {
    host.on_large_files = [this] { return HostResult<std::vector<FileEntry>>(files); };
    host.on_trash_file = [this](const FileEntry& f) -> HostResult<std::string> {
      if (std::find(refuse.begin(), refuse.end(), f.name) != refuse.end()) {
        return fail(HostError::os("denied " + f.name));
      }
      // Reached by successful moves only. The file also stays in files, so a later listing still
      // shows it.
      trashed.push_back(f.name);
      return "/Users/ann/.Trash/" + f.name;
    };
  }
};

// C, B and D are asked for, but D is not listed. The plan follows the listing's order, so
// report.pdf comes before c.zip. Apply succeeds although c.zip is refused, and its result holds
// just the file that moved, which is what an undo can put back.
TEST(Recycle, MovesTheFilesStillListedAndSkipsTheRest) {
  TrashFake f;
  f.files = {file(A, "a.iso"), file(B, "report.pdf"), file(C, "c.zip")};
  f.refuse = {"c.zip"};
  const Action& a = action("files.recycle");
  EXPECT_EQ(a.plan(ids({C, B, D}), f.host).value(),
            (ChangeLines{"action.recycle_files.item:report.pdf", "action.recycle_files.item:c.zip"}));
  EXPECT_EQ(a.apply(ids({C, B, D}), f.host).value(),
            json::parse(R"({"moved":[{"from":"/Users/ann/Downloads/report.pdf",
                                      "trashed":"/Users/ann/.Trash/report.pdf"}]})"));
  // When no requested file is listed, apply is an error while plan is an empty list.
  EXPECT_EQ(a.apply(ids({D}), f.host).error().display(), "invalid params: nothing to move");
  EXPECT_TRUE(a.plan(ids({D}), f.host).value().empty());
  // With every move refused there is nothing to record, so apply returns an error. The files are
  // tried as a.iso, then c.zip, and the second failure is the one returned.
  f.refuse = {"a.iso", "c.zip"};
  EXPECT_EQ(a.apply(ids({A, C}), f.host).error().display(), "os error: denied c.zip")
      << "the last failure is reported";
  // Verify answers true even though the fake still lists a.iso.
  EXPECT_TRUE(a.verify(ids({A}), f.host).value());
}

// Adds duplicate groups to the trash fake. The content check takes the kept file first and the
// copy second, and a copy named in changed counts as different.
struct DupFake : TrashFake {
  std::vector<DuplicateGroup> groups;
  std::vector<std::string> changed;  // copies no longer equal to their keeper
  std::vector<std::pair<std::string, std::string>> compared;
  DupFake() {
    host.on_last_duplicates = [this] { return HostResult<std::vector<DuplicateGroup>>(groups); };
    host.on_same_content = [this](const FileEntry& a, const FileEntry& b) -> HostResult<bool> {
      compared.emplace_back(a.name, b.name);
      return std::find(changed.begin(), changed.end(), b.name) == changed.end();
    };
  }
  void group(std::vector<FileEntry> files) {
    DuplicateGroup g;
    g.files = std::move(files);
    groups.push_back(std::move(g));
  }
};

// With a1 and a2 asked for, a3 is the first file left over and becomes the keeper, so the pairs
// are (a3, a1) and (a3, a2). Exactly two comparisons after both calls also shows that plan
// compares nothing. D belongs to no group and is skipped.
TEST(RecycleCopies, KeepsTheFirstFileNotAskedForAndComparesEachCopyWithIt) {
  DupFake f;
  f.group({file(A, "a1"), file(B, "a2"), file(C, "a3")});
  const Action& a = action("files.recycle_copies");
  EXPECT_EQ(a.plan(ids({B, A, D}), f.host).value(),
            (ChangeLines{"action.recycle_files.item:a1", "action.recycle_files.item:a2"}));
  auto r = a.apply(ids({A, B}), f.host);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ((*r)["moved"].size(), 2u);
  EXPECT_EQ(f.compared, (std::vector<std::pair<std::string, std::string>>{{"a3", "a1"}, {"a3", "a2"}}));
}

// Asking for y1 and y2 would leave the second group empty, so the whole request is refused,
// including x2, which could have gone by itself. The refusal comes before any comparison or move.
TEST(RecycleCopies, RefusesToEmptyAGroupAndLeavesChangedCopies) {
  DupFake f;
  f.group({file(A, "x1"), file(B, "x2")});
  f.group({file(C, "y1"), file(D, "y2")});
  const Action& a = action("files.recycle_copies");
  EXPECT_EQ(a.apply(ids({B, C, D}), f.host).error().display(), "invalid params: every group must keep one copy");
  EXPECT_EQ(a.plan(ids({B, C, D}), f.host).error().display(), "invalid params: every group must keep one copy");
  EXPECT_TRUE(f.trashed.empty());
  EXPECT_EQ(f.host.count("same_content"), 0u);

  // x2 no longer matches its keeper x1, so it is left alone; as it was the sole request, nothing
  // remains to move.
  f.changed = {"x2"};
  EXPECT_EQ(a.apply(ids({B}), f.host).error().display(), "invalid params: nothing to move");
  EXPECT_TRUE(f.trashed.empty());
  // A comparison that fails is reported as an error and not treated as a changed copy.
  f.host.on_same_content = [](const FileEntry&, const FileEntry&) -> HostResult<bool> {
    return fail(HostError::os("unreadable"));
  };
  EXPECT_EQ(a.apply(ids({B}), f.host).error().display(), "os error: unreadable");
}

// Both actions must undo alike. Records run from last to first, and the failure at /b does not
// stop /a from being put back; the error is still returned at the end.
TEST(RecycleUndo, TriesEveryRecordLastFirstAndReportsTheEarliestFailure) {
  for (const char* id : {"files.recycle", "files.recycle_copies"}) {
    FakeHost host;
    std::vector<std::string> put;
    host.on_put_back_file = [&](const std::string& from, const std::optional<std::string>& trashed) -> HostResult<void> {
      put.push_back(from + "<" + trashed.value_or("none"));
      if (from != "/b") return {};
      return fail(HostError::os("can't put the file back there"));
    };
    // Three accepted record forms: an object, a [from, trashed] pair, and an object without
    // "trashed", whose unknown key is ignored and which reaches the host with no trash path.
    json rollback = json::parse(R"({"moved":[{"from":"/a","trashed":"/t/a"},["/b","/t/b"],{"from":"/c","x":1}]})");
    EXPECT_EQ(action(id).undo(rollback, host).error().display(), "os error: can't put the file back there");
    EXPECT_EQ(put, (std::vector<std::string>{"/c<none", "/b</t/b", "/a</t/a"}));

    // Forgets the calls made above, so the final check covers the empty list and the malformed
    // data, none of which may reach the host.
    host.clear_calls();
    EXPECT_TRUE(action(id).undo(json::parse(R"({"moved":[]})"), host).has_value());
    for (const char* bad : {R"({})", R"({"moved":null})", R"({"moved":[{"trashed":"/t"}]})",
                            R"({"moved":[["/a"]]})", R"({"moved":[{"from":1}]})", R"([1])"}) {
      auto r = action(id).undo(json::parse(bad), host);
      ASSERT_FALSE(r.has_value()) << bad;
      EXPECT_EQ(r.error().kind(), ActionError::Kind::InvalidParams) << bad;
    }
    EXPECT_TRUE(host.calls().empty());
  }
}

}  // namespace
}  // namespace kolvex::actions
