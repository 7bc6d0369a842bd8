// The fennick naming rules, the annotation display, and the facts file of the report project
// read back as JSON and checked against hand-written expectations.

#include "lib/report/fennick/fennick.h"
#include "lib/report/testing/project.h"
#include "lib/report/testing/run.h"

#include <blake3.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

namespace torvane::fennick {
namespace {

// Two table rows sit at the edges of derive_module_name. A bare "__init__.py" keeps its name
// because the package suffix is cut only with its leading slash, and ".hidden" has its last dot at
// index 0, which gives the empty name.
TEST(FennickNamingTest, ModuleNamesScopesAndJoins) {
  for (auto [path, name] :
       std::vector<std::pair<std::string, std::string>>{{"pkg/sub/mod.py", "pkg.sub.mod"},
                                                        {"pkg/sub/__init__.py", "pkg.sub"},
                                                        {"__init__.py", "__init__"},
                                                        {"README", "README"},
                                                        {".hidden", ""}}) {
    EXPECT_EQ(derive_module_name(path).as_str(), name) << path;
  }
  // Enclosing cuts the container at its last dot, so "a.b.c" gives "a.b" and the dotless "a" gives
  // the empty scope. Own keeps the container and marks functions with ".<locals>"; Module ignores
  // the container and returns the last argument.
  EXPECT_EQ(compute_scope("a.b.c", true, ScopeMode::Enclosing, "m"), "a.b");
  EXPECT_EQ(compute_scope("a", true, ScopeMode::Enclosing, "m"), "");
  EXPECT_EQ(compute_scope("m.C", false, ScopeMode::Own, "m"), "m.C");
  EXPECT_EQ(compute_scope("m.f", true, ScopeMode::Own, "m"), "m.f.<locals>");
  EXPECT_EQ(compute_scope("m.f", true, ScopeMode::Module, "m"), "m");
  EXPECT_EQ(join_names("", ""), "");
  EXPECT_EQ(join_names("a", ""), "a");
  EXPECT_EQ(join_names("a", "b"), "a.b");
  // Prefixes grow while ranges cover just the last component. With the text starting at 10, "a"
  // takes 10 to 11, the dot takes one position, and "bc" takes 12 to 14.
  auto prefixes = all_modules_with_range(ModuleName::from_str("a.bc"), 10);
  ASSERT_EQ(prefixes.size(), 2u);
  EXPECT_EQ(prefixes[0].first, "a");
  EXPECT_EQ(prefixes[0].second, (py::TextRange{10, 11}));
  EXPECT_EQ(prefixes[1].first, "a.bc");
  EXPECT_EQ(prefixes[1].second, (py::TextRange{12, 14}));
}

// The name passed in is the one the module was loaded under; the path decides whether it may
// stand. These cases walk the order of the rules: the explicit map, then clashes with mapped
// names, then clashes with standard-library names.
TEST(FennickNamingTest, EmittedModuleNames) {
  FennickNaming plain = FennickNaming::new_({}, std::nullopt);
  // Typeshed has a module "os" and no root is set, so a project file of that name gets its
  // path-derived name "lib.os". "util" is not a typeshed module and stays as it is.
  EXPECT_EQ(emitted_module_name(plain, "lib/os.py", ModuleName::from_str("os")).as_str(), "lib.os");
  EXPECT_EQ(emitted_module_name(plain, "app/util.py", ModuleName::from_str("util")).as_str(),
            "util");
  FennickNaming rooted = FennickNaming::new_({}, "lib");
  EXPECT_EQ(emitted_module_name(rooted, "lib/os.py", ModuleName::from_str("os")).as_str(), "os");
  // The root is compared by whole path components, so "lib2" does not count as lying under "lib".
  EXPECT_EQ(emitted_module_name(rooted, "lib2/os.py", ModuleName::from_str("os")).as_str(),
            "lib2.os");
  FennickNaming mapped = FennickNaming::new_({{"lib/os.py", "mapped.os"}, {"x.py", "util"}}, "lib");
  EXPECT_EQ(emitted_module_name(mapped, "lib/os.py", ModuleName::from_str("os")).as_str(),
            "mapped.os");
  // The map gives "util" to x.py. Another file loaded as "util" outside the root must therefore
  // fall back to its path, or two files would share one module name.
  EXPECT_EQ(emitted_module_name(mapped, "app/util.py", ModuleName::from_str("util")).as_str(),
            "app.util");
}

TEST(FennickAnnotationTest, DisplayText) {
  // Each pair is an annotation as written and its display text: one space after a comma, spaces
  // around "|", no trailing comma. A quoted annotation comes back unchanged.
  for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{
           {"Dict[str,int]", "Dict[str, int]"},
           {"int|None", "int | None"},
           {"Tuple[int, ]", "Tuple[int]"},
           {"Callable[[int],  str]", "Callable[[int], str]"},
           {"'List[int]'", "'List[int]'"},
           {"TypedDict('T', {'a':int})", "TypedDict('T', {'a': int})"}}) {
    EXPECT_EQ(normalize_annotation(in), out) << in;
  }
}

// Computes the digest straight from the BLAKE3 library, so the expected value does not come from
// the report code under test.
std::string blake3_hex(std::string_view text) {
  blake3_hasher h;
  blake3_hasher_init(&h);
  blake3_hasher_update(&h, text.data(), text.size());
  uint8_t out[BLAKE3_OUT_LEN];
  blake3_hasher_finalize(&h, out, BLAKE3_OUT_LEN);
  std::string hex;
  // The zero padding keeps two digits per byte: 0x0a must give "0a", or the text would be shorter
  // than 64 digits and no longer match.
  for (uint8_t b : out) hex += fmt::format("{:02x}", b);
  return hex;
}

// The facts of one predicate of a facts file.
const Json &facts(const Json &file, std::string_view predicate) {
  // The result refers into `file`, so the caller must keep the parsed JSON alive while using it.
  // Entries without a "predicate" key, such as the schema entry at the front, are passed over.
  for (const Json &entry : file) {
    if (entry.contains("predicate") && entry["predicate"] == predicate) return entry["facts"];
  }
  // Static, because the function returns a reference that must outlive the call. The recorded
  // failure does not stop the test, so callers that loop simply see no facts.
  static const Json empty = Json::array();
  ADD_FAILURE() << "no predicate " << predicate;
  return empty;
}

// The name inside a declaration union ({"func": {"id": 0, "key": {"name": ...}}}).
std::string declaration_name(const Json &decl) {
  // The union is an object whose key tells the kind of declaration. Taking the first value reaches
  // the payload without having to know that kind.
  const Json &inner = decl.begin().value()["key"];
  if (inner.contains("name")) return inner["name"]["key"];
  // Import declarations are named by "as_name", the name they bind in the importing module. A
  // payload with neither field yields the empty string.
  if (inner.contains("as_name")) return inner["as_name"]["key"];
  return "";
}

// Runs the checker over the report project with the project root as working directory, and offers
// facts_file to read one module's facts as JSON. The directory is saved before it is changed and
// put back after each test, since it belongs to the whole process.
class FennickProjectTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The files must be on disk before the run loads them, and the directory must be changed
    // before it too, because the expected paths, such as "pkg/shapes.py", are relative to the
    // root.
    testing::write_report_project(project_);
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(project_.root());
    run_ = testing::run_for_reports(project_);
  }
  void TearDown() override { std::filesystem::current_path(saved_); }

  // Builds the text in memory through fennick, with no name map and no standard-library root, so
  // module names follow the default rules. The text must also be a single line.
  Json facts_file(const std::string &relative, bool ownership = false) {
    Handle h = project_.handle(project_.root() / relative);
    std::string text =
        fennick(*run_.transaction, h, ownership, FennickNaming::new_({}, std::nullopt));
    EXPECT_EQ(text.find('\n'), std::string::npos);
    return Json::parse(text);
  }

  // One directory per test: ctest runs the fixture's tests as parallel processes.
  testing::TestProject project_{std::string("fennick_") +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name()};
  std::filesystem::path saved_;
  // Holds the transaction that fennick reads from. Being declared after project_, it is destroyed
  // before it.
  testing::ReportRun run_;
};

TEST_F(FennickProjectTest, DeclarationsDigestsAndFileFacts) {
  Json file = facts_file("pkg/shapes.py");
  // An ASSERT, since the lines below index into the array and must not run on a shorter one.
  ASSERT_EQ(file.size(), 18u);
  EXPECT_EQ(file[0]["schema_id"], "f329796272b9314200433ac342cbc15c");
  // Without ownership the entries carry no "unit" key at all; the ownership test below checks the
  // opposite case.
  EXPECT_FALSE(file[1].contains("unit"));
  EXPECT_EQ(facts(file, "python.Name.4").dump(), R"([{"id":0,"key":""}])");
  std::vector<std::string> modules;
  // A dotted module name yields a fact for each of its prefixes, parent first, so pkg.shapes
  // brings pkg with it.
  for (const Json &m : facts(file, "python.Module.4")) modules.push_back(m["key"]["name"]["key"]);
  EXPECT_EQ(modules, (std::vector<std::string>{"pkg", "pkg.shapes"}));

  std::string text = project_.root().empty() ? "" : std::string();
  {
    // Read in binary mode so that the hash and size are taken over the exact bytes on disk,
    // without newline translation.
    std::ifstream in(project_.root() / "pkg/shapes.py", std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const Json &digest = facts(file, "digest.FileDigest.1")[0]["key"];
  EXPECT_EQ(digest["file"]["key"], "pkg/shapes.py");
  EXPECT_EQ(digest["digest"]["hash"], blake3_hex(text));
  EXPECT_EQ(digest["digest"]["size"], text.size());
  const Json &lines = facts(file, "src.FileLines.1")[0]["key"];
  EXPECT_EQ(lines["lengths"][0], 14);
  EXPECT_EQ(lines["endsInNewline"], true);
  EXPECT_EQ(lines["hasUnicodeOrTabs"], false);

  // Collected into a set because only presence matters here: declarations beyond the listed ones
  // do not fail the test.
  std::set<std::string> declared;
  for (const Json &d : facts(file, "python.DeclarationLocation.4")) {
    declared.insert(declaration_name(d["key"]["declaration"]));
  }
  // Imported names are declared under the importing module, so os.path appears as
  // pkg.shapes.os.path. Parameters and local variables carry the ".<locals>" scope of their
  // function.
  for (const char *name :
       {"pkg.shapes", "pkg.shapes.os", "pkg.shapes.os.path", "pkg.shapes.Optional",
        "pkg.shapes.Shape", "pkg.shapes.Shape.sides", "pkg.shapes.Shape.__init__",
        "pkg.shapes.Shape.__init__.<locals>.self", "pkg.shapes.Shape.area", "pkg.shapes.Square",
        "pkg.shapes.Square.describe.<locals>.prefix", "pkg.shapes.Square.describe.<locals>.label",
        "pkg.shapes.make", "pkg.shapes.make.<locals>.name", "pkg.shapes.make.<locals>.x",
        "pkg.shapes.DEFAULT", "pkg.shapes.SEP"}) {
    EXPECT_TRUE(declared.count(name)) << name;
  }
  // The module's own facts come first.
  EXPECT_EQ(declaration_name(facts(file, "python.DeclarationLocation.4")[0]["key"]["declaration"]),
            "pkg.shapes");
  // Looking up a missing name in this map yields an empty string, so an absent docstring fact
  // shows up below as a plain mismatch.
  std::map<std::string, std::string> docstrings;
  for (const Json &d : facts(file, "python.DeclarationDocstring.4")) {
    docstrings[declaration_name(d["key"]["declaration"])] = d["key"]["pretty_text"];
  }
  EXPECT_EQ(docstrings["pkg.shapes"], "Shapes.");
  EXPECT_EQ(docstrings["pkg.shapes.Shape"], "A shape.");
  EXPECT_EQ(facts(file, "python.NameToSName.4")[0]["key"]["key"], "");
  // Checks two things: the predicate is present, as facts() records a failure otherwise, and its
  // list is empty.
  EXPECT_TRUE(facts(file, "gencode.GenCode.1").empty());
}

TEST_F(FennickProjectTest, DefinitionsCallsAndCrossReferences) {
  Json file = facts_file("pkg/shapes.py");
  std::vector<std::string> square_bases;
  // The checks on describe sit inside a conditional in a loop and would pass unnoticed if that
  // definition never appeared; this flag makes its absence a failure.
  bool describe_checked = false;
  for (const Json &d : facts(file, "python.DefinitionLocation.4")) {
    const Json &def = d["key"]["definition"];
    if (def.contains("cls") &&
        def["cls"]["key"]["declaration"]["key"]["name"]["key"] == "pkg.shapes.Square") {
      for (const Json &b : def["cls"]["key"]["bases"])
        square_bases.push_back(b["key"]["name"]["key"]);
    }
    if (def.contains("func") &&
        def["func"]["key"]["declaration"]["key"]["name"]["key"] == "pkg.shapes.Square.describe") {
      const Json &f = def["func"]["key"];
      // Stops the test unless there are exactly two parameters, which keeps the indexing below in
      // range.
      ASSERT_EQ(f["params"].size(), 2u);
      EXPECT_EQ(f["params"][1]["name"]["key"], "prefix");
      // The default value is recorded as text, so it is the string "None" and not a JSON null.
      EXPECT_EQ(f["params"][1]["value"], "None");
      EXPECT_EQ(f["params"][1]["typeInfo"]["displayType"]["key"], "Optional[str]");
      // An unannotated parameter has no "typeInfo" key, as opposed to one with an empty value.
      EXPECT_FALSE(f["params"][0].contains("typeInfo"));
      EXPECT_EQ(f["returnsInfo"]["displayType"]["key"], "str");
      EXPECT_EQ(f["container"]["cls"]["key"]["name"]["key"], "pkg.shapes.Square");
      EXPECT_EQ(f["is_async"], false);
      describe_checked = true;
    }
  }
  EXPECT_EQ(square_bases, (std::vector<std::string>{"pkg.shapes.Shape"}));
  EXPECT_TRUE(describe_checked);

  std::set<std::string> targets;
  for (const Json &x : facts(file, "python.XRefsViaNameByFile.4")[0]["key"]["xrefs"]) {
    targets.insert(x["target"]["key"]);
  }
  // Targets are named by where they are defined, so Optional is typing.Optional, while builtins
  // such as float and None carry no module prefix. Extra targets are allowed.
  for (const char *t :
       {"os", "os.path", "typing.Optional", "pkg.shapes.Shape", "float", "str", "None",
        "pkg.shapes.make", "pkg.shapes.Square", "pkg.shapes.Square.describe.<locals>.prefix"}) {
    EXPECT_TRUE(targets.count(t)) << t;
  }
  // Every cross-reference is also in the by-target and by-location lists.
  size_t by_target = 0;
  // Sums the spans over all targets. Equality with the by-file counts shows that grouping by
  // target neither drops nor repeats a use; only the numbers are compared, not the entries.
  for (const Json &t : facts(file, "python.XRefsViaNameByTarget.4"))
    by_target += t["key"]["spans"].size();
  EXPECT_EQ(by_target, facts(file, "python.XRefsViaNameByFile.4")[0]["key"]["xrefs"].size());
  EXPECT_EQ(by_target, facts(file, "python.xrefs.XRefsByFile.1")[0]["key"]["xrefs"].size());

  std::set<std::pair<std::string, std::string>> callers;
  // Pairs are stored callee first. The Square call inside make thus becomes {"pkg.shapes.Square",
  // "pkg.shapes.make"}.
  for (const Json &c : facts(file, "python.CalleeToCaller.4")) {
    callers.emplace(c["key"]["callee"]["key"], c["key"]["caller"]["key"]);
  }
  EXPECT_TRUE(callers.count({"pkg.shapes.Square", "pkg.shapes.make"}));
  EXPECT_TRUE(callers.count({"float", "pkg.shapes.Square.area"}));
  bool module_call = false;
  for (const Json &c : facts(file, "python.FileCall.4")) {
    const Json &args = c["key"]["call_args"];
    // Set by a call fact with an empty argument list, whichever callee it belongs to.
    if (args.empty()) module_call = true;
  }
  EXPECT_TRUE(module_call);
}

// A use of a comprehension's target refers to the target, named in the comprehension's scope,
// not to a module-level name of the same spelling.
TEST(FennickCrossReferenceTest, ComprehensionTargets) {
  testing::TestProject project("fennick_comprehensions");
  project.file("comp.py", "ws = [w for w in [1]]\n"
                          "def f():\n"
                          "    return {k: 0 for k in 'ab'}\n");
  // There is no fixture here, so the test switches the directory itself. It stays at the project
  // root through both the run and the fennick call, and is restored before the checks.
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(project.root());
  testing::ReportRun run = testing::run_for_reports(project);
  const std::string text = fennick(*run.transaction, project.handle(project.root() / "comp.py"),
                                   false, FennickNaming::new_({}, std::nullopt));
  std::filesystem::current_path(saved);
  const Json file = Json::parse(text);
  // A vector compared whole, so order, duplicates and unexpected extra references count as well.
  std::vector<std::pair<uint32_t, std::string>> uses;
  for (const Json &x : facts(file, "python.xrefs.XRefsByFile.1")[0]["key"]["xrefs"]) {
    uses.emplace_back(x["source"]["start"], x["target"]["name"]["key"]);
    EXPECT_EQ(x["target"]["file"]["key"], "comp.py");
  }
  // Offsets count from the start of the file. The first "w" follows "ws = [", at 6. The first line
  // takes 22 characters with its newline and the second 9, so the last starts at 31 and its "k"
  // lies 12 further, at 43.
  EXPECT_EQ(uses, (std::vector<std::pair<uint32_t, std::string>>{
                      {6, "comp.<comprehension>.w"}, {43, "comp.f.<locals>.<comprehension>.k"}}));
}

// The facts index the code itself: where a module has both a source and a stub beside it,
// cross-references lead into the source (names, imported modules and class members alike).
TEST(FennickCrossReferenceTest, SourcesBeforeStubs) {
  testing::TestProject project("fennick_sources_before_stubs");
  project.file("lib.py", "class C:\n"
                         "    def m(self) -> int:\n"
                         "        return 1\n"
                         "def g() -> C:\n"
                         "    return C()\n");
  // The stub declares the same names as the source, so each lookup has two candidates and only the
  // recorded file tells which was chosen.
  project.file("lib.pyi", "class C:\n"
                          "    def m(self) -> int: ...\n"
                          "def g() -> C: ...\n");
  // Each line exercises a different route: an imported module, an imported name, a member found
  // through the type of a call's result, and an attribute of a module.
  project.file("use.py", "import lib\n"
                         "from lib import g\n"
                         "g().m()\n"
                         "lib.C\n");
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(project.root());
  testing::ReportRun run = testing::run_for_reports(project);
  const std::string text = fennick(*run.transaction, project.handle(project.root() / "use.py"),
                                   false, FennickNaming::new_({}, std::nullopt));
  std::filesystem::current_path(saved);
  const Json file = Json::parse(text);
  std::map<std::string, std::string> files;
  for (const Json &x : facts(file, "python.xrefs.XRefsByFile.1")[0]["key"]["xrefs"]) {
    // Targets without a file are left out, and emplace keeps the first file seen for a name that
    // is used more than once.
    if (x["target"].contains("file"))
      files.emplace(x["target"]["name"]["key"], x["target"]["file"]["key"]);
  }
  for (const char *name : {"lib", "lib.g", "lib.C", "lib.C.m"}) {
    ASSERT_TRUE(files.count(name)) << name;
    EXPECT_EQ(files[name], "lib.py") << name;
  }
}

TEST_F(FennickProjectTest, ImportsThroughReexportsAndOwnership) {
  Json file = facts_file("main.py", /*ownership=*/true);
  // Starts at 1 because entry 0 holds the schema id and is not tied to a unit.
  for (size_t i = 1; i < file.size(); ++i) EXPECT_EQ(file[i]["unit"], "main.py");
  // A multimap, since a target can be referred to more than once. A target without a file is
  // stored with an empty path.
  std::multimap<std::string, std::string> xrefs;
  for (const Json &x : facts(file, "python.xrefs.XRefsByFile.1")[0]["key"]["xrefs"]) {
    std::string target = x["target"]["name"]["key"];
    std::string where = x["target"].contains("file") ? std::string(x["target"]["file"]["key"]) : "";
    xrefs.emplace(target, where);
  }
  // Shape is imported through the package but defined in pkg.shapes, and references must be
  // recorded under both names.
  EXPECT_TRUE(xrefs.count("pkg.shapes.Shape"));
  EXPECT_TRUE(xrefs.count("pkg.Shape"));
  auto make = xrefs.find("pkg.shapes.make");
  ASSERT_NE(make, xrefs.end());
  EXPECT_EQ(make->second, "pkg/shapes.py");
  EXPECT_TRUE(xrefs.count("print"));
  std::set<std::string> imports;
  for (const Json &d : facts(file, "python.DeclarationLocation.4")) {
    const Json &decl = d["key"]["declaration"];
    // The name is kept as the import statement reaches it, so the re-exported class stays
    // pkg.Shape here. The comparison is exact: an additional import would fail.
    if (decl.contains("imp")) imports.insert(decl["imp"]["key"]["from_name"]["key"]);
  }
  EXPECT_EQ(imports, (std::set<std::string>{"pkg.Shape", "pkg.shapes.make", "pkg.shapes.DEFAULT"}));
}

TEST_F(FennickProjectTest, ReportStepWritesOneFilePerModule) {
  std::filesystem::path out = project_.root() / "facts";
  // The project's own modules: the standard-library stubs the run loaded would only add time.
  std::vector<Handle> handles = project_.handles();
  ASSERT_TRUE(write_fennick(*run_.transaction, handles,
                            FennickOptions{out, false, std::nullopt, std::nullopt})
                  .ok());
  // Counting the directory entries catches stray files as well as missing ones, for example two
  // modules written under one name.
  size_t files = 0;
  for (const auto &entry : std::filesystem::directory_iterator(out)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, handles.size());
  EXPECT_TRUE(std::filesystem::exists(out / facts_file_name(handles.front().path())));
  // Well-formed JSON of the wrong shape: a list where a map from path to module name is expected.
  project_.raw("names.json", "[1, 2]");
  Status bad = write_fennick(*run_.transaction, handles,
                             FennickOptions{project_.root() / "facts2", false,
                                            project_.root() / "names.json", std::nullopt});
  ASSERT_FALSE(bad.ok());
  // The names file has to be read before anything is written, so a bad one leaves no output
  // directory behind.
  EXPECT_FALSE(std::filesystem::exists(project_.root() / "facts2"));
  // The JSON reader says what it found.
  EXPECT_NE(bad.error().alternate().find("invalid type: sequence, expected a map"),
            std::string::npos)
      << bad.error().alternate();
  // A names file that cannot be read is named once, before the cause.
  const std::filesystem::path missing = project_.root() / "missing.json";
  Status unread =
      write_fennick(*run_.transaction, handles,
                    FennickOptions{project_.root() / "facts3", false, missing, std::nullopt});
  ASSERT_FALSE(unread.ok());
  const std::string text = unread.error().alternate();
  const std::string prefix = fmt::format("When reading file `{}`: ", missing.string());
  EXPECT_TRUE(text.starts_with(prefix)) << text;
  // The search starts at 1 to skip the prefix already matched at 0; any hit would be a second
  // mention.
  EXPECT_EQ(text.find("When reading file", 1), std::string::npos) << text;
}

} // namespace
} // namespace torvane::fennick
