// Tests of the corvik report: module ids and file names, and whole reports of small projects
// read back from their JSON files.

#include "lib/report/corvik/corvik.capnp.h"
#include "lib/report/corvik/module_report.h"
#include "lib/report/corvik/reporter.h"
#include "lib/report/corvik/writers.h"

#include "lib/state/testing/project.h"
#include "stub_archives/typeshed_stdlib.h"
#include "util/testing/scoped_variable.h"
#include "util/testing/temp_tree.h"

#include <capnp/serialize.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace torvane::corvik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string read_file(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(CorvikRecords, FunctionIdStrings) {
  EXPECT_EQ(FunctionId::module_top_level().serialize_to_string(), "MTL");
  EXPECT_EQ(FunctionId::class_top_level(3).serialize_to_string(), "CTL:3");
  EXPECT_EQ(FunctionId::class_field(3, 2).serialize_to_string(), "CF:3:2");
  EXPECT_EQ(FunctionId::decorated_target(12).serialize_to_string(), "FDT:12");
  EXPECT_EQ(FunctionId::function(7).serialize_to_string(), "F:7");
  EXPECT_EQ(FunctionId::class_field(4294967295u, 4294967295u).serialize_to_string(),
            "CF:4294967295:4294967295");
  EXPECT_EQ(FunctionId::decorated_target(4294967295u).serialize_to_string(), "FDT:4294967295");
  EXPECT_EQ(FunctionId::class_top_level(0).serialize_to_string(), "CTL:0");
  char text[FunctionId::kMaxTextSize + 1];
  EXPECT_EQ(FunctionId::class_field(10, 0).write_text(text), 7u);
  EXPECT_STREQ(text, "CF:10:0");
  EXPECT_EQ((CorvikLocation{3, 5, 3, 9}).to_string(), "3:5-3:9");
}

TEST(CorvikRecords, LocationStrings) {
  struct Case {
    CorvikLocation loc;
    const char *want;
  };
  const Case cases[] = {
      {{1, 1, 1, 1}, "1:1-1:1"},
      {{0, 0, 0, 0}, "0:0-0:0"},
      {{10, 205, 3000, 40009}, "10:205-3000:40009"},
      {{4294967295u, 1, 4294967295u, 4294967295u}, "4294967295:1-4294967295:4294967295"},
      // Each number on either side of a change in its count of digits.
      {{9, 10, 99, 100}, "9:10-99:100"},
      {{999, 1000, 9999, 10000}, "999:1000-9999:10000"},
      {{99999, 100000, 999999, 1000000}, "99999:100000-999999:1000000"},
      {{99999999, 100000000, 999999999, 1000000000u}, "99999999:100000000-999999999:1000000000"},
  };
  for (const Case &c : cases) EXPECT_EQ(c.loc.to_string(), c.want);
}

TEST(CorvikRecords, UnresolvedJoinAndDedup) {
  EXPECT_EQ(join(std::nullopt, UnresolvedReason::LambdaArgument), UnresolvedReason::LambdaArgument);
  EXPECT_EQ(join(UnresolvedReason::LambdaArgument, UnresolvedReason::LambdaArgument),
            UnresolvedReason::LambdaArgument);
  EXPECT_EQ(join(UnresolvedReason::LambdaArgument, UnresolvedReason::UnknownClassField),
            UnresolvedReason::Mixed);
  auto target = [](const char *name) {
    CorvikCallTarget t;
    t.target.function = FunctionRef{1, ModuleName::from_str("m"), FunctionId::function(0), name};
    return t;
  };
  CallCallees c;
  c.call_targets = {target("b"), target("a"), target("b")};
  c.dedup_and_sort();
  ASSERT_EQ(c.call_targets.size(), 2u);
  EXPECT_EQ(c.call_targets[0].target.function.function_name, "a");
  EXPECT_EQ(c.call_targets[1].target.function.function_name, "b");
}

// A graph's entries come out in key order, one per key: entries sharing the key of an
// `except*` split are joined, and any other shared key is a fault of the walk that stops the
// program rather than lose an entry.
TEST(CorvikRecords, GraphEntriesInKeyOrderAndOnlySplitsShareAKey) {
  const auto entry = [](std::string key, ExpressionCallees::Kind kind) {
    ExpressionCallees callees;
    callees.kind = kind;
    return CallGraph::Entry(RecordString(key), std::move(callees));
  };
  using K = ExpressionCallees::Kind;
  const std::set<std::string, std::less<>> splits{"subscript-get-item|3:8-3:15"};
  std::vector<KeyOrder> order;

  CallGraph graph{entry("b", K::Call), entry("subscript-get-item|3:8-3:15", K::Call),
                  entry("a", K::Identifier), entry("subscript-get-item|3:8-3:15", K::Call)};
  put_in_key_order(graph, order, splits);
  std::vector<std::string> keys;
  for (const auto &[key, callees] : graph) keys.emplace_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "subscript-get-item|3:8-3:15"}));

  // Keys order as texts, also where their first eight bytes are equal or one key starts
  // another: line 10 comes before line 9.
  CallGraph long_keys{entry("12:4-12:9|identifier|b", K::Identifier),
                      entry("9:1-9:3", K::Call),
                      entry("12:4-12:9|identifier|a", K::Identifier),
                      entry("12:4-12:10", K::Call),
                      entry("12:4-12:9", K::Call),
                      entry("10:1-10:2", K::Call)};
  put_in_key_order(long_keys, order, splits);
  keys.clear();
  for (const auto &[key, callees] : long_keys) keys.emplace_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"10:1-10:2", "12:4-12:10", "12:4-12:9",
                                            "12:4-12:9|identifier|a", "12:4-12:9|identifier|b",
                                            "9:1-9:3"}));

  CallGraph twice{entry("b", K::Call), entry("a", K::Call), entry("b", K::Identifier)};
  EXPECT_DEATH(put_in_key_order(twice, order, splits), "Adding callees to the same location");
  // Keys already in order are checked too.
  CallGraph adjacent{entry("a", K::Call), entry("a", K::Call)};
  EXPECT_DEATH(put_in_key_order(adjacent, order, splits), "Adding callees to the same location");
}

// Records take their room from the arena a report holds, and from the heap without one or
// while the run's own copies are made; a list made on either side and grown or dropped on the
// other is freed the way it was allocated. An arena a nested report holds gives the outer
// one back when it ends.
TEST(CorvikRecords, ArenaRoomOnlyWhileHeld) {
  CallTargets before(2);
  EXPECT_FALSE(RecordArena::from_arena(before.data()));
  CallTargets kept;
  {
    const RecordArena outer;
    CallTargets inside(3);
    EXPECT_TRUE(RecordArena::from_arena(inside.data()));
    before.resize(64);
    EXPECT_TRUE(RecordArena::from_arena(before.data()));
    {
      const HeapRecords heap;
      kept = CallTargets(inside.begin(), inside.end());
      EXPECT_FALSE(RecordArena::from_arena(kept.data()));
    }
    {
      const RecordArena nested;
      CallTargets deeper(1);
      EXPECT_TRUE(RecordArena::from_arena(deeper.data()));
    }
    CallTargets after_nested(1);
    EXPECT_TRUE(RecordArena::from_arena(after_nested.data()));
    // Larger than the arena's first block.
    CallTargets large(size_t{1} << 12);
    EXPECT_TRUE(RecordArena::from_arena(large.data()));
    // Nothing made in the arena may outlive it.
    before.clear();
    before.shrink_to_fit();
  }
  CallTargets outside(1);
  EXPECT_FALSE(RecordArena::from_arena(outside.data()));
  before.resize(2);
  EXPECT_FALSE(RecordArena::from_arena(before.data()));
  EXPECT_EQ(kept.size(), 3u);
}

// A lookup the run keeps answers only the key it was made for: another configuration,
// platform, module type (its imported submodules too), module, name or aliasing misses.
TEST(CorvikRunLookups, AnswerOnlyTheirOwnKey) {
  const ArcConfigFile config(ConfigFile::default_());
  const ArcConfigFile other_config(ConfigFile::default_());
  const SysInfo linux = SysInfo::new_(PythonVersion(3, 12, 0), PythonPlatform::new_("linux"));
  const SysInfo darwin = SysInfo::new_(PythonVersion(3, 12, 0), PythonPlatform::new_("darwin"));
  const ModuleType a = ModuleType::new_(Name("a"), {ModuleName::from_str("a")});
  const ModuleType a_with_b =
      ModuleType::new_(Name("a"), {ModuleName::from_str("a"), ModuleName::from_str("a.b")});
  const auto item = [](std::string_view module, uint32_t start) {
    return ide::FindDefinitionItemWithDocstring{
        ide::DefinitionMetadata::variable(std::nullopt), TextRange{start, start + 1},
        Module::new_(ModuleName::from_str(module), ModulePath::memory(std::string(module) + ".py"),
                     std::make_shared<const std::string>("")),
        std::nullopt, std::nullopt};
  };

  RunLookups run;
  const RunLookups::Reader reader{config, linux};
  run.insert(RunLookups::AttributeKey{reader, a, "f"}, {item("a", 1)});
  run.insert(RunLookups::ImportKey{reader, ModuleName::from_str("a"), "f", false}, item("a", 2));
  // A second answer for a key already known leaves the first.
  run.insert(RunLookups::AttributeKey{reader, a, "f"}, {item("a", 9)});

  const std::optional<ide::DefinitionList> known =
      run.find(RunLookups::AttributeKey{reader, a, "f"});
  ASSERT_TRUE(known);
  ASSERT_EQ(known->size(), 1u);
  EXPECT_EQ((*known)[0].definition_range.start, 1u);
  const auto imported =
      run.find(RunLookups::ImportKey{reader, ModuleName::from_str("a"), "f", false});
  ASSERT_TRUE(imported);
  EXPECT_EQ(imported->definition_range.start, 2u);

  const std::vector<RunLookups::AttributeKey> attribute_misses{
      {{other_config, linux}, a, "f"},
      {{config, darwin}, a, "f"},
      {reader, a_with_b, "f"},
      {reader, a, "g"},
  };
  for (const RunLookups::AttributeKey &key : attribute_misses) EXPECT_FALSE(run.find(key));
  const std::vector<RunLookups::ImportKey> import_misses{
      {{other_config, linux}, ModuleName::from_str("a"), "f", false},
      {{config, darwin}, ModuleName::from_str("a"), "f", false},
      {reader, ModuleName::from_str("b"), "f", false},
      {reader, ModuleName::from_str("a"), "g", false},
      {reader, ModuleName::from_str("a"), "f", true},
  };
  for (const RunLookups::ImportKey &key : import_misses) EXPECT_FALSE(run.find(key));
}

// A file's bytes keep what they hold when they grow, whether it came in through `append` or was
// written at `end()` and committed, and `clear` keeps the room.
TEST(CorvikFileBytes, GrowingKeepsTheBytes) {
  FileBytes bytes;
  std::string expected;
  for (int i = 0; i < 2000; ++i) {
    const std::string piece = std::to_string(i) + ",";
    if (i % 2) {
      bytes.append(piece.data(), piece.size());
    } else {
      bytes.reserve(bytes.size() + piece.size());
      std::memcpy(bytes.end(), piece.data(), piece.size());
      bytes.commit(piece.size());
    }
    expected += piece;
  }
  EXPECT_EQ(bytes.view(), expected);
  const size_t room = bytes.capacity();
  bytes.clear();
  EXPECT_EQ(bytes.size(), 0u);
  EXPECT_EQ(bytes.capacity(), room);
  bytes.append("x", 1);
  EXPECT_EQ(bytes.view(), "x");
  bytes.release();
  EXPECT_EQ(bytes.capacity(), 0u);
  EXPECT_EQ(bytes.view(), "");
}

// A module top level of 3,000 unresolved calls: a file far larger than the first room made.
ModuleCallGraphs many_unresolved_calls() {
  ModuleCallGraphs graphs;
  CallGraph &graph = graphs[FunctionId::module_top_level()];
  for (uint32_t i = 1; i <= 3000; ++i) {
    ExpressionCallees callees;
    callees.kind = ExpressionCallees::Kind::Call;
    callees.call.unresolved = UnresolvedReason::UnexpectedCalleeExpression;
    graph.entries().emplace_back(CorvikLocation{i, 0, i, 4}.to_string(), callees);
  }
  return graphs;
}

// The JSON writer appends to what the bytes hold and makes room many times over for a large
// file: the text is whole, after the bytes that were there.
TEST(CorvikFileBytes, JsonFileAppendedWholeAcrossGrowth) {
  const ModuleCallGraphs graphs = many_unresolved_calls();
  const ModuleHeader header{7, ModuleName::from_str("m"), ModulePath::memory("/m.py")};
  FileBytes bytes;
  bytes.append("prefix", 6);
  ASSERT_TRUE(encode_call_graphs(CorvikFormat::Json, header, graphs, bytes));
  ASSERT_GT(bytes.size(), 64u << 10);
  ASSERT_EQ(bytes.view().substr(0, 6), "prefix");
  const json doc = json::parse(bytes.view().substr(6));
  const json &top = doc["call_graphs"]["MTL"];
  ASSERT_EQ(top.size(), 3000u);
  EXPECT_EQ(top["2999:0-2999:4"]["Call"]["unresolved"]["True"], "UnexpectedCalleeExpression");
}

// The pieces of a Cap'n Proto file joined.
std::string joined_pieces(FileBytes &bytes) {
  std::string out;
  for (std::string_view piece : bytes.pieces()) out.append(piece);
  return out;
}

// A Cap'n Proto file is its segment table and the segments written from where the message was
// built: a message of several segments reads back whole, a message built while another's
// segments are still held (their buffers taken) frames the same bytes in buffers of its own, and
// one built again in the thread's buffers, which still hold a larger message's words, comes out
// the same (every word is zeroed as it is allocated).
TEST(CorvikFileBytes, CapnProtoSegmentsWrittenInPlace) {
  const ModuleCallGraphs graphs = many_unresolved_calls();
  const ModuleHeader header{7, ModuleName::from_str("m"), ModulePath::memory("/m.py")};
  FileBytes bytes;
  ASSERT_TRUE(encode_call_graphs(CorvikFormat::CapnProto, header, graphs, bytes));
  ASSERT_GT(bytes.pieces().size(), 2u) << "a message of one segment shows nothing here";
  const std::string first = joined_pieces(bytes);
  {
    const kj::ArrayPtr<const capnp::word> words(reinterpret_cast<const capnp::word *>(first.data()),
                                                first.size() / sizeof(capnp::word));
    capnp::FlatArrayMessageReader reader(words);
    const auto root = reader.getRoot<wire::CallGraphs>();
    EXPECT_EQ(root.getModuleId(), 7u);
    ASSERT_EQ(root.getCallGraphs().size(), 1u);
    const auto entries = root.getCallGraphs()[0].getExpressions();
    ASSERT_EQ(entries.size(), 3000u);
    EXPECT_EQ(std::string(entries[2998].getExpressionIdentifier().cStr()), "2999:0-2999:4");
  }
  // Held while a smaller message is built: that one takes buffers of its own.
  FileBytes other;
  ModuleCallGraphs small;
  small[FunctionId::function(1)];
  ASSERT_TRUE(encode_call_graphs(CorvikFormat::CapnProto, header, small, other));
  const std::string small_bytes = joined_pieces(other);
  EXPECT_EQ(joined_pieces(bytes), first);
  bytes.clear();
  other.clear();
  // Built again in the thread's buffers: the same bytes, and so for the small one.
  ASSERT_TRUE(encode_call_graphs(CorvikFormat::CapnProto, header, small, other));
  EXPECT_EQ(joined_pieces(other), small_bytes);
  other.clear();
  ASSERT_TRUE(encode_call_graphs(CorvikFormat::CapnProto, header, graphs, bytes));
  EXPECT_EQ(joined_pieces(bytes), first);
}

// A source path that is not UTF-8 is written in the Cap'n Proto files with U+FFFD for each bad
// byte (the text field must be UTF-8), in all three module files; JSON refuses such a path.
TEST(CorvikFileBytes, CapnProtoSourcePathReplacesBadBytes) {
  const ModuleHeader header{3, ModuleName::from_str("m"),
                            ModulePath::filesystem("/dir/bad\xff.py")};
  const std::string expected = "/dir/bad\xEF\xBF\xBD.py";
  auto path_of = [](FileBytes &bytes, auto root_of) {
    const std::string text = joined_pieces(bytes);
    const kj::ArrayPtr<const capnp::word> words(reinterpret_cast<const capnp::word *>(text.data()),
                                                text.size() / sizeof(capnp::word));
    capnp::FlatArrayMessageReader reader(words);
    const auto source = root_of(reader).getSourcePath();
    EXPECT_EQ(source.getKind(), wire::SourcePathKind::FILE_SYSTEM);
    return std::string(source.getPath().cStr());
  };
  FileBytes definitions;
  ASSERT_TRUE(
      encode_definitions(CorvikFormat::CapnProto, header, CorvikModuleDefinitions{}, definitions));
  EXPECT_EQ(path_of(definitions, [](auto &r) { return r.template getRoot<wire::Definitions>(); }),
            expected);
  FileBytes types;
  ASSERT_TRUE(encode_type_of_expressions(CorvikFormat::CapnProto, header, ModuleTypeOfExpressions{},
                                         types));
  EXPECT_EQ(path_of(types, [](auto &r) { return r.template getRoot<wire::TypeOfExpressions>(); }),
            expected);
  FileBytes graphs;
  ASSERT_TRUE(encode_call_graphs(CorvikFormat::CapnProto, header, ModuleCallGraphs{}, graphs));
  EXPECT_EQ(path_of(graphs, [](auto &r) { return r.template getRoot<wire::CallGraphs>(); }),
            expected);
  FileBytes json_graphs;
  EXPECT_FALSE(encode_call_graphs(CorvikFormat::Json, header, ModuleCallGraphs{}, json_graphs));
}

TEST(CorvikIds, FileNamesKeepAsciiAndCut) {
  EXPECT_EQ(module_file_name(ModuleName::from_str("pkg.caf\xc3\xa9"), 1005, "json"),
            "pkg.caf:1005.json");
  const std::string long_name(300, 'a');
  EXPECT_EQ(module_file_name(ModuleName::from_str(long_name), 1, "capnp.bin"),
            std::string(220, 'a') + ":1.capnp.bin");
}

TEST(CorvikIds, RunHandlesAfterStubsAndStable) {
  testing::TestProject project("corvik_ids");
  project.file("b.py", "");
  project.file("a.py", "");
  std::vector<Handle> handles = project.handles();
  std::unique_ptr<ModuleIds> ids = ModuleIds::new_(handles);
  const ModuleId a = ids->get_from_handle(handles[1]);
  const ModuleId b = ids->get_from_handle(handles[0]);
  // Stubs take the first ids; the run's handles start at the next multiple of 1000, in order.
  EXPECT_EQ(a % 1000, 0u);
  EXPECT_EQ(b, a + 1);
  Handle other(ModuleNameWithKind{ModuleName::from_str("elsewhere")},
               ModulePath::filesystem("/x/elsewhere.py"), handles[0].sys_info());
  const ModuleId fresh = ids->get_from_handle(other);
  EXPECT_EQ(ids->get_from_handle(other), fresh);
  // A module met during the run is numbered by its identity, the same in every run.
  EXPECT_EQ(ModuleIds::new_(handles)->get_from_handle(other), fresh);
}

// A build manifest may list one module twice: it keeps one number and the next handle takes
// the number after it.
TEST(CorvikIds, RepeatedRunHandleKeepsOneNumber) {
  testing::TestProject project("corvik_ids_twice");
  project.file("a.py", "");
  project.file("b.py", "");
  std::vector<Handle> handles = project.handles();
  std::vector<Handle> twice = handles;
  twice.insert(twice.end(), handles.begin(), handles.end());
  std::unique_ptr<ModuleIds> ids = ModuleIds::new_(twice);
  std::unique_ptr<ModuleIds> once = ModuleIds::new_(handles);
  for (const Handle &h : handles) EXPECT_EQ(ids->get_from_handle(h), once->get_from_handle(h));
  EXPECT_EQ(ids->len(), once->len());
}

// Runs a check of the project with a report into `out` and returns the reporter; the
// project-level files (with their stub copies) only when asked for.
std::shared_ptr<CorvikReporter> run_report(testing::TestProject &project, const fs::path &out,
                                           CorvikFormat format, size_t threads,
                                           bool project_files = true) {
  std::vector<Handle> handles = project.handles();
  auto state = project.state(threads);
  auto reporter = CorvikReporter::new_(out, handles, format,
                                       project_files ? StubCopies::Written : StubCopies::Skipped);
  EXPECT_TRUE(reporter.ok());
  auto t = state->new_committable_transaction(Require::Check, nullptr);
  CorvikReporter::attach(*reporter, *t);
  EXPECT_TRUE(t->run_internal(handles, Require::Check).finished());
  EXPECT_TRUE((*reporter)->failure().ok());
  if (project_files) {
    EXPECT_TRUE((*reporter)->write_project_file(*t, handles, {}).ok());
  }
  return *reporter;
}

json module_file(const fs::path &out, std::string_view kind, std::string_view module) {
  for (const auto &entry : fs::directory_iterator(out / kind)) {
    const std::string name = entry.path().filename().native();
    if (name.starts_with(std::string(module) + ":")) return json::parse(read_file(entry.path()));
  }
  ADD_FAILURE() << "no " << kind << " file for " << module;
  return json();
}

constexpr const char *kCallForms = R"(import functools

class Base:
    def __init__(self, x: int) -> None:
        self.x = x

    def run(self) -> int:
        return self.x

    @property
    def size(self) -> int:
        return 1


class Child(Base):
    def run(self) -> int:
        return super().run() + 1


class WithNew:
    def __new__(cls) -> "WithNew":
        return object.__new__(cls)


def helper(a: int, b: str = "") -> int:
    return a


def apply(f, v: int) -> int:
    return f(v)


def calls(c: Child, n: int) -> None:
    helper(1)
    c.run()
    Child(2)
    WithNew()
    c.size
    apply(helper, 3)
    p = functools.partial(helper, 1)
    n + 1
    unknown_thing()


from typing import Callable


def traced(f: Callable[[int], int]) -> Callable[[int], int]:
    return f


@traced
def decorated(v: int) -> int:
    return v
)";

TEST(CorvikReport, CallFormsAndDefinitions) {
  testing::TestProject project("corvik_calls");
  project.file("forms.py", kCallForms);
  testing::TempTree out_tree("corvik_calls_out");
  const fs::path out = out_tree.root() / "report";
  run_report(project, out, CorvikFormat::Json, 2);

  json defs = module_file(out, "definitions", "forms");
  ASSERT_TRUE(defs.is_object());
  EXPECT_EQ(defs["format_version"], 1);
  const json &fns = defs["function_definitions"];
  // The functions by name.
  std::map<std::string, std::string> ids;
  for (const auto &[id, f] : fns.items())
    ids[f["name"].get<std::string>() + "@" +
        (f.contains("defining_class") ? f["defining_class"]["class_name"].get<std::string>()
                                      : std::string("-"))] = id;
  ASSERT_TRUE(ids.contains("run@Child"));
  const json &child_run = fns[ids["run@Child"]];
  EXPECT_EQ(child_run["overridden_base_method"]["function_id"], ids["run@Base"]);
  // A method no class of the MRO defines overrides `object`'s; `object`'s own override nothing.
  const json &base_init = fns[ids["__init__@Base"]]["overridden_base_method"];
  EXPECT_EQ(base_init["module_name"], "builtins");
  EXPECT_EQ(base_init["function_name"], "__init__");
  EXPECT_EQ(fns[ids["__new__@WithNew"]]["overridden_base_method"]["function_name"], "__new__");
  EXPECT_FALSE(fns[ids["helper@-"]].contains("overridden_base_method"));
  const json builtins = module_file(out, "definitions", "builtins");
  size_t object_methods = 0;
  for (const auto &[id, f] : builtins["function_definitions"].items()) {
    if (!f.contains("defining_class") || f["defining_class"]["class_name"] != "object") continue;
    ++object_methods;
    EXPECT_FALSE(f.contains("overridden_base_method")) << f["name"];
  }
  EXPECT_GT(object_methods, 0u);
  EXPECT_TRUE(fns[ids["size@Base"]].value("is_property_getter", false));
  const json &helper = fns[ids["helper@-"]];
  ASSERT_EQ(helper["undecorated_signatures"].size(), 1u);
  const json &params = helper["undecorated_signatures"][0]["parameters"]["List"];
  ASSERT_EQ(params.size(), 2u);
  EXPECT_TRUE(params[0]["Pos"].value("required", false));
  EXPECT_FALSE(params[1]["Pos"].contains("required"));
  EXPECT_TRUE(defs["class_definitions"].size() == 3u);

  json graphs = module_file(out, "call_graphs", "forms");
  const json &calls = graphs["call_graphs"][ids["calls@-"]];
  ASSERT_TRUE(calls.is_object());
  auto at_line = [&](int line) {
    std::vector<json> out;
    for (const auto &[key, value] : calls.items()) {
      if (key.starts_with(std::to_string(line) + ":")) out.push_back(value);
    }
    return out;
  };
  auto first_call = [&](int line) -> json {
    for (const json &v : at_line(line)) {
      if (v.contains("Call")) return v["Call"];
    }
    return json();
  };
  // helper(1): a direct function target.
  EXPECT_EQ(first_call(34)["call_targets"][0]["target"]["Function"]["function_name"], "helper");
  // c.run(): may reach every override.
  const json run = first_call(35)["call_targets"][0];
  EXPECT_EQ(run["target"]["Overrides"]["function_name"], "run");
  EXPECT_EQ(run["receiver_class"]["class_name"], "Child");
  EXPECT_EQ(run["implicit_receiver"], "TrueWithObjectReceiver");
  // Child(2): the constructor inherited from Base.
  EXPECT_EQ(first_call(36)["init_targets"][0]["target"]["Function"]["function_name"], "__init__");
  // WithNew(): its own __new__, which is static.
  const json new_target = first_call(37)["new_targets"][0];
  EXPECT_EQ(new_target["target"]["Function"]["function_name"], "__new__");
  EXPECT_TRUE(new_target.value("is_static_method", false));
  // c.size: the property's getter.
  bool getter = false;
  for (const json &v : at_line(38)) {
    if (v.contains("AttributeAccess")) getter = v["AttributeAccess"].contains("property_getters");
  }
  EXPECT_TRUE(getter);
  // apply(helper, 3): helper is a higher-order parameter.
  EXPECT_EQ(first_call(39)["higher_order_parameters"]["0"]["call_targets"][0]["target"]["Function"]
                          ["function_name"],
            "helper");
  // functools.partial(helper, 1): helper reaches the call graph as its argument.
  EXPECT_EQ(first_call(40)["higher_order_parameters"]["0"]["call_targets"][0]["target"]["Function"]
                          ["function_name"],
            "helper");
  // n + 1: int.__add__ through an artificial call.
  bool add = false;
  for (const auto &[key, value] : calls.items()) {
    if (key.starts_with("41:") && key.ends_with("|artificial-call|binary")) {
      const json &t = value["Call"]["call_targets"][0]["target"];
      add =
          (t.contains("Overrides") ? t["Overrides"] : t["Function"])["function_name"] == "__add__";
    }
  }
  EXPECT_TRUE(add);
  // The super() call in Child.run is direct.
  const json &child = graphs["call_graphs"][ids["run@Child"]];
  bool direct_super = false;
  for (const auto &[key, value] : child.items()) {
    if (value.contains("Call") && value["Call"].contains("call_targets")) {
      const json &t = value["Call"]["call_targets"][0]["target"];
      direct_super |= t.contains("Function") && t["Function"]["function_name"] == "run";
    }
  }
  EXPECT_TRUE(direct_super);
  // unknown_thing(): unresolved, with its reason.
  EXPECT_TRUE(first_call(42)["unresolved"].contains("True"));
  // @traced: the decorator is a callee of the decorated function, keyed by its location.
  const json &decorators = fns[ids["decorated@-"]]["decorator_callees"];
  ASSERT_EQ(decorators.size(), 1u);
  EXPECT_EQ(decorators.begin().key(), "52:2-52:8");
  EXPECT_EQ(decorators.begin().value()[0]["Function"]["function_name"], "traced");

  json types = module_file(out, "type_of_expressions", "forms");
  EXPECT_TRUE(types["functions"].contains(ids["calls@-"]));

  json project_file = json::parse(read_file(out / "torvane.corvik.json"));
  bool named = false;
  for (const auto &[id, m] : project_file["modules"].items()) {
    if (m["module_name"] == "forms") {
      named = m["info_filename"] == "forms:" + id + ".json" && m.value("is_internal", false);
    }
  }
  EXPECT_TRUE(named);
  EXPECT_EQ(json::parse(read_file(out / "errors.json"))["format_version"], 1);
}

// A field's annotation is given as written, the quotes of a string annotation included, though
// the binder reads such a string as the expression it holds.
TEST(CorvikReport, FieldAnnotationsAsWritten) {
  testing::TestProject project("corvik_fields");
  project.file("fields.py", "class C:\n"
                            "    a: int\n"
                            "    b: \"list[int]\" = []\n"
                            "    c: 'str'\n"
                            "    d: \"\"\"dict[str, int]\"\"\"\n"
                            "    e = 1\n"
                            "\n"
                            "    def __init__(self) -> None:\n"
                            "        self.f: \"int | None\" = None\n"
                            "        self.g: bytes = b''\n");
  testing::TempTree out_tree("corvik_fields_out");
  const fs::path out = out_tree.root() / "report";
  run_report(project, out, CorvikFormat::Json, 1, false);
  json defs = module_file(out, "definitions", "fields");
  const json &fields = defs["class_definitions"]["0"]["fields"];
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a", "int"},
      {"b", "\"list[int]\""},
      {"c", "'str'"},
      {"d", "\"\"\"dict[str, int]\"\"\""},
      {"f", "\"int | None\""},
      {"g", "bytes"}};
  for (const auto &[name, text] : cases) {
    ASSERT_TRUE(fields.contains(name)) << name;
    EXPECT_EQ(fields[name].value("explicit_annotation", ""), text) << name;
  }
  EXPECT_FALSE(fields["e"].contains("explicit_annotation"));
}

// A global target names its module by id and by name, read locally, through a
// `from ... import` and as a module attribute.
TEST(CorvikReport, GlobalTargetsNameTheirModule) {
  testing::TestProject project("corvik_globals");
  project.file("consts.py", "LIMIT = 10\n");
  project.file("reads.py", "import consts\n"
                           "from consts import LIMIT\n"
                           "count = 0\n"
                           "\n"
                           "def f() -> int:\n"
                           "    return count + LIMIT + consts.LIMIT\n");
  testing::TempTree out_tree("corvik_globals_out");
  const fs::path out = out_tree.root() / "report";
  run_report(project, out, CorvikFormat::Json, 1, false);
  json graphs = module_file(out, "call_graphs", "reads");
  std::multiset<std::string> seen;
  for (const auto &[fid, graph] : graphs["call_graphs"].items()) {
    for (const auto &[key, entry] : graph.items()) {
      const json &body = entry.contains("Identifier") ? entry["Identifier"]
                                                      : entry.value("AttributeAccess", json());
      if (!body.is_object() || !body.contains("global_targets")) continue;
      for (const json &g : body["global_targets"]) {
        std::vector<std::string> keys;
        for (const auto &[k, v] : g.items()) keys.push_back(k);
        EXPECT_EQ(keys, (std::vector<std::string>{"module_id", "module_name", "name"})) << g;
        seen.insert(g["module_name"].get<std::string>() + "." + g["name"].get<std::string>());
      }
    }
  }
  EXPECT_EQ(seen, (std::multiset<std::string>{"consts.LIMIT", "consts.LIMIT", "reads.count"}));
}

// The methods the checker makes up for a typed dict (`setdefault`, `pop`, `update`) reach the
// `def`s its class inherits, on the typed dict as receiver; each named target is a function the
// report defines.
TEST(CorvikReport, TypedDictMethodsReachTheInheritedDefs) {
  testing::TestProject project("corvik_typed_dict_methods");
  project.file("movies.py", "from typing import NotRequired, TypedDict\n"
                            "\n"
                            "class Movie(TypedDict):\n"
                            "    title: str\n"
                            "    year: NotRequired[int]\n"
                            "\n"
                            "def f(m: Movie) -> None:\n"
                            "    m.setdefault(\"title\", \"x\")\n"
                            "    m.pop(\"year\")\n"
                            "    m.update(m)\n");
  testing::TempTree out_tree("corvik_typed_dict_methods_out");
  const fs::path out = out_tree.root() / "report";
  run_report(project, out, CorvikFormat::Json, 1, false);
  json graphs = module_file(out, "call_graphs", "movies");
  json defs = module_file(out, "definitions", "_typeshed._type_checker_internals");
  std::map<std::string, std::string> reached; // location => function name
  for (const auto &[fid, graph] : graphs["call_graphs"].items()) {
    for (const auto &[key, entry] : graph.items()) {
      if (!entry.contains("Call")) continue;
      for (const json &t : entry["Call"].value("call_targets", json::array())) {
        const json &target = t["target"].value("Overrides", t["target"].value("Function", json()));
        ASSERT_TRUE(target.is_object()) << t;
        EXPECT_EQ(t["receiver_class"]["class_name"], "Movie") << t;
        EXPECT_EQ(target["module_name"], "_typeshed._type_checker_internals") << t;
        const std::string id = target["function_id"].get<std::string>();
        ASSERT_TRUE(defs["function_definitions"].contains(id)) << t;
        EXPECT_EQ(defs["function_definitions"][id]["name"], target["function_name"]) << t;
        reached[key] = target["function_name"].get<std::string>();
      }
    }
  }
  EXPECT_EQ(reached,
            (std::map<std::string, std::string>{
                {"8:5-8:31", "setdefault"}, {"9:5-9:18", "pop"}, {"10:5-10:16", "update"}}));
}

// Every function an overloaded method or function reaches is named by the id under which its
// module's definitions keep the chain: the implementation, or the last signature of a stub's
// chain. That holds for the overridden methods of definitions (a typed dict's fields over the
// stubs' `_TypedDict`, a method over a stub's overloads) and for call targets, including a
// typed dict's `get`, which its class inherits overloaded.
TEST(CorvikReport, OverloadedFunctionsNamedAsTheirDefinitionsKeepThem) {
  testing::TestProject project("corvik_overload_ids");
  project.file("base.pyi", "from typing import overload\n"
                           "\n"
                           "class Base:\n"
                           "    @overload\n"
                           "    def pick(self, x: int) -> int: ...\n"
                           "    @overload\n"
                           "    def pick(self, x: str) -> str: ...\n");
  project.file("use.py", "from typing import NotRequired, TypedDict, overload\n"
                         "\n"
                         "from base import Base\n"
                         "\n"
                         "class Movie(TypedDict):\n"
                         "    title: str\n"
                         "    year: NotRequired[int]\n"
                         "\n"
                         "class Picker(Base):\n"
                         "    def pick(self, x):\n"
                         "        return x\n"
                         "\n"
                         "class Shape:\n"
                         "    @overload\n"
                         "    def area(self, x: int) -> int: ...\n"
                         "    @overload\n"
                         "    def area(self, x: str) -> str: ...\n"
                         "    def area(self, x):\n"
                         "        return x\n"
                         "\n"
                         "@overload\n"
                         "def scale(x: int) -> int: ...\n"
                         "@overload\n"
                         "def scale(x: str) -> str: ...\n"
                         "def scale(x):\n"
                         "    return x\n"
                         "\n"
                         "def f(m: Movie, b: Base, s: Shape) -> None:\n"
                         "    m.get(\"title\")\n"
                         "    b.pick(1)\n"
                         "    s.area(\"a\")\n"
                         "    scale(2)\n");
  testing::TempTree out_tree("corvik_overload_ids_out");
  const fs::path out = out_tree.root() / "report";
  run_report(project, out, CorvikFormat::Json, 1, false);

  std::map<std::string, json> defs; // module name => its function definitions
  auto defs_of = [&](const std::string &module) -> const json & {
    auto it = defs.find(module);
    if (it == defs.end()) {
      it = defs.emplace(module, module_file(out, "definitions", module)["function_definitions"])
               .first;
    }
    return it->second;
  };
  // Every function reference under `node`, wherever it sits, names a function its module
  // defines under that name.
  size_t named = 0;
  std::function<void(const json &, const std::string &)> check = [&](const json &node,
                                                                     const std::string &where) {
    if (node.is_object() && node.contains("function_id") && node.contains("module_name")) {
      ++named;
      const json &module_defs = defs_of(node["module_name"].get<std::string>());
      const std::string id = node["function_id"].get<std::string>();
      ASSERT_TRUE(module_defs.contains(id)) << where << ": " << node;
      EXPECT_EQ(module_defs[id]["name"], node["function_name"]) << where << ": " << node;
    }
    if (node.is_structured()) {
      for (const auto &[key, value] : node.items()) check(value, where + "/" + key);
    }
  };
  for (const char *module : {"use", "base"}) {
    check(module_file(out, "definitions", module), std::string(module) + " definitions");
    check(module_file(out, "call_graphs", module), std::string(module) + " call graphs");
  }
  EXPECT_GT(named, 0u);

  // The overrides the definitions record, by the overriding function's name.
  std::map<std::string, std::string> overridden; // name => overridden module.name
  for (const auto &[fid, def] : defs_of("use").items()) {
    if (!def.contains("overridden_base_method")) continue;
    const json &base = def["overridden_base_method"];
    overridden[def["name"].get<std::string>()] =
        base["module_name"].get<std::string>() + "." + base["function_name"].get<std::string>();
  }
  EXPECT_EQ(overridden["pick"], "base.pick");
  EXPECT_EQ(overridden["__or__"], "_typeshed._type_checker_internals.__or__");

  std::map<std::string, std::string> reached; // location => module.name of each target
  json graphs = module_file(out, "call_graphs", "use");
  for (const auto &[key, entry] : graphs["call_graphs"]["F:7"].items()) {
    ASSERT_TRUE(entry.contains("Call")) << key << ": " << entry;
    EXPECT_FALSE(entry["Call"].contains("unresolved")) << key << ": " << entry;
    for (const json &t : entry["Call"].value("call_targets", json::array())) {
      const json &target = t["target"].value("Overrides", t["target"].value("Function", json()));
      reached[key] = target["module_name"].get<std::string>() + "." +
                     target["function_name"].get<std::string>();
    }
  }
  EXPECT_EQ(reached, (std::map<std::string, std::string>{{"29:5-29:19", "typing.get"},
                                                         {"30:5-30:14", "base.pick"},
                                                         {"31:5-31:16", "use.area"},
                                                         {"32:5-32:13", "use.scale"}}));
}

// The flags and class names of the types the report describes: scalars by ancestry, through
// awaitables, coroutines, optional types and type-variable restrictions; the classes of tuples,
// typed dicts, class objects and type variables, sorted.
TEST(CorvikReport, TypeDescriptionsByAncestryAndRestriction) {
  testing::TestProject project("corvik_descriptions");
  project.file("kinds.py", R"(import enum
from typing import Any, Awaitable, Callable, Coroutine, Optional, TypedDict, TypeVar


class MyInt(int): ...
class C: ...
class D: ...
class Colour(enum.Enum):
    RED = 1
class TD(TypedDict):
    a: int
TF = TypeVar("TF", bound=float)
TC = TypeVar("TC", C, D)
TB = TypeVar("TB", bound=C)


def described(a: MyInt, b: bool, c: Awaitable[int], d: Coroutine[Any, Any, bool], e: TF,
              f: TC, g: tuple[int, str], h: TD, i: type[D | C | int], k: Optional[bool],
              m: int | str, n: TB, o: Colour, p: C | D | C, q: C | Callable[..., int]) -> None:
    a
    b
    c
    d
    e
    f
    g
    h
    i
    k
    m
    n
    o
    p
    C
    q
)");
  testing::TempTree out_tree("corvik_descriptions_out");
  const fs::path out = out_tree.root() / "report";
  run_report(project, out, CorvikFormat::Json, 1, false);
  json types = module_file(out, "type_of_expressions", "kinds");
  // The description of the expression on each line of the body.
  std::map<int, json> at_line;
  for (const auto &[id, f] : types["functions"].items()) {
    for (const auto &[location, number] : f["locations"].items()) {
      at_line[std::stoi(location)] = f["type_table"][number.get<size_t>()];
    }
  }
  struct Case {
    int line;
    const char *flags;                // the flags that are set, in order
    std::vector<std::string> classes; // "name" or "name:Modifier,Modifier"
    bool exhaustive;
  };
  const Case cases[] = {
      {20, "int", {"MyInt"}, true},
      {21, "bool int", {"bool"}, true},
      {22, "int", {"int:Awaitable"}, true},
      {23, "bool int", {"bool:Coroutine"}, true},
      {24, "float", {"float:TypeVariableBound"}, true},
      {25, "", {"C:TypeVariableConstraint", "D:TypeVariableConstraint"}, true},
      {26, "", {"tuple"}, true},
      {27, "", {"TD"}, true},
      {28, "", {"int:Type", "C:Type", "D:Type"}, true},
      {29, "bool int", {"bool:Optional"}, true},
      {30, "", {"int", "str"}, true},
      {31, "", {"C:TypeVariableBound"}, true},
      {32, "enum", {"Colour"}, true},
      {33, "", {"C", "D"}, true},
      {34, "", {"C:Type"}, true},
      // A member that names no class leaves the list incomplete.
      {35, "", {"C"}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(at_line.contains(c.line));
    const json &t = at_line[c.line];
    std::string flags;
    for (const char *f : {"bool", "int", "float", "enum"}) {
      if (t.value(std::string("is_") + f, false))
        flags += (flags.empty() ? "" : " ") + std::string(f);
    }
    EXPECT_EQ(flags, c.flags) << t.dump();
    std::vector<std::string> classes;
    if (t.contains("class_names")) {
      for (const json &cls : t["class_names"]["classes"]) {
        std::string text = cls["class"]["class_name"].get<std::string>();
        std::string mods;
        for (const json &m : cls.value("modifiers", json::array())) {
          mods += (mods.empty() ? "" : ",") + m.get<std::string>();
        }
        classes.push_back(mods.empty() ? text : text + ":" + mods);
      }
    }
    // Classes of the builtins sort before this module's, which sort in definition order.
    EXPECT_EQ(classes, c.classes) << t.dump();
    EXPECT_EQ(t.contains("class_names") && t["class_names"].value("is_exhaustive", false),
              c.exhaustive)
        << t.dump();
  }
  // A class outside the builtins is written with its module even where its name is unique;
  // the builtins stay short.
  EXPECT_EQ(at_line[20].value("string", ""), "kinds.MyInt");
  EXPECT_EQ(at_line[30].value("string", ""), "int | str");
}

// The same project gives the same bytes whatever the thread count.
TEST(CorvikReport, SameBytesAtOneAndEightThreads) {
  testing::TestProject project("corvik_threads");
  project.file("forms.py", kCallForms);
  project.file("other.py", "from forms import helper\n\ndef g() -> int:\n    return helper(2)\n");
  testing::TempTree one("corvik_threads_1");
  testing::TempTree eight("corvik_threads_8");
  for (CorvikFormat format : {CorvikFormat::Json, CorvikFormat::CapnProto}) {
    run_report(project, one.root() / "r", format, 1, false);
    run_report(project, eight.root() / "r", format, 8, false);
  }
  size_t compared = 0;
  for (const char *kind : {"definitions", "type_of_expressions", "call_graphs"}) {
    for (const auto &entry : fs::directory_iterator(one.root() / "r" / kind)) {
      const fs::path other = eight.root() / "r" / kind / entry.path().filename();
      ASSERT_TRUE(fs::exists(other)) << other;
      EXPECT_EQ(read_file(entry.path()), read_file(other)) << entry.path();
      ++compared;
    }
  }
  EXPECT_GT(compared, 6u);
}

// What the answers of the project's own modules had traced when their reports ran.
struct TraceCounts {
  size_t types = 0;
  size_t callees = 0;
  size_t properties = 0;
  size_t expected = 0;
  // The range of each traced type.
  std::vector<alt::TraceRange> type_ranges;
};

// Expects every file the report wrote under `check` to hold the bytes of its peer under
// `editor`.
void expect_same_reports(const fs::path &check, const fs::path &editor) {
  size_t compared = 0;
  for (const char *kind : {"definitions", "type_of_expressions", "call_graphs"}) {
    for (const auto &entry : fs::directory_iterator(check / kind)) {
      const fs::path other = editor / kind / entry.path().filename();
      ASSERT_TRUE(fs::exists(other)) << other;
      EXPECT_EQ(read_file(entry.path()), read_file(other)) << entry.path();
      ++compared;
    }
  }
  EXPECT_GE(compared, 3u);
}

// Reports the project in JSON into `out`, checking it at `require` (a check run, or one that
// keeps everything the editor reads), and counts each module's traces as its report sees them.
TraceCounts report_counting_traces(testing::TestProject &project, const fs::path &out,
                                   Require require) {
  std::vector<Handle> handles = project.handles();
  auto state = project.state(1);
  auto made = CorvikReporter::new_(out, handles, CorvikFormat::Json, StubCopies::Skipped);
  EXPECT_TRUE(made.ok());
  std::shared_ptr<CorvikReporter> reporter = *made;
  auto t = state->new_committable_transaction(require, nullptr);
  TraceCounts counts;
  t->set_module_report([&](const Handle &h, Transaction &tr) {
    if (h.path().kind() == ModulePathKind::FileSystem) {
      std::shared_ptr<const ModuleAnswers> answers = tr.get_answers(h);
      EXPECT_NE(answers, nullptr) << h.debug();
      if (answers) {
        const alt::Traces traces = answers->answers->traces_snapshot();
        counts.types += traces.types.size();
        for (const alt::TraceRange &r : traces.types.keys()) counts.type_ranges.push_back(r);
        counts.callees += traces.overloaded_callees.size();
        counts.properties += traces.invoked_properties.size();
        counts.expected += traces.expected_types.size();
      }
    }
    reporter->report_module(h, tr);
  });
  EXPECT_TRUE(t->run_internal(handles, require).finished());
  EXPECT_TRUE(reporter->failure().ok());
  return counts;
}

TEST(CorvikReport, CheckRunTracesOnlyTypesAndReportsTheSame) {
  testing::TestProject project("corvik_trace_level");
  project.file("forms.py", kCallForms);
  testing::TempTree tree("corvik_trace_level_out");
  const TraceCounts check = report_counting_traces(project, tree.root() / "check", Require::Check);
  const TraceCounts editor =
      report_counting_traces(project, tree.root() / "editor", Require::Everything);
  // The check run builds no callee, property or expected-type record; the editor's run does.
  EXPECT_GT(check.types, 0u);
  EXPECT_EQ(check.callees, 0u);
  EXPECT_EQ(check.properties, 0u);
  EXPECT_EQ(check.expected, 0u);
  EXPECT_GT(editor.callees, 0u);
  EXPECT_GT(editor.properties, 0u);
  EXPECT_GT(editor.expected, 0u);
  // The check run also leaves out the types of annotations (the cases below count them).
  EXPECT_LT(check.types, editor.types);
  expect_same_reports(tree.root() / "check", tree.root() / "editor");
}

// What a types-only trace leaves out, each beside the same kind of expression where the report
// reads it.
struct UnreadTraceCase {
  const char *name;
  const char *source;
  // The source text of each type the editor's trace keeps and the report's does not, sorted.
  std::vector<std::string> unread;
};

// The text at each range `editor` traced and `check` did not, sorted.
std::vector<std::string> untraced_texts(const TraceCounts &check, const TraceCounts &editor,
                                        std::string_view source) {
  std::vector<std::string> out;
  for (const alt::TraceRange &r : editor.type_ranges) {
    if (std::find(check.type_ranges.begin(), check.type_ranges.end(), r) ==
        check.type_ranges.end()) {
      out.emplace_back(source.substr(r.start, r.end - r.start));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

const UnreadTraceCase kUnreadTraceCases[] = {
    // Three docstrings and two `...` bodies; the literals in the call and the assignment stay.
    {"bare_literals",
     R"("""The module."""
class Shape:
    "A shape."
    def area(self): ...

def describe(xs):
    """Joins them."""
    label = "shape"
    print("joined", ..., sep="")
    return ", ".join(xs) + label

def todo():
    ...
)",
     {"\"\"\"Joins them.\"\"\"", "\"\"\"The module.\"\"\"", "\"A shape.\"", "...", "..."}},
    // Parameter, return and assignment annotations; a class member's, and the field types of
    // a functional named tuple, stay.
    {"annotations",
     R"(from typing import NamedTuple

Point = NamedTuple("Point", [("x", int), ("y", int)])
limit: int = 3

class Box:
    size: int
    def __init__(self, size: int) -> None:
        self.size: int = size

def scale(p: Point, *args: float, **kwargs: str) -> list[Point]:
    return [p]
)",
     {"None", "Point", "Point", "float", "int", "int", "int", "list", "str"}},
};

TEST(CorvikReport, CheckRunLeavesOutWhatTheReportNeverReadsAndReportsTheSame) {
  for (const UnreadTraceCase &c : kUnreadTraceCases) {
    SCOPED_TRACE(c.name);
    testing::TestProject project(std::string("corvik_unread_") + c.name);
    project.file("unread.py", c.source);
    testing::TempTree tree(std::string("corvik_unread_out_") + c.name);
    const TraceCounts check =
        report_counting_traces(project, tree.root() / "check", Require::Check);
    const TraceCounts editor =
        report_counting_traces(project, tree.root() / "editor", Require::Everything);
    EXPECT_EQ(untraced_texts(check, editor, c.source), c.unread);
    EXPECT_EQ(check.types + c.unread.size(), editor.types);
    expect_same_reports(tree.root() / "check", tree.root() / "editor");
  }
}

// Checks the project at one thread and calls `each` with the reporting context of every module
// read from disk, as the report sees it once the module is solved; gives how many it saw.
size_t for_each_module_context(
    testing::TestProject &project,
    const std::function<void(const Handle &, const ModuleAnswers &, const ModuleContext &)> &each) {
  std::vector<Handle> handles = project.handles();
  auto state = project.state(1);
  std::unique_ptr<ModuleIds> ids = ModuleIds::new_(handles);
  auto t = state->new_committable_transaction(Require::Check, nullptr);
  size_t seen = 0;
  t->set_module_report([&](const Handle &h, Transaction &tr) {
    if (h.path().kind() != ModulePathKind::FileSystem) return;
    std::shared_ptr<const ModuleAnswers> answers = tr.get_answers(h);
    ASSERT_NE(answers, nullptr);
    std::shared_ptr<const Stdlib> stdlib = tr.get_stdlib(h.sys_info());
    const ModuleContext ctx(h, *answers->answers, *stdlib, *ids, tr);
    each(h, *answers, ctx);
    ++seen;
  });
  EXPECT_TRUE(t->run_internal(handles, Require::Check).finished());
  return seen;
}

// The context's trace lookups give what the answers hold for every range, however near ranges
// are asked for in turn, and none where nothing was traced.
// More expressions the report reads, so the module traces enough ranges to ask about.
constexpr const char *kMoreReads = R"(

def more_reads(xs: list[int]) -> int:
    total = 0
    for x in xs:
        total += abs(x) + max(x, 1) + min(x, 2)
    print(total, len(xs), sorted(xs), str(total).upper(), repr(xs).lower())
    return total
)";

TEST(CorvikReport, ContextTypeTracesMatchTheAnswers) {
  testing::TestProject project("corvik_type_traces");
  project.file("forms.py", std::string(kCallForms) + kMoreReads);
  size_t asked = 0;
  for_each_module_context(
      project, [&](const Handle &, const ModuleAnswers &module, const ModuleContext &ctx) {
        std::vector<py::TextRange> ranges;
        // Ranges sharing the start or the end of a traced one, mostly untraced, some further
        // apart, each asked for between two asks of the traced one.
        constexpr uint32_t apart = 64;
        for (const alt::TraceRange &r : module.answers->traces_snapshot().types.keys()) {
          ranges.push_back(r.range());
          for (uint32_t d : {1u, apart}) {
            ranges.push_back(py::TextRange{r.start, r.end + d});
            ranges.push_back(r.range());
            ranges.push_back(py::TextRange{r.start + d, r.end});
            ranges.push_back(r.range());
          }
        }
        ASSERT_GT(ranges.size(), 9 * size_t{apart});
        for (int pass = 0; pass < 3; ++pass) {
          for (py::TextRange r : ranges) {
            EXPECT_EQ(ctx.type_trace(r), module.answers->get_type_trace(r))
                << r.start << ".." << r.end << " pass " << pass;
            ++asked;
          }
          std::reverse(ranges.begin(), ranges.end());
        }
      });
  EXPECT_GT(asked, 0u);
}

constexpr const char *kCaptures = R"(g = 0
h = 1


def rebinds() -> None:
    global g
    g = 2

    def reads() -> int:
        return g + h


def outer(cb, deco, n: int) -> None:
    fn = rebinds
    a, (b, *c) = 1, (2, 3)

    def inner() -> int:
        k = fn
        k()
        return cb() + a + b + n

    @deco
    def decorated() -> None:
        cb()

    def rebinds_local() -> None:
        nonlocal a
        a = 2

    class Local:
        def method(self) -> int:
            return a + len(c)


def merged(flag: bool) -> None:
    if flag:
        y = 1
    else:
        y = 2

    def inner() -> int:
        return y
)";

std::string call_graph_text(const ModuleContext &ctx, const ModuleCallGraphs &graphs) {
  const ModuleHeader header{ctx.module_id(), ctx.module_name(), ModulePath::memory("")};
  FileBytes bytes;
  EXPECT_TRUE(encode_call_graphs(CorvikFormat::Json, header, graphs, bytes).ok());
  std::string text;
  for (std::string_view piece : bytes.pieces()) text.append(piece);
  return text;
}

// The call graphs and captured variables of one shared walk, whose graphs look the captures up
// once it is done, are those of a captured-variable walk followed by the call-graph walk.
TEST(CorvikReport, SharedWalkGivesTheCapturesOfTheirOwnWalk) {
  testing::TestProject project("corvik_shared_walk");
  project.file("captures.py", kCaptures);
  project.file("forms.py", kCallForms);
  const size_t compared = for_each_module_context(
      project, [&](const Handle &h, const ModuleAnswers &, const ModuleContext &ctx) {
        const ModuleDefs defs = ModuleDefs::build(ctx);
        EXPECT_FALSE(call_graph_may_trace(ctx));
        const CaptureTable apart = collect_captured_variables(ctx, defs);
        std::unique_ptr<TypeOfExpressionsPass> types_apart = type_of_expressions_pass(ctx);
        const ModuleCallGraphs graphs_apart = build_call_graphs(ctx, defs, apart, *types_apart);
        CaptureTable shared;
        std::unique_ptr<TypeOfExpressionsPass> types_shared = type_of_expressions_pass(ctx);
        const ModuleCallGraphs graphs_shared =
            build_call_graphs_and_captures(ctx, defs, *types_shared, shared);
        EXPECT_EQ(shared.locals, apart.locals) << h.module().as_str();
        EXPECT_EQ(shared.globals, apart.globals) << h.module().as_str();
        EXPECT_EQ(call_graph_text(ctx, graphs_shared), call_graph_text(ctx, graphs_apart))
            << h.module().as_str();
        if (h.module().as_str() == "captures") {
          EXPECT_GE(apart.locals.size(), 5u);
          EXPECT_GE(apart.globals.size(), 1u);
        }
      });
  EXPECT_EQ(compared, 2u);
}

TEST(CorvikReport, UnwritableDirectoryIsAnError) {
  testing::TempTree tree("corvik_unwritable");
  const fs::path file = tree.file("plain", "not a directory");
  auto reporter = CorvikReporter::new_(file / "report", {}, CorvikFormat::Json);
  ASSERT_FALSE(reporter.ok());
  EXPECT_NE(reporter.error().alternate().find("When creating directory"), std::string::npos);
}

// A report directory removed during the run: the files of later modules fail cleanly, nothing
// half-written is left, and the failure is kept for the command.
TEST(CorvikReport, RemovedDirectoryFailsWithoutPartialFiles) {
  testing::TestProject project("corvik_removed");
  project.file("m.py", "def f() -> int:\n    return 1\n");
  testing::TempTree out_tree("corvik_removed_out");
  const fs::path out = out_tree.root() / "report";
  std::vector<Handle> handles = project.handles();
  auto state = project.state(std::nullopt);
  auto reporter = CorvikReporter::new_(out, handles, CorvikFormat::Json, StubCopies::Skipped);
  ASSERT_TRUE(reporter.ok());
  fs::remove_all(out / "call_graphs");
  auto t = state->new_committable_transaction(Require::Check, nullptr);
  CorvikReporter::attach(*reporter, *t);
  EXPECT_TRUE(t->run_internal(handles, Require::Check).finished());
  Status failure = (*reporter)->failure();
  ASSERT_FALSE(failure.ok());
  EXPECT_NE(failure.error().alternate().find("Failed to write call_graphs file"),
            std::string::npos);
  for (const auto &entry : fs::recursive_directory_iterator(out)) {
    EXPECT_FALSE(entry.path().native().ends_with(".tmp")) << entry.path();
  }
  EXPECT_FALSE((*reporter)->write_project_file(*t, handles, {}).ok());
}

// The project file marks a complete report: a new reporter on the same directory removes those
// an earlier run left, of either format, before any module file is written; other files stay.
TEST(CorvikReport, EarlierProjectFileRemovedWhenRunStarts) {
  testing::TestProject project("corvik_rerun");
  project.file("m.py", "def f() -> int:\n    return 1\n");
  testing::TempTree out_tree("corvik_rerun_out");
  const fs::path out = out_tree.root() / "report";
  std::vector<Handle> handles = project.handles();
  auto state = project.state(std::nullopt);
  {
    auto reporter = CorvikReporter::new_(out, handles, CorvikFormat::Json, StubCopies::Skipped);
    ASSERT_TRUE(reporter.ok());
    auto t = state->new_committable_transaction(Require::Check, nullptr);
    CorvikReporter::attach(*reporter, *t);
    EXPECT_TRUE(t->run_internal(handles, Require::Check).finished());
    ASSERT_TRUE((*reporter)->write_project_file(*t, handles, {}).ok());
  }
  // As a Cap'n Proto run before it would have left it.
  std::ofstream(out / "torvane.corvik.capnp.bin") << "earlier";
  ASSERT_TRUE(fs::exists(out / "torvane.corvik.json"));
  ASSERT_TRUE(fs::exists(out / "torvane.corvik.capnp.bin"));
  auto again = CorvikReporter::new_(out, handles, CorvikFormat::Json, StubCopies::Skipped);
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(fs::exists(out / "torvane.corvik.json"));
  EXPECT_FALSE(fs::exists(out / "torvane.corvik.capnp.bin"));
  EXPECT_TRUE(fs::exists(out / "errors.json"));
  EXPECT_FALSE(fs::is_empty(out / "definitions"));
}

// The stub files, relative to the report directory, in the order the copies take them (the
// bundled standard library's entries, in archive order).
std::vector<std::string> typeshed_files_in_order() {
  Result<const BundledTypeshedStdlib *> stdlib = typeshed();
  EXPECT_TRUE(stdlib.ok());
  const Bundle &bundle = (*stdlib)->bundle();
  std::vector<uint32_t> positions;
  for (const auto &[module, position] : bundle.find_map()) positions.push_back(position);
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  std::vector<std::string> out;
  for (uint32_t position : positions) {
    if (const auto *file = bundle.load_map().get_index(position)) {
      out.push_back("typeshed/" + file->key);
    }
  }
  return out;
}

// The files of the three stub directories of a report, by path below it.
std::map<std::string, std::string> stub_copies(const fs::path &report) {
  std::map<std::string, std::string> out;
  for (const char *dir : {"typeshed", "typeshed_third_party", "third_party"}) {
    if (!fs::exists(report / dir)) continue;
    for (const auto &entry : fs::recursive_directory_iterator(report / dir)) {
      if (entry.is_regular_file()) {
        out[fs::relative(entry.path(), report).native()] = read_file(entry.path());
      }
    }
  }
  return out;
}

// The paths whose files differ between two sets of stub copies, or that only one has.
std::vector<std::string> differing(const std::map<std::string, std::string> &a,
                                   const std::map<std::string, std::string> &b) {
  std::vector<std::string> out;
  for (const auto &[path, text] : a) {
    auto it = b.find(path);
    if (it == b.end() || it->second != text) out.push_back(path);
  }
  for (const auto &[path, text] : b) {
    if (!a.contains(path)) out.push_back(path);
  }
  return out;
}

// The stub copies are shared out among the threads once the check is done: they come out the
// same at one and at eight threads, and of two files that cannot be written the one the copies
// meet first in archive order is the failure, as when they are written one by one.
TEST(CorvikReport, StubCopiesTheSameAtAnyThreadCountAndTheFirstFailureReported) {
  testing::TestProject project("corvik_stubs");
  project.file("m.py", "def f() -> int:\n    return 1\n");
  testing::TempTree one("corvik_stubs_1");
  testing::TempTree eight("corvik_stubs_8");
  run_report(project, one.root() / "r", CorvikFormat::Json, 1);
  run_report(project, eight.root() / "r", CorvikFormat::Json, 8);
  const std::map<std::string, std::string> copies = stub_copies(one.root() / "r");
  EXPECT_GT(copies.size(), 500u);
  EXPECT_EQ(differing(copies, stub_copies(eight.root() / "r")), std::vector<std::string>{});

  const std::vector<std::string> files = typeshed_files_in_order();
  ASSERT_GT(files.size(), 200u);
  testing::TempTree blocked_tree("corvik_stubs_blocked");
  const fs::path out = blocked_tree.root() / "r";
  // A directory where a stub file goes: the file cannot be put in its place.
  const std::string first = files[100];
  const std::string later = files[files.size() - 5];
  fs::create_directories(out / first);
  fs::create_directories(out / later);
  std::vector<Handle> handles = project.handles();
  auto state = project.state(8);
  auto reporter = CorvikReporter::new_(out, handles, CorvikFormat::Json);
  ASSERT_TRUE(reporter.ok());
  auto t = state->new_committable_transaction(Require::Check, nullptr);
  CorvikReporter::attach(*reporter, *t);
  EXPECT_TRUE(t->run_internal(handles, Require::Check).finished());
  Status written = (*reporter)->write_project_file(*t, handles, {});
  ASSERT_FALSE(written.ok());
  const std::string message = written.error().alternate();
  EXPECT_NE(message.find("Failed to write stub file `" + (out / first).native() + "`"),
            std::string::npos)
      << message;
  EXPECT_EQ(message.find((out / later).native()), std::string::npos) << message;
  EXPECT_FALSE(fs::exists(out / "torvane.corvik.json"));
}

// The first report keeps its stub copies in the user's cache directory, and the next reads
// them from there: the same files, with a damaged or missing kept file taken from the archive.
// Another build's copies are dropped when these are kept, and a cache that cannot be written
// fails nothing.
TEST(CorvikReport, StubCopiesAreKeptInTheCacheAndReadFromItAlike) {
  testing::TestProject project("corvik_stub_cache");
  project.file("m.py", "def f() -> int:\n    return 1\n");
  testing::TempTree tree("corvik_stub_cache");
  const testing::ScopedVariable cache_home("XDG_CACHE_HOME", (tree.root() / "cache").native());
  const fs::path stubs = (tree.root() / "cache") / "torvane" / "stubs";
  fs::create_directories(stubs / "00000000000000aa" / "typeshed");

  run_report(project, (tree.root() / "first"), CorvikFormat::Json, 2);
  const std::map<std::string, std::string> first = stub_copies((tree.root() / "first"));
  ASSERT_GT(first.size(), 500u);
  std::vector<fs::path> kept;
  for (const auto &entry : fs::directory_iterator(stubs)) kept.push_back(entry.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].filename().native().size(), 16u);
  EXPECT_EQ(differing(stub_copies(kept[0]), first), std::vector<std::string>{});

  // Package stubs the check does not load, so that they are read from the cache.
  std::vector<std::string> unloaded;
  for (const auto &[path, text] : first) {
    if (path.starts_with("third_party/pandas-stubs/") && !text.empty()) unloaded.push_back(path);
  }
  ASSERT_GE(unloaded.size(), 3u);
  const fs::path truncated = kept[0] / unloaded[0];
  const fs::path missing = kept[0] / unloaded[1];
  // The kept files are what is read: one rewritten at its size comes out as rewritten.
  const std::string rewritten = unloaded[2];
  ASSERT_TRUE(fs::exists(truncated));
  fs::resize_file(truncated, fs::file_size(truncated) / 2);
  fs::remove(missing);
  std::map<std::string, std::string> expected = first;
  expected[rewritten] = std::string(first.at(rewritten).size(), '#');
  std::ofstream(kept[0] / rewritten, std::ios::binary | std::ios::trunc) << expected[rewritten];
  run_report(project, (tree.root() / "second"), CorvikFormat::Json, 2);
  EXPECT_EQ(differing(stub_copies(tree.root() / "second"), expected), std::vector<std::string>{});

  // A cache directory that is a file: nothing kept, nothing failed.
  const testing::ScopedVariable blocked("XDG_CACHE_HOME", tree.file("not_a_dir", "").native());
  run_report(project, (tree.root() / "third"), CorvikFormat::Json, 2);
  EXPECT_EQ(differing(stub_copies(tree.root() / "third"), first), std::vector<std::string>{});
}

} // namespace
} // namespace torvane::corvik
