// Type comments in the binder. Before the walk, every `# type:` comment that stands where an
// annotation may (python_model/type_comment.h reads its text) is written into the binder's own
// tree as the annotation it stands for, so that every later step (the static pre-scan of each
// scope, the walk, the solve) sees an annotated program and nothing else needs to know:
//   * `x = v  # type: T` (one target: a name, attribute or subscript) becomes `x: T = v`;
//   * a comment on several targets (`a, b = f()  # type: A, B`, `a = b = v  # type: T`, a `for`
//     or `with` header) puts a declaration `a: A` before the statement for each name it
//     types, as the typing specification spells out the equivalence;
//   * a function's signature comment (`(A, B) -> R`, `(...) -> R`, the receiver of a method
//     left out or not) and the comments after single parameters annotate the parameters and
//     the return.
// Each annotation is a string literal over the comment's type text, parsed in place: type
// comments are read as quoted annotations are (forward references allowed, names resolved in
// the same scope) and every node keeps its place in the comment. A comment that does not
// parse, or gives more or fewer types than there are targets or parameters, is reported as
// `invalid-annotation` and annotates nothing.
//
// A module pays for this only when one of its comments is a type comment: the check is a pass
// over the module's comment table, which the suppression comments need anyway.

#pragma once

#include "lib/error/collector.h"
#include "ordered_containers/small_map.h"
#include "ordered_containers/small_set.h"
#include "python_model/module.h"
#include "python_parser/arena.h"
#include "python_parser/ast.h"

namespace torvane::binding {

// What the type comments of a module became.
struct TypeCommentAnnotations {
  // What they annotated: the ranges of assignment targets, of the names they declare (also the
  // empty range each declaration takes) and of the names of functions whose return they give.
  // At runtime a type comment adds no `__annotations__` entry, so a class field declared by
  // one is no dataclass, named-tuple or typed-dict field.
  SmallSet<py::TextRange> annotated;
  // The ranges of the string literals that hold their types (see `apply_type_comments`).
  SmallSet<py::TextRange> annotations;
  // Declarations whose annotation is another's: the chained targets of one comment
  // (`a = b = v  # type: T`) share one text, whose names are read once. The declared target's
  // range to the annotation it shares, which is bound first.
  SmallMap<py::TextRange, py::Expr *> shared;
};

// Writes the module's type comments into `tree` (the binder's copy), new nodes in `arena`,
// mistakes reported to `errors`. Each type becomes a string literal whose range reaches one
// byte past each end of the type text; nothing else in a module has such a literal.
TypeCommentAnnotations apply_type_comments(const Module &module, py::ModModule &tree,
                                           py::Arena &arena, error::ErrorCollector &errors);

} // namespace torvane::binding
