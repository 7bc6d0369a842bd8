// Whole stubs of small modules, analysed by the engine as `stubgen` analyses them.

#include "lib/stubgen/emit.h"
#include "lib/stubgen/extract.h"

#include "lib/state/ad_hoc_queries.h"
#include "lib/state/testing/project.h"

#include <gtest/gtest.h>

namespace torvane::stubgen {
namespace {

// With `ancestors`, the engine tells what base classes declare, as the command has it do.
std::string stub_for(const std::string &source, ExtractionFlags flags = {},
                     bool ancestors = false) {
  // The project is a local, so each call sets up its own project, state and transaction around one
  // module, and a table of cases runs this whole path once per row. The module is always `m.py`,
  // so expected texts never depend on a module name chosen by a case.
  testing::TestProject project(testing::per_test_name("stubgen"));
  const auto path = project.file("m.py", source);
  auto state = project.state(std::nullopt);
  auto transaction = state->new_transaction(Require::Everything, nullptr);
  const Handle handle = project.handle(path);
  const Handle one[] = {handle};
  // The run must finish before the answers and the loaded module are fetched below, since both
  // come out of this same transaction. Only this one handle is asked for; what the module imports
  // is reached through it.
  transaction->run_internal(one, Require::Everything).expect_not_cancelled();
  if (ancestors) {
    // The lambda holds `transaction` and `handle` by reference, so it is valid only while this
    // call runs. That works because `flags` was taken by value: the caller's own flags never
    // receive it, and its one use is the `module_stub_text` call at the end. Anything that kept
    // these flags past the return would call into destroyed locals.
    flags.inherited_fields = [&](const Class &cls, const std::vector<std::string> &names) {
      // When the query has no answer, the fallback holds one default-made chain for each name
      // asked, so the list is `names.size()` long in that case too. Asked about three names, it
      // gives three chains, not an empty list.
      return AdHocQueries(*transaction, handle)
          .inherited_fields("test", cls, names)
          .value_or(std::vector<InheritedChain>(names.size()));
    };
  }
  auto answers = transaction->get_answers(handle);
  auto load = transaction->get_load(handle);
  // `ASSERT_TRUE` can't be used here, as it returns without a value and this function returns a
  // string. The expectation records the failure and lets the code go on, so the explicit return
  // after it is what keeps the last line from dereferencing a null pointer.
  EXPECT_TRUE(answers && load);
  // An empty string matches no expected stub: even a module with nothing to declare gives "\n". A
  // failed load therefore also fails the caller's comparison, which names the case.
  if (!answers || !load) return "";
  return module_stub_text(*answers->answers, load->module, handle.module(), false, flags);
}

// The comparison is of whole texts, so spacing counts as much as content. Functions and classes
// stand two blank lines apart at module level and one apart inside a class, while neighbouring
// variables may follow each other directly. A module that leaves nothing to write still gives a
// single newline.
TEST(Stubgen, WholeStubs) {
  struct Case {
    // Streamed into the failure message, where it is the only thing that tells which row of the
    // table failed.
    const char *what;
    // The source is parsed as Python, so the indentation inside these literals matters. Adjacent
    // literals are joined without a separator, so a missing `\n` at the end of one glues two
    // Python lines together.
    const char *source;
    // Names the stub itself needs come first, in a header block: `typing`, then `_typeshed`, then
    // other modules. One blank line follows, and then the module's own imports and declarations. A
    // function right after the header has that one blank line before it, as `agen` has, while one
    // after the source's imports has two. `from __future__` imports stay above the header, because
    // Python accepts them nowhere else.
    const char *stub;
  };
  // In `def f(x: int, y=1)`, `y` takes `int` from its default and the return takes `int` from `x`;
  // in `g`, nothing types `*args` and `**kw`, so they are `Incomplete`, which adds the `_typeshed`
  // import. In the dataclass with `field` calls, `b` has a factory, so both the field and its
  // parameter end in `= ...`. `c` has `default=0` but `init=False`: it is missing from `__init__`
  // and keeps just `field(init=False)`. A module-level `h = 1` becomes `h: Literal[1] = 1`, but a
  // class-level `x = 1` stays as written.
  const Case cases[] = {
      {"docstring only", "\"\"\"Doc.\"\"\"\n", "\n"},
      {"a dataclass keeps its private fields, another class does not",
       "from dataclasses import dataclass\n@dataclass\nclass D:\n    a: int\n    _b: str = "
       "\"x\"\n\n"
       "class E:\n    _c: int = 1\n",
       "from dataclasses import dataclass\n\n\n@dataclass\nclass D:\n    a: int\n    _b: str = "
       "\"x\"\n\n"
       "    def __init__(self, a: int, _b: str = ...) -> None: ...\n\n\nclass E:\n    ...\n"},
      {"a dataclass field left out of __init__ says so, a factory default is a default",
       "import dataclasses\nfrom dataclasses import dataclass, field\n@dataclass\nclass D:\n"
       "    a: int\n    b: list[int] = field(default_factory=list)\n"
       "    c: int = field(default=0, init=False, repr=False)\n"
       "    d: int = dataclasses.field(init=False)\n",
       "import dataclasses\nfrom dataclasses import dataclass, field\n\n\n@dataclass\nclass D:\n"
       "    a: int\n    b: list[int] = ...\n    c: int = field(init=False)\n"
       "    d: int = dataclasses.field(init=False)\n\n"
       "    def __init__(self, a: int, b: list[int] = ...) -> None: ...\n"},
      {"a try keeps every block: body, handlers, else and finally",
       "try:\n    x: int = 1\nexcept ImportError:\n    def f() -> int: ...\n"
       "else:\n    def g() -> int: ...\nfinally:\n    h = 1\n",
       "from typing import Literal\n\n"
       "x: int = 1\n\n\ndef f() -> int: ...\n\n\ndef g() -> int: ...\n\n\nh: Literal[1] = 1\n"},
      {"functions, solved parameter and return types",
       "import os\n"
       "def f(x: int, y=1):\n    return x\n"
       "def g(*args, key: str = 'a', **kw) -> None: ...\n",
       "from _typeshed import Incomplete\n\n"
       "import os\n\n\n"
       "def f(x: int, y: int = 1) -> int: ...\n\n\n"
       "def g(*args: Incomplete, key: str = 'a', **kw: Incomplete) -> None: ...\n"},
      {"a list of names changed after its assignment is written whole",
       "__all__ = ['f']\n__all__ += ['g']\n__all__.append('h')\n"
       "def f() -> None: ...\ndef g() -> None: ...\ndef h() -> None: ...\n",
       "__all__ = ['f']\n\n__all__ += ['g']\n\n__all__.append('h')\n\n\n"
       "def f() -> None: ...\n\n\ndef g() -> None: ...\n\n\ndef h() -> None: ...\n"},
      {"all filters module names",
       "__all__ = ['f']\n"
       "def f() -> None: ...\ndef g() -> None: ...\ndef _h() -> None: ...\n",
       "__all__ = ['f']\n\n\ndef f() -> None: ...\n"},
      {"overloads keep their signatures, not the implementation",
       "from typing import overload\n"
       "@overload\ndef f(x: int) -> int: ...\n"
       "@overload\ndef f(x: str) -> str: ...\n"
       "def f(x):\n    return x\n",
       "from typing import overload\n\n\n"
       "@overload\ndef f(x: int) -> int: ...\n\n\n"
       "@overload\ndef f(x: str) -> str: ...\n"},
      {"class body: methods, class variables, instance attributes (not the slots)",
       "class C:\n"
       "    __slots__ = ('a',)\n"
       "    x = 1\n"
       "    def __init__(self, a: int) -> None:\n        self.a = a\n"
       "    def m(self) -> str:\n        return ''\n",
       "class C:\n"
       "    x = 1\n"
       "    a: int\n\n"
       "    def __init__(self, a: int) -> None: ...\n\n"
       "    def m(self) -> str: ...\n"},
      {"dataclass gains its synthesized __init__",
       "from dataclasses import dataclass\n"
       "@dataclass\nclass D:\n    x: int\n    y: str = ''\n",
       "from dataclasses import dataclass\n\n\n"
       "@dataclass\nclass D:\n    x: int\n    y: str = ''\n\n"
       "    def __init__(self, x: int, y: str = ...) -> None: ...\n"},
      {"enum members keep their values",
       "import enum\nclass Color(enum.Enum):\n    RED = 1\n    GREEN = enum.auto()\n",
       "import enum\n\n\nclass Color(enum.Enum):\n    RED = 1\n    GREEN = ...\n"},
      {"type-checking blocks are flattened, their else dropped; declarations verbatim",
       "from typing import TYPE_CHECKING, TypeVar\n"
       "if TYPE_CHECKING:\n    import json\nelse:\n    json = None\n"
       "T = TypeVar('T')\nAlias = int | str\n",
       "from typing import TYPE_CHECKING, TypeVar\nimport json\n\n"
       "T = TypeVar('T')\n\nAlias = int | str\n"},
      {"declarations through their module are verbatim too",
       "import typing\nT = typing.TypeVar('T')\nUserId = typing.NewType('UserId', int)\n"
       "def f(x: T) -> T:\n    return x\n",
       "import typing\n\nT = typing.TypeVar('T')\n\nUserId = typing.NewType('UserId', int)\n\n\n"
       "def f(x: T) -> T: ...\n"},
      {"future imports and the header",
       "from __future__ import annotations\nfrom typing import Any\n"
       "def f(x: Any):\n    return x\n",
       "from __future__ import annotations\n\n"
       "from _typeshed import Incomplete\n\n"
       "from typing import Any\n\n\n"
       "def f(x: Any) -> Incomplete: ...\n"},
      {"empty class and private names", "class _P: ...\nclass E:\n    pass\n__x = 1\n_y = 2\n",
       "class E:\n    ...\n"},
      {"async generator is a plain def",
       "async def agen():\n    yield 1\nasync def co() -> int:\n    return 1\n",
       "from _typeshed import Incomplete\n\n"
       "def agen() -> Incomplete: ...\n\n\n"
       "async def co() -> int: ...\n"},
  };
  // `EXPECT_EQ` doesn't stop the loop, so one run reports every row that differs. These rows use
  // default flags and no ancestor lookup: private names and docstrings are left out and imports
  // are not implicitly re-exported.
  for (const Case &c : cases) EXPECT_EQ(stub_for(c.source), c.stub) << c.what;
}

// A stub must resolve every name it writes: the checker's own check of the stubs of real
// packages depends on it.
TEST(Stubgen, StubsNameOnlyWhatTheyBind) {
  // Two sources of names meet in these rows. Annotations the source wrote keep its spelling and
  // rely on its imports, while solved types are spelled by the emitter, which must then import or
  // avoid each name itself.
  struct Case {
    const char *what;
    const char *source;
    const char *stub;
  };
  // `re.compile('x')` solves to `Pattern[str]`, a name the source never imports, so the header
  // gains `from re import Pattern` beside the kept `import re`. `_Alias` and `_Base` survive
  // because the public `f` and `C` mention them; `_unused` has no such user and goes. In the last
  // row the field keeps the source's `List[int]`, while the synthesized `__init__` prints the
  // solved `list[int]`. `CODES: Final` can't stay bare once its value shrinks to `...`, as a
  // checker would have nothing to infer from, so the type is filled in.
  const Case cases[] = {
      {"classes of solved annotations are imported, special forms from typing",
       "import re\nfrom typing import LiteralString\n"
       "pattern = re.compile('x')\n"
       "def upper(s: LiteralString):\n    return s.upper()\n",
       "from typing import LiteralString\n"
       "from re import Pattern\n\n"
       "import re\nfrom typing import LiteralString\n\n"
       "pattern: Pattern[str]\n\n\n"
       "def upper(s: LiteralString) -> LiteralString: ...\n"},
      {"private names that public text uses are kept",
       "from typing import Union\n_Alias = Union[int, str]\nclass _Base: ...\n"
       "def f(x: _Alias) -> None: ...\nclass C(_Base): ...\n_unused = 1\n",
       "from typing import Union\n\n_Alias = Union[int, str]\n\n\n"
       "class _Base:\n    ...\n\n\n"
       "def f(x: _Alias) -> None: ...\n\n\n"
       "class C(_Base):\n    ...\n"},
      {"branches on the target are kept; other tests are not",
       "import sys\nif sys.version_info >= (3, 8):\n    from typing import Literal\n"
       "else:\n    from typing_extensions import Literal\n"
       "if sys.platform == 'win32' and __name__ == '__main__':\n    x = 1\n"
       "def f(m: Literal['a']) -> None: ...\n",
       "import sys\n\n"
       "if sys.version_info >= (3, 8):\n    from typing import Literal\n"
       "else:\n    from typing_extensions import Literal\n\n\n"
       "def f(m: Literal['a']) -> None: ...\n"},
      {"imports of private names or under an ImportError guard only when used",
       "try:\n    import json as _json\nexcept ImportError:\n    _json = None\n"
       "from os.path import join, _joinrealpath\nfrom os import _exit\n",
       "from os.path import join\n"},
      {"values not written out stay values (a bare Final takes the solved type); an alias of a "
       "class stays an alias",
       "from dataclasses import dataclass, field\nfrom typing import Final, List\n"
       "CODES: Final = [1, 2]\nOrderedDict = dict\n"
       "@dataclass\nclass D:\n    a: int = 0\n    b: List[int] = field(default_factory=list)\n",
       "from dataclasses import dataclass, field\nfrom typing import Final, List\n\n"
       "CODES: Final[list[int]] = ...\n\nOrderedDict = dict\n\n\n"
       "@dataclass\nclass D:\n    a: int = 0\n    b: List[int] = ...\n\n"
       "    def __init__(self, a: int = ..., b: list[int] = ...) -> None: ...\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(stub_for(c.source), c.stub) << c.what;
}

// Checkers reject a stub that declares a name twice, and a name the source binds under a
// condition or in a fallback is still the module's.
TEST(Stubgen, OneDeclarationPerName) {
  // Merging has to choose one form for a name bound several times. The rows fix that choice: an
  // import wins over its fallback, a class or function wins over a later assignment, and variables
  // from different branches are joined into a union.
  struct Case {
    const char *what;
    const char *source;
    const char *stub;
  };
  // `SEP` is `'\\'` in one branch and `'/'` in the other, so it becomes `Literal['\\'] |
  // Literal['/']` with no value, as neither value holds for both. The two `join` definitions give
  // a single one. The `os.name` row expects the `'posix'` branch, with `PATH = 1` and `windll`
  // gone, so it holds only when the checker's target is a posix platform. Within a class, `x = 1`
  // followed by `x = 'a'` takes the later type, `str`, whereas a property and its setter must both
  // stay, since together they define one member.
  const Case cases[] = {
      {"an import's fallback is the import",
       "try:\n    from json import dumps\nexcept ImportError:\n"
       "    def dumps(obj): return ''\n"
       "try:\n    from functools import cache\nexcept ImportError:\n    cache = None\n"
       "def f(x: int) -> int: return x\nf2 = cache(f)\n",
       "from _typeshed import Incomplete\n\n"
       "from json import dumps\nfrom functools import cache\n\n\n"
       "def f(x: int) -> int: ...\n\n\nf2: Incomplete\n"},
      {"every branch of an undecided test, names merged; a script's main block is not read",
       "import os\nfrom typing import Literal\n"
       "if os.environ.get('WIN'):\n    SEP = '\\\\'\n    MODE: Literal['win'] = 'win'\n"
       "    def join(a: str) -> str: return a\n"
       "else:\n    SEP = '/'\n    MODE: Literal['posix'] = 'posix'\n"
       "    def join(a: str) -> str: return a\n"
       "if __name__ == '__main__':\n    main = 1\n",
       "from typing import Literal\n\nimport os\nfrom typing import Literal\n\n"
       "SEP: Literal['\\\\'] | Literal['/']\n"
       "MODE: Literal['win'] | Literal['posix']\n\n\n"
       "def join(a: str) -> str: ...\n"},
      {"a test the environment decides keeps the branch the checker takes",
       "import os\nif os.name == 'nt':\n    from ctypes import windll\nelif os.name == 'posix':\n"
       "    PATH = '/'\nelse:\n    PATH = 1\n",
       "from typing import Literal\n\nimport os\n\nPATH: Literal['/'] = '/'\n"},
      {"a class or function bound again keeps its definition",
       "class Token:\n    lbp = 0\nToken = Token()\n"
       "def notify(m: str) -> None: ...\nnotify = staticmethod(notify)\n",
       "class Token:\n    lbp = 0\n\n\ndef notify(m: str) -> None: ...\n"},
      {"overloads and property accessors repeat their name",
       "from typing import overload\nclass C:\n    @property\n    def size(self) -> int: return 1\n"
       "    @size.setter\n    def size(self, v: int) -> None: ...\n"
       "    x = 1\n    x = 'a'\n",
       "from typing import overload\n\n\nclass C:\n    @property\n"
       "    def size(self) -> int: ...\n\n    @size.setter\n"
       "    def size(self, v: int) -> None: ...\n\n    x: str\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(stub_for(c.source), c.stub) << c.what;
}

// What the module exports, the stub re-exports: checkers take an import in a stub for private
// unless written `import x as x`.
TEST(Stubgen, ReexportsWhatTheModuleExports) {
  // The same source is run under both settings, so the two expected texts differ only through the
  // flag. It mixes a plain import, a submodule import, renamed imports and the private `_exit`,
  // which is dropped in both results. `import os` and `import os.path` bind the same name and come
  // out as one import.
  const char *source = "import os\nimport os.path\nimport json as js\n"
                       "from typing import Any, List as L\nfrom os import _exit, sep\n"
                       "def f(x: Any) -> None: ...\n";
  // Outside a py.typed package every public imported name is the module's; one imported under
  // another name is bound by an assignment, as `import json as js` does not re-export `js`.
  ExtractionFlags implicit;
  // Off by default, which is what the last two checks of this test use by passing no flags.
  implicit.implicit_reexport = true;
  // Under the flag `os` becomes `os as os`, the form that re-exports. For `json as js` the stub
  // imports `json` and adds `js = json`, since an assignment makes a public name where a renaming
  // import does not; `List as L` goes the same way. The next check shows the limit: with `json =
  // 1` in the module, `js = json` would point at the integer and not the module, so the renaming
  // import is left alone.
  EXPECT_EQ(stub_for(source, implicit),
            "import os as os\nimport json\nfrom typing import Any as Any, List\n"
            "from os import sep as sep\n\njs = json\nL = List\n\n\ndef f(x: Any) -> None: ...\n");
  // Unless the original name is bound otherwise: then it stays as written.
  EXPECT_EQ(stub_for("import json as js\njson = 1\n", implicit),
            "from typing import Literal\n\nimport json as js\n\njson: Literal[1] = 1\n");
  // Inside one, only the forms the source writes (and `__all__`) re-export.
  EXPECT_EQ(stub_for(source), "import os\nimport json as js\nfrom typing import Any, List as L\n"
                              "from os import sep\n\n\ndef f(x: Any) -> None: ...\n");
  // `__all__` lists `sep`, so it alone gets the `sep as sep` form. `getcwd` is kept as a plain
  // import, which the stub's own text could still use but which checkers treat as private.
  EXPECT_EQ(stub_for("from os import sep, getcwd\n__all__ = ['sep']\n"),
            "from os import sep as sep, getcwd\n\n__all__ = ['sep']\n");
}

// The fields `['x', 'y']` can be read straight from the call, so `P` is copied as written; the
// computed field list in the next test can't be, and becomes a class. `lib` remains declared as
// `Incomplete` so that uses of `C.lib` still resolve.
TEST(Stubgen, DeclarationsCheckersRead) {
  // A namedtuple with its fields written out is a class declaration a stub may hold; a module
  // object has no annotation that names its module.
  EXPECT_EQ(stub_for("from collections import namedtuple\nimport json\n"
                     "P = namedtuple('P', ['x', 'y'])\n"
                     "class C:\n    lib = json\n"),
            "from _typeshed import Incomplete\n\nfrom collections import namedtuple\n"
            "import json\n\nP = namedtuple('P', ['x', 'y'])\n\n\n"
            "class C:\n    lib: Incomplete = ...\n");
}

// Text checkers reject in a stub is not written: a name the stub cannot resolve (a class
// local to a function, a `typing` name or a class name the module binds to something else),
// `super[...]`, `Self` where it means nothing, a `Never` that every override would contradict.
TEST(Stubgen, WritesNothingCheckersReject) {
  // When a solved type can't be written, the usual way out is `Incomplete`, which accepts any use.
  // The declaration itself is kept, so that importing the name still works, and just the type is
  // given up.
  struct Case {
    const char *what;
    const char *source;
    // `Incomplete` replaces as little as it can. In the generic function row, `ident` returns its
    // own `T`, which means nothing outside the function, so `same` is `Callable[..., Incomplete]`;
    // `count` returns `int`, so `size` keeps `Callable[..., int]`.
    const char *stub;
  };
  // In the `datetime` row the module name already holds `datetime`, so importing the class of that
  // name would rebind it and `now` is left open; `date` is free, so `today` gets its real type and
  // a header import. In the row with its own `Literal` class, the type of `''` would need
  // `typing.Literal`, which the module's class hides. The computed `__all__` is not written but is
  // still obeyed: `sep` and `join` come out as `sep as sep` and `join as join`. `list_display`
  // stays undeclared because a one-element tuple type would refuse the two-element override in
  // `UserAdmin`.
  const Case cases[] = {
      {"a class local to a function", "def make():\n    class Local: ...\n    return Local()\n",
       "from _typeshed import Incomplete\n\ndef make() -> Incomplete: ...\n"},
      {"a method that only raises is there to be overridden; a function keeps its Never",
       "class B:\n    def m(self):\n        raise NotImplementedError\n"
       "def fail():\n    raise ValueError\n",
       "from typing import Never\nfrom _typeshed import Incomplete\n\n"
       "class B:\n    def m(self) -> Incomplete: ...\n\n\ndef fail() -> Never: ...\n"},
      {"super() as a value", "class A:\n    def up(self):\n        return super()\n",
       "from _typeshed import Incomplete\n\nclass A:\n    def up(self) -> Incomplete: ...\n"},
      {"Self outside a class, and in a metaclass",
       "import weakref\nclass Site:\n    def __init__(self):\n        sites.add(self)\n"
       "sites = weakref.WeakSet()\n"
       "class Meta(type):\n    def make(cls):\n        return cls\n",
       "from _typeshed import Incomplete\n\nimport weakref\n\n\n"
       "class Site:\n    def __init__(self) -> None: ...\n\n\nsites: Incomplete\n\n\n"
       "class Meta(type):\n    def make(cls) -> Incomplete: ...\n"},
      {"a typing name the module defines itself",
       "class Literal: ...\nclass Node(Literal):\n    def render(self):\n        return ''\n",
       "from _typeshed import Incomplete\n\nclass Literal:\n    ...\n\n\n"
       "class Node(Literal):\n    def render(self) -> Incomplete: ...\n"},
      {"a class name the module binds to its module",
       "import datetime\ndef now():\n    return datetime.datetime.now()\n"
       "def today():\n    return datetime.date.today()\n",
       "from _typeshed import Incomplete\nfrom datetime import date\n\nimport datetime\n\n\n"
       "def now() -> Incomplete: ...\n\n\ndef today() -> date: ...\n"},
      {"a list of names built from other modules' lists is not written, nor its extensions",
       "from os import sep\nfrom os.path import join\n__all__ = ['sep'] + ['join']\n"
       "__all__ += ['f']\ndef f() -> None: ...\n",
       "from os import sep as sep\nfrom os.path import join as join\n\n\ndef f() -> None: ...\n"},
      {"flags or'ed together are a variable, a union of classes an alias",
       "import os\nFLAGS = os.O_WRONLY | os.O_CREAT\nNumber = int | float\n"
       "class Storage:\n    FLAGS = os.O_WRONLY | os.O_CREAT | getattr(os, 'O_BINARY', 0)\n",
       "from typing import Any\n\nimport os\n\nFLAGS: int\n\nNumber = int | float\n\n\n"
       "class Storage:\n    FLAGS: int | Any = ...\n"},
      {"a class attribute with a literal value stays undeclared, as subclasses override it",
       "class Admin:\n    list_display = ('__str__',)\n    name = 'a'\n    size = 1\n"
       "    actions = []\n"
       "class UserAdmin(Admin):\n    list_display = ('username', 'email')\n",
       "from _typeshed import Incomplete\n\n"
       "class Admin:\n    list_display = ('__str__',)\n    name = 'a'\n    size = 1\n"
       "    actions: Incomplete = ...\n\n\n"
       "class UserAdmin(Admin):\n    list_display = ('username', 'email')\n"},
      {"another module's list of names is not imported",
       "from os import __all__ as os_all, sep\nfrom os.path import __all__ as path_all\n",
       "from os import sep\n"},
      {"a namedtuple with computed fields is a tuple class that takes and gives anything",
       "from collections import namedtuple\nBase = namedtuple('Base', 'a b')\n"
       "Info = namedtuple('Info', Base._fields + ('c',))\n"
       "def first(rows) -> list[Info]:\n    return [Info(*r) for r in rows]\n",
       "from typing import ClassVar, Self\nfrom _typeshed import Incomplete\n\n"
       "from collections import namedtuple\n\nBase = namedtuple('Base', 'a b')\n\n\n"
       "class Info(tuple[Incomplete, ...]):\n    _fields: ClassVar[tuple[str, ...]]\n\n"
       "    def __new__(cls, *args: Incomplete, **kwargs: Incomplete) -> Self: ...\n\n"
       "    @classmethod\n    def _make(cls, iterable: Incomplete) -> Self: ...\n\n"
       "    def _replace(self, **kwargs: Incomplete) -> Self: ...\n\n"
       "    def _asdict(self) -> dict[str, Incomplete]: ...\n\n"
       "    def __getattr__(self, name: str) -> Incomplete: ...\n\n\n"
       "def first(rows: Incomplete) -> list[Info]: ...\n"},
      {"a generic function named by a variable: its type parameters are not in scope there",
       "def ident[T](x: T) -> T:\n    return x\ndef count[T](x: T) -> int:\n    return 1\n"
       "same = ident\nsize = count\n",
       "from typing import Callable\nfrom _typeshed import Incomplete\n\n"
       "def ident[T](x: T) -> T: ...\n\n\ndef count[T](x: T) -> int: ...\n\n\n"
       "same: Callable[..., Incomplete]\nsize: Callable[..., int]\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(stub_for(c.source), c.stub) << c.what;
}

// Names other modules of the run import from this one are its interface, whatever its
// `__all__` lists: kept, and re-exported when imported.
TEST(Stubgen, KeepsWhatOtherModulesImport) {
  // The flags hold just a pointer to this set, so it must outlive the `stub_for` call that reads
  // it.
  const std::set<std::string, std::less<>> asked{"helper", "sep", "_private"};
  ExtractionFlags flags;
  flags.imported_by_others = &asked;
  // `helper` is kept though `__all__` names just `f`, while `other`, which nobody asked for, is
  // dropped. `sep` is re-exported without the implicit flag, and `getcwd` is not. `_private` is
  // both private and a renamed import: being asked for keeps it, and since `_joinrealpath as
  // _private` would not re-export it, the stub imports the original name and assigns `_private =
  // _joinrealpath`.
  EXPECT_EQ(stub_for("from os import sep, getcwd\nfrom os.path import _joinrealpath as _private\n"
                     "__all__ = ['f']\n"
                     "def f() -> None: ...\ndef helper() -> None: ...\ndef other() -> None: ...\n",
                     flags),
            "from os import sep as sep, getcwd\nfrom os.path import _joinrealpath\n\n"
            "_private = _joinrealpath\n__all__ = ['f']\n\n\n"
            "def f() -> None: ...\n\n\ndef helper() -> None: ...\n");
}

// A member the source leaves unannotated over what a base class declares is written in a form
// that declaration accepts: checkers reject a declared variable over a property, a class
// variable over an instance variable, an accessor over a variable, and a mutable variable of
// another type.
TEST(Stubgen, OverridesTakeTheFormTheBaseDeclares) {
  // An override must be read together with what the stub writes for its base, not just with the
  // base's source. If the form of a base member changes, the expected text of the derived class
  // usually has to change with it.
  struct Case {
    const char *what;
    // Base and derived class sit in the same module, so one row shows both halves of the
    // agreement. In the `__class__` row the base is the implicit `object`.
    const char *source;
    // `ClassVar` is carried down from the base even when the type is given up, as in
    // `ClassVar[Incomplete]`, since a class variable can't be overridden by an instance variable.
    // Where the base has an instance variable the opposite holds: `errcheck` drops the `ClassVar`
    // that a callable in a class body would otherwise get.
    const char *stub;
  };
  // `size = 3` over `size: int | None` becomes `size: int | None = 3`: the value is the subclass's
  // and the type the base's, because a mutable variable must keep the same type. `sql = 'a'` is
  // undeclared in the base's stub, so `None` over it has no type to copy and is left open. For
  // three classes, `A.name` is `ClassVar[Callable[..., str]]`, so `B.name` opens to
  // `ClassVar[Incomplete]`; `C.name = str(3)` can then say `ClassVar[str]`, as the nearest
  // declaration accepts anything. A getter and setter over the variable `get` collapse into one
  // `get: list[int]`.
  const Case cases[] = {
      {"a value over a cached property or a property is left open",
       "from functools import cached_property\n"
       "class B:\n    @cached_property\n    def f(self) -> str:\n        return ''\n"
       "    @property\n    def p(self) -> str:\n        return ''\n"
       "class C(B):\n    f = 'x'\n    p = 'y'\n",
       "from _typeshed import Incomplete\n\nfrom functools import cached_property\n\n\n"
       "class B:\n    @cached_property\n    def f(self) -> str: ...\n\n"
       "    @property\n    def p(self) -> str: ...\n\n\n"
       "class C(B):\n    f: Incomplete = 'x'\n    p: Incomplete = 'y'\n"},
      {"a callable over an instance variable takes the variable's type, not ClassVar",
       "def check(a): return a\n"
       "class B:\n    def __init__(self) -> None:\n        self.errcheck = check\n"
       "class C(B):\n    errcheck = staticmethod(check)\n",
       "from typing import Callable\nfrom _typeshed import Incomplete\n\n"
       "def check(a: Incomplete) -> Incomplete: ...\n\n\n"
       "class B:\n    errcheck: Callable[[Incomplete], Incomplete]\n\n"
       "    def __init__(self) -> None: ...\n\n\n"
       "class C(B):\n    errcheck: Callable[[Incomplete], Incomplete] = ...\n"},
      {"a cached property or a property object over a variable is that variable",
       "from functools import cached_property\n"
       "class B:\n    fields: dict[str, str] = {}\n    def __init__(self) -> None:\n"
       "        self.get: list[int] = []\n"
       "class C(B):\n    @cached_property\n    def fields(self):\n        return {'a': 'b'}\n"
       "    @property\n    def get(self):\n        return [1]\n"
       "    @get.setter\n    def get(self, v):\n        pass\n",
       "from functools import cached_property\n\n\n"
       "class B:\n    fields: dict[str, str] = ...\n    get: list[int]\n\n"
       "    def __init__(self) -> None: ...\n\n\n"
       "class C(B):\n    fields: dict[str, str]\n    get: list[int]\n"},
      {"a property over a descriptor, and the reverse, is a variable left open",
       "class cached:\n    def __init__(self, f) -> None:\n        self.f = f\n"
       "    def __get__(self, obj, cls=None) -> int:\n        return 1\n"
       "class B:\n    @cached\n    def size(self) -> int:\n        return 1\n"
       "    @property\n    def name(self) -> int:\n        return 1\n"
       "class C(B):\n    @property\n    def size(self) -> int:\n        return 2\n"
       "    @cached\n    def name(self) -> int:\n        return 2\n",
       "from _typeshed import Incomplete\n\nclass cached:\n    f: Incomplete\n\n"
       "    def __init__(self, f: Incomplete) -> None: ...\n\n"
       "    def __get__(self, obj: Incomplete, cls=None) -> int: ...\n\n\n"
       "class B:\n    @cached\n    def size(self) -> int: ...\n\n"
       "    @property\n    def name(self) -> int: ...\n\n\n"
       "class C(B):\n    size: Incomplete\n    name: Incomplete\n"},
      {"a literal over a variable stays undeclared, a value of another type takes the base's",
       "class B:\n    label = 'base'\n    size: int | None = None\n"
       "class C(B):\n    label = 'mine'\n    size = 3\n",
       "class B:\n    label = 'base'\n    size: int | None = None\n\n\n"
       "class C(B):\n    label = 'mine'\n    size: int | None = 3\n"},
      {"an instance over a base's instance of another class takes the base's type",
       "class M: ...\nclass S(M): ...\n"
       "class B:\n    objects = M()\nclass C(B):\n    objects = S()\n",
       "class M:\n    ...\n\n\nclass S(M):\n    ...\n\n\n"
       "class B:\n    objects: M = ...\n\n\nclass C(B):\n    objects: M = ...\n"},
      {"a value over a property object a base assigns is a class variable left open",
       "class B:\n    def _get(self) -> str:\n        return ''\n    name = property(_get)\n"
       "class C(B):\n    name = 'c'\n",
       "from typing import Callable, ClassVar\nfrom _typeshed import Incomplete\n\n"
       "class B:\n    name: ClassVar[Callable[..., str]]\n\n\n"
       "class C(B):\n    name: ClassVar[Incomplete] = 'c'\n"},
      {"so does a value two classes down, over the value in between",
       "class A:\n    def _get(self) -> str:\n        return ''\n    name = property(_get)\n"
       "class B(A):\n    name = 'b'\nclass C(B):\n    name = str(3)\n",
       "from typing import Callable, ClassVar\nfrom _typeshed import Incomplete\n\n"
       "class A:\n    name: ClassVar[Callable[..., str]]\n\n\n"
       "class B(A):\n    name: ClassVar[Incomplete] = 'b'\n\n\n"
       "class C(B):\n    name: ClassVar[str] = ...\n"},
      {"a value over a function a base assigns stays a class variable",
       "import hashlib\nclass B:\n    digest = hashlib.sha256\n"
       "class C(B):\n    digest = None\n",
       "from typing import Callable, ClassVar\nfrom _typeshed import Incomplete\n"
       "from _hashlib import HASH\n\nimport hashlib\n\n\n"
       "class B:\n    digest: ClassVar[Callable[..., HASH]]\n\n\n"
       "class C(B):\n    digest: ClassVar[Incomplete] = None\n"},
      {"a variable the base's stub leaves undeclared holds its overrides to nothing",
       "class B:\n    sql = 'a'\nclass C(B):\n    sql = None\n",
       "from _typeshed import Incomplete\n\nclass B:\n    sql = 'a'\n\n\n"
       "class C(B):\n    sql: Incomplete = None\n"},
      {"the type of a generic base's parameter is left open",
       "from typing import Generic, TypeVar\nT = TypeVar('T')\n"
       "class B(Generic[T]):\n    item: T\n"
       "class C(B[int]):\n    item = int('1')\n",
       "from _typeshed import Incomplete\n\nfrom typing import Generic, TypeVar\n\n"
       "T = TypeVar('T')\n\n\nclass B(Generic[T]):\n    item: T\n\n\n"
       "class C(B[int]):\n    item: Incomplete = ...\n"},
      {"a method over a staticmethod object a base assigns is a class variable left open",
       "class Distance:\n    def __init__(self, a, b) -> None: ...\n"
       "class B:\n    expr = staticmethod(Distance)\n"
       "class C(B):\n    def expr(self, a, b):\n        return Distance(a, b)\n",
       "from typing import ClassVar\nfrom _typeshed import Incomplete\n\n"
       "class Distance:\n    def __init__(self, a: Incomplete, b: Incomplete) -> None: ...\n\n\n"
       "class B:\n    expr: ClassVar[Incomplete]\n\n\n"
       "class C(B):\n    expr: ClassVar[Incomplete]\n"},
      {"a method or a property over a property object a base assigns is a class variable left "
       "open, and a value over the lambda's property stays a class variable",
       "class B:\n    def _d(self):\n        return 'x'\n    description = property(_d)\n"
       "    write = property(lambda self: print)\n"
       "class C(B):\n    @property\n    def description(self):\n        return 'y'\n"
       "    def write(self, data):\n        return 1\n"
       "class D(B):\n    write = None\n",
       "from typing import Callable, ClassVar, Literal\nfrom _typeshed import Incomplete\n\n"
       "class B:\n    description: ClassVar[Callable[..., Literal['x']]]\n"
       "    write: ClassVar[property]\n\n\n"
       "class C(B):\n    description: ClassVar[Incomplete]\n    write: ClassVar[Incomplete]\n\n\n"
       "class D(B):\n    write: ClassVar[Incomplete] = None\n"},
      {"a module function assigned over a base's method stays the alias it is",
       "import functools\n"
       "def deco(message):\n    def decorator(func):\n        @functools.wraps(func)\n"
       "        def inner(*args, **kwargs):\n            return func(*args, **kwargs)\n"
       "        return inner\n    if callable(message):\n        return decorator(message)\n"
       "    return decorator\n"
       "def _complain(*args, **kwargs):\n    raise NotImplementedError\n"
       "class B:\n    @deco\n    def e(self) -> None: ...\n    def g(self) -> None: ...\n"
       "class C(B):\n    e = _complain\n    g = _complain\n    h = _complain\n",
       "from typing import Callable, ClassVar, Never\nfrom _typeshed import Incomplete\n\n"
       "import functools\n\n\ndef deco(message: Incomplete) -> Incomplete: ...\n\n\n"
       "def _complain(*args: Incomplete, **kwargs: Incomplete) -> Never: ...\n\n\n"
       "class B:\n    @deco\n    def e(self) -> None: ...\n\n    def g(self) -> None: ...\n\n\n"
       "class C(B):\n    e = _complain\n\n    g = _complain\n\n"
       "    h: ClassVar[Callable[..., Never]]\n"},
      {"a class's own `__class__` is a variable left open, over object's property",
       "import operator\n"
       "def proxy(f):\n    def inner(self, *args):\n        return f(self, *args)\n    return "
       "inner\n"
       "class L:\n    __class__ = property(proxy(operator.attrgetter('__class__')))\n",
       "from typing import Callable\nfrom _typeshed import Incomplete\n\nimport operator\n\n\n"
       "def proxy(f: Incomplete) -> Callable[..., Incomplete]: ...\n\n\n"
       "class L:\n    __class__: Incomplete\n"},
      {"without a base that declares the name nothing changes",
       "def check(a): return a\n"
       "class B:\n    other = 1\n"
       "class C(B):\n    errcheck = staticmethod(check)\n    n = int('1')\n",
       "from typing import Callable, ClassVar\nfrom _typeshed import Incomplete\n\n"
       "def check(a: Incomplete) -> Incomplete: ...\n\n\nclass B:\n    other = 1\n\n\n"
       "class C(B):\n    errcheck: ClassVar[Callable[[Incomplete], Incomplete]]\n"
       "    n: int = ...\n"},
  };
  // The last row is the control. It assigns the same `staticmethod(check)` as the instance
  // variable row, but its `B` doesn't declare `errcheck`, so the usual
  // `ClassVar[Callable[[Incomplete], Incomplete]]` appears.
  for (const Case &c : cases) {
    // The `true` installs the ancestor lookup. Without it the flags carry no way to ask what a
    // base declares, and these overrides would be written by their own values alone.
    EXPECT_EQ(stub_for(c.source, {}, true), c.stub) << c.what;
  }
}

// The function is both private and documented, so one source exercises both options.
TEST(Stubgen, DocstringsAndPrivateNamesOnRequest) {
  const char *source = "def _f() -> None:\n    \"\"\"Doc.\"\"\"\n";
  EXPECT_EQ(stub_for(source), "\n");
  // The braces fill the first two members of `ExtractionFlags` by position, so reordering that
  // struct changes what is tested here. With a docstring the body takes several lines and `...`
  // gets its own; without one, `...` stays on the `def` line.
  EXPECT_EQ(stub_for(source, {true, true}), "def _f() -> None:\n    \"\"\"Doc.\"\"\"\n    ...\n");
}

TEST(Stubgen, SmallOperations) {
  // A name with double underscores on both ends passes although the second argument is false, so
  // it isn't handled as a private name.
  EXPECT_TRUE(should_include_name("__init__", false, true, std::nullopt));
  // `__x` needs both flags. The second argument alone doesn't admit it, but together with the
  // third, as on the next line, it does.
  EXPECT_FALSE(should_include_name("__x", true, false, std::nullopt));
  EXPECT_TRUE(should_include_name("__x", true, true, std::nullopt));
  // With the second argument false, a single leading underscore is enough to refuse a name, even
  // when the third is true.
  EXPECT_FALSE(should_include_name("_x", false, true, std::nullopt));
  // The empty name has no first character to look at, and it counts as public.
  EXPECT_TRUE(should_include_name("", false, false, std::nullopt));
  std::set<std::string, std::less<>> exported{"_h"};
  // A listed name passes with both flags false, so the list outranks the underscore rule.
  EXPECT_TRUE(should_include_name("_h", false, false, exported));
  // The list also shuts names out: `g` is public but unlisted, and the second argument doesn't
  // bring it back. With the third argument true, as on the next line, the list no longer excludes
  // it.
  EXPECT_FALSE(should_include_name("g", true, false, exported));
  EXPECT_TRUE(should_include_name("g", false, true, exported));
}

} // namespace
} // namespace torvane::stubgen
