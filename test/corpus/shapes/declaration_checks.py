# enable-shape-type-comments
# A shape declaration names its dimensions in one string literal: `@shape_vars` separates them
# with commas, `@static_jaxtyping` with blanks. A malformed declaration declares nothing, a
# malformed name is left out, and one definition takes one declaration.
from dimkits import shape_vars, static_jaxtyping


@shape_vars("batch channels")  # E: `batch channels` cannot be declared. Separate the names in a `@shape_vars` declaration with commas
def blank_separated() -> None: ...


@static_jaxtyping("batch channels")
def jaxtyping_blank_separated() -> None: ...


# E: `b` is declared more than once # E: `_` cannot be declared. A `@shape_vars` declaration holds only dimension names such as `batch` and variadic shapes such as `*rest`
@shape_vars("b, *rest, b, _, class")  # E: `class` cannot be declared
def malformed_names() -> None: ...


# E: `@shape_vars` requires a declaration string, e.g. `@shape_vars("batch, channels")`
@shape_vars  # E: is not assignable to parameter `shape`
def bare() -> None: ...


@shape_vars(decl="a")  # E: `@shape_vars` takes its declaration as a positional string # E: Missing argument `shape` # E: Unexpected keyword argument `decl`
def by_keyword() -> None: ...


@shape_vars("a", "b")  # E: `@shape_vars` takes exactly 1 declaration string, got 2 # E: Expected 1 positional argument, got 2
def two_strings() -> None: ...


@shape_vars(f"a")  # E: `@shape_vars` requires a string literal declaration
def formatted() -> None: ...


@shape_vars("a")
@shape_vars("b")  # E: Duplicate `@shape_vars` decorator
def twice() -> None: ...


@shape_vars("a")
@static_jaxtyping("b")  # E: `@shape_vars` and `@static_jaxtyping` cannot both declare one definition
def both_kinds() -> None: ...


@shape_vars("N", required=True)  # E: Unexpected keyword argument `required`
class Required: ...


@shape_vars("N", required=1)  # E: `required` must be a boolean literal (`True` or `False`) # E: Unexpected keyword argument `required`
class RequiredNotLiteral: ...


@shape_vars("N", required=True)  # E: `required` is supported only on `@shape_vars` classes # E: Unexpected keyword argument `required`
def required_on_function() -> None: ...


@shape_vars("N")
class Declaring:
    @shape_vars("N, M")
    def method(self) -> None: ...  # E: `N` is declared by `@shape_vars` and is already declared by `@shape_vars` on an enclosing definition


# shapes: a, b
@static_jaxtyping("c")
def comment_and_decorator() -> None: ...  # E: A definition cannot combine `# shapes:` with a shape declaration decorator
