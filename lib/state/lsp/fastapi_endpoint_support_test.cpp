// The syntactic module summaries of web-endpoint routes, the summary cache, URL segments and
// what route completion offers. Go-to-definition and the completion labels on URLs are covered
// by the corpus (test/ide/endpoints).

#include "lib/state/lsp/fastapi_endpoint_support.h"

#include "lib/state/testing/project.h"
#include "python_model/ast.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace torvane::ide {
namespace {

// Parses the text and summarises it with no transaction or module behind it, so what these tests
// see comes from syntax alone. The expressions in declarations are raw pointers into the parsed
// tree. The summary shares ownership of that tree, so they stay usable while the caller holds the
// returned pointer.
std::shared_ptr<const ModuleSummary> summarise(const std::string &text) {
  return ModuleSummary::from_ast(
      std::make_shared<const py::Parsed>(Ast::parse(text, py::SourceType::Python)));
}

// "GET /a@app" for each route: methods, path and the receiver declaration's text.
std::string routes(const std::string &text) {
  std::shared_ptr<const ModuleSummary> s = summarise(text);
  std::vector<std::string> out;
  for (const RouteSummary &r : s->routes) {
    std::vector<std::string> methods;
    for (EndpointMethod m : r.methods) methods.emplace_back(m.display_name());
    // The part after the @ is cut from the source at the receiver's declaration, not taken from
    // the decorator, so a route on an alias of app still prints @app. A route without methods
    // prints an empty method part and keeps the space, as in " /x@app".
    out.push_back(
        fmt::format("{} {}@{}", fmt::join(methods, "+"), r.path,
                    text.substr(r.receiver_declaration.start, r.receiver_declaration.length())));
  }
  return fmt::format("{}", fmt::join(out, ", "));
}

// An empty want means that no route is recorded, for example because the receiver's name was bound
// again (by an import, a def, a loop, a walrus or a conditional assignment), or because the path
// or methods cannot be read as literals. Leaving methods out of route gives GET, methods=() keeps
// the route with no methods, and a list holding only FETCH drops the route.
TEST(EndpointSummary, Routes) {
  struct Case {
    const char *text;
    const char *want;
  } cases[] = {
      {"app = FastAPI()\n@app.get('/items/{item_id}')\ndef f(): ...\n", "GET /items/{item_id}@app"},
      // An alias shares the declaration of the name it stands for.
      {"app = FastAPI()\napplication = app\n@application.post('/x')\ndef f(): ...\n",
       "POST /x@app"},
      // A later assignment of something else forgets the name.
      {"app = FastAPI()\napp = 1\n@app.get('/x')\ndef f(): ...\n", ""},
      {"app = FastAPI()\ndef g():\n    global app\n    app = 2\n@app.get('/x')\ndef f(): ...\n",
       ""},
      {"app = FastAPI()\nfrom m import *\n@app.get('/x')\ndef f(): ...\n", ""},
      {"app = FastAPI()\n@app.api_route('/x', methods=['GET', 'post'])\ndef f(): ...\n",
       "GET+POST /x@app"},
      {"app = FastAPI()\n@app.api_route('/x', methods=[m])\ndef f(): ...\n", ""},
      {"app = FastAPI()\n@app.route('/x')\ndef f(): ...\n", "GET /x@app"},
      {"app = FastAPI()\n@app.get(path='/x')\ndef f(): ...\n", "GET /x@app"},
      {"app = FastAPI()\n@app.get('/x', path='/y')\ndef f(): ...\n", ""},
      {"app = FastAPI()\n@app.get('x')\ndef f(): ...\n", ""},
      {"app = FastAPI()\nclass C:\n    @app.get('/x')\n    def f(self): ...\n", ""},
      {"app = FastAPI()\nif True:\n    app = FastAPI()\n@app.get('/x')\ndef f(): ...\n", ""},
      {"app: FastAPI = FastAPI()\n@app.websocket('/ws')\nasync def f(): ...\n",
       "WEBSOCKET /ws@app"},
      {"app = FastAPI()\n@app.get('/a' '/b')\ndef f(): ...\n", "GET /a/b@app"},
      {"app = FastAPI()\n@app.route('/x', methods=())\ndef f(): ...\n", " /x@app"},
      {"app = FastAPI()\n@app.route('/x', methods=('Put', 'DELETE'))\ndef f(): ...\n",
       "PUT+DELETE /x@app"},
      {"app = FastAPI()\n@app.route('/x', methods=['FETCH'])\ndef f(): ...\n", ""},
      {"app = FastAPI()\n@app.route('/x', methods='GET')\ndef f(): ...\n", ""},
      {"app = FastAPI()\n@app.mount('/x')\ndef f(): ...\n", ""},
      {"app = FastAPI()\n@app.get('/x', **kw)\ndef f(): ...\n", ""},
      {"app = FastAPI()\n@app.get(f'/x')\ndef f(): ...\n", ""},
      {"app = FastAPI()\n@app.get('')\ndef f(): ...\n", ""},
      {"app = FastAPI()\nimport app\n@app.get('/x')\ndef f(): ...\n", ""},
      {"app = FastAPI()\ntry:\n    pass\nexcept E as app:\n    pass\n@app.get('/x')\ndef "
       "f(): ...\n",
       ""},
      {"app = FastAPI()\nprint(app := 1)\n@app.get('/x')\ndef f(): ...\n", ""},
      {"app = FastAPI()\nfor app in []: pass\n@app.get('/x')\ndef f(): ...\n", ""},
      {"app = FastAPI()\ndef app(): ...\n@app.get('/x')\ndef f(): ...\n", ""},
      // Reads do not rebind; a nested assignment forgets but never binds.
      {"app = FastAPI()\nprint(app)\n@app.get('/x')\ndef f(): ...\n", "GET /x@app"},
      {"if True:\n    app = FastAPI()\n@app.get('/x')\ndef f(): ...\n", ""},
      {"a = b = FastAPI()\n@b.get('/x')\ndef f(): ...\n", "GET /x@a"},
  };
  // The rows carry no names, so the Python source is printed to tell which one failed.
  for (const Case &c : cases) EXPECT_EQ(routes(c.text), c.want) << c.text;
}

TEST(EndpointSummary, DocstringAndNameRanges) {
  // Both functions contain the string 'doc', but g only returns it. Only a string that stands as
  // the first statement of the body may count as a docstring.
  const std::string text = "app = FastAPI()\n@app.get('/x')\ndef f():\n    'doc'\n    return 1\n"
                           "@app.get('/y')\ndef g():\n    return 'doc'\n";
  std::shared_ptr<const ModuleSummary> s = summarise(text);
  // Fatal, because the checks below index both routes.
  ASSERT_EQ(s->routes.size(), 2u);
  auto slice = [&](TextRange r) { return text.substr(r.start, r.length()); };
  EXPECT_EQ(slice(s->routes[0].name_range), "f");
  ASSERT_TRUE(s->routes[0].docstring_range.has_value());
  EXPECT_EQ(slice(*s->routes[0].docstring_range), "'doc'");
  EXPECT_EQ(slice(s->routes[1].name_range), "g");
  EXPECT_FALSE(s->routes[1].docstring_range.has_value());
}

TEST(EndpointSummary, Declarations) {
  const std::string text = "client = TestClient(app, base_url='http://x')\n"
                           "other = TestClient(app=app)\n"
                           "alias = client\n";
  std::shared_ptr<const ModuleSummary> s = summarise(text);
  auto at = [&](std::string_view name) {
    // Takes the first occurrence of the name, so each name must appear as its assignment target
    // before it appears elsewhere. For client this gives the range 0 to 6; TestClient does not
    // match because of its capital C.
    const uint32_t start = static_cast<uint32_t>(text.find(name));
    // A target without a declaration makes at throw, which fails the test instead of returning an
    // empty declaration.
    return s->declarations.at(TextRange{start, start + static_cast<uint32_t>(name.size())});
  };
  EXPECT_NE(at("client").constructor, nullptr);
  // A positional app followed by another argument still records the constructor but leaves the
  // application null; the keyword form on the next line of the sample records it.
  EXPECT_EQ(at("client").application, nullptr);
  ASSERT_NE(at("other").application, nullptr);
  EXPECT_TRUE(at("other").application->is<py::ExprName>());
  EXPECT_EQ(at("alias").constructor, nullptr);
  // Two maps answer different questions here: declarations keeps what alias itself was assigned, a
  // plain name, while name_declarations follows that name to the declaration of client.
  EXPECT_EQ(s->name_declarations.at("alias"), s->name_declarations.at("client"));
}

// Declarations are collected at any depth, from `with` targets too, and only for values that
// are calls of dotted names or dotted names.
TEST(EndpointSummary, DeclarationShapes) {
  const std::string text = "def setup():\n"
                           "    with TestClient(app=m.app) as inner:\n"
                           "        pass\n"
                           "two = TestClient(a, b)\n"
                           "lit = 1\n"
                           "sub = get()[0]\n"
                           "dotted = pkg.mod.app\n";
  std::shared_ptr<const ModuleSummary> s = summarise(text);
  // Returns null for a missing entry, so the test can tell "no declaration" from a declaration
  // whose fields are null. A sample name that also occurred earlier in the text would be looked up
  // at the wrong range, and the checks that expect null would then pass without testing anything.
  auto find = [&](std::string_view name) -> const Declaration * {
    const uint32_t start = static_cast<uint32_t>(text.find(name));
    auto it = s->declarations.find(TextRange{start, start + static_cast<uint32_t>(name.size())});
    return it == s->declarations.end() ? nullptr : &it->second;
  };
  ASSERT_NE(find("inner"), nullptr);
  ASSERT_NE(find("inner")->application, nullptr);
  EXPECT_TRUE(find("inner")->application->is<py::ExprAttribute>());
  ASSERT_NE(find("two"), nullptr);
  // The entry exists, but two positional arguments leave the application unset.
  EXPECT_EQ(find("two")->application, nullptr);
  EXPECT_EQ(find("lit"), nullptr);
  EXPECT_EQ(find("sub"), nullptr);
  ASSERT_NE(find("dotted"), nullptr);
  EXPECT_EQ(find("dotted")->constructor, nullptr);
  // inner is bound inside a function, so it has a declaration by range but no module-level name.
  EXPECT_FALSE(s->name_declarations.contains("inner"));
  // dotted is a module-level target, yet its value is an attribute path and not a name declared in
  // this module, so the name map has no entry for it.
  EXPECT_FALSE(s->name_declarations.contains("dotted"));
}

TEST(EndpointSummary, CacheFollowsTheTextObject) {
  // A cache of its own keeps the test independent of whatever the shared one already holds.
  EndpointModuleCache cache;
  // The cache refers to the text only weakly, so this pointer is kept to the end of the test; the
  // entry cannot expire between the calls.
  auto text = std::make_shared<const std::string>("app = FastAPI()\n");
  const Module m =
      Module::new_(ModuleName::from_str("m"), ModulePath::filesystem("/endpoint_cache/m.py"), text);
  std::shared_ptr<const ModuleSummary> first = cache.get(m);
  // Compares pointers: a rebuilt summary with equal contents would fail.
  EXPECT_EQ(cache.get(m), first);
  // The same text in a new object is a new summary.
  const Module edited =
      Module::new_(ModuleName::from_str("m"), ModulePath::filesystem("/endpoint_cache/m.py"),
                   std::make_shared<const std::string>(*text));
  // The path is unchanged, so only the identity of the text object can cause the miss. Holding
  // first also keeps the old summary allocated, so the new one cannot land at the same address and
  // compare equal by chance.
  EXPECT_NE(cache.get(edited), first);
}

TEST(EndpointSummary, Segments) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(split_segments("/items/"), (V{"", "items"}));
  EXPECT_EQ(split_segments("/items"), (V{"", "items"}));
  EXPECT_EQ(split_segments("/items/42?x=1"), (V{"", "items", "42"}));
  // Dropping the one trailing slash leaves empty text, which splits into a single empty segment
  // and not into none.
  EXPECT_EQ(split_segments("/"), (V{""}));
  EXPECT_EQ(split_segments("/a//b"), (V{"", "a", "", "b"}));
}

TEST(EndpointCompletion, PathsOfTheMethodWithTheirDetail) {
  testing::TestProject project("ide_endpoints");
  project.file("fastapi/__init__.py", "from fastapi.applications import FastAPI as FastAPI\n");
  project.file("fastapi/applications.py", "class FastAPI:\n"
                                          "    def get(self, path: str): ...\n"
                                          "    def post(self, path: str): ...\n");
  project.file("fastapi/testclient.py", "class TestClient:\n"
                                        "    def __init__(self, app: object) -> None: ...\n"
                                        "    def post(self, url: str) -> object: ...\n");
  // The routes are laid out to test each rule: /b comes before /a, /a is registered twice under
  // post, and /c belongs to another method. The client is built inside the call itself, so its
  // application has to be found without a client variable.
  const std::string text = "from fastapi import FastAPI\n"
                           "from fastapi.testclient import TestClient\n"
                           "app = FastAPI()\n"
                           "@app.post('/b')\n"
                           "def b(): ...\n"
                           "@app.post('/a')\n"
                           "def a(): ...\n"
                           "@app.get('/c')\n"
                           "def c(): ...\n"
                           "@app.post('/a')\n"
                           "def again(): ...\n"
                           "TestClient(app).post('/')\n";
  const std::filesystem::path main = project.file("main.py", text);
  std::unique_ptr<State> state = project.state(1);
  std::unique_ptr<CommittingTransaction> t =
      state->new_committable_transaction(Require::OnDemand, nullptr);
  // The query relies on recorded types to recognise the client and the application, so the run has
  // to finish first.
  ASSERT_TRUE(t->run_internal(project.handles(), Require::Everything).finished());
  // The only slash directly before a quote is in the final call. Adding 1 puts the cursor between
  // the slash and the closing quote, so the text typed so far is "/", a prefix of every route
  // here.
  const uint32_t cursor = static_cast<uint32_t>(text.rfind("/'") + 1);
  std::vector<std::string> offered;
  for (const EndpointCompletion &c : endpoint_completions(*t, project.handle(main), cursor)) {
    offered.push_back(c.path + " " + c.detail);
  }
  EXPECT_EQ(offered, (std::vector<std::string>{"/a POST endpoint", "/b POST endpoint"}));
}

} // namespace
} // namespace torvane::ide
