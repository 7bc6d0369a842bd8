// The solving context and the vocabulary the capabilities' narrow headers declare their free
// functions with, forward-declared: a header that declares operations taking `AnswersSolver &`
// includes this instead of answers_solver.h, and a unit that calls them includes the headers
// of what it touches.

#pragma once

#include <cstdint>

namespace torvane {

class Type;
class TypeInfo;
class Class;
class ClassType;
class Tuple;
class Quantified;
class TParams;
template <class T> struct Forall;
class Forallable;
using ForallType = Forall<Forallable>;
class SubsetResult;
class SubsetError;
struct Annotation;
enum class Qualifier : uint8_t;
enum class SpecialForm : uint8_t;
enum class ErrorKind : uint8_t;
template <class T> class Arc;
template <class Fn> class FunctionRef;
template <typename K> class Idx;

namespace py {
class Name;
struct TextRange;
class Expr;
struct ExprCall;
struct ExprSubscript;
} // namespace py
using Name = py::Name;

namespace error {
class ErrorCollector;
struct ErrorContext;
struct TypeCheckContext;
} // namespace error

namespace binding {
class Key;
class Binding;
class NarrowOp;
struct AtomicNarrowOp;
struct BindingAnnotation;
} // namespace binding

namespace narrow {
struct TypeCheckOptions;
} // namespace narrow

namespace alt {
class AnswersSolver;
struct TypeFormContext;
struct TypeVarUseContext;
struct AnnotationWithTarget;
} // namespace alt

} // namespace torvane
