// One `protocol::Type` per checker type, by the table of kinds in `convert`. Classes, literals
// of the built-in classes, typing special forms, aliases known by reference and sentinels are
// class records; functions and callables are function records (overloads hold one function
// record per signature); type parameters and declared type variables are type-variable
// records. Declarations point at the definition's name where the converter can find it, else
// at a file with a zero range, else at nothing (an empty URI).

#include "lib/tsp/type_conversion.h"

#include "lib/lsp/server/documents.h"
#include "lib/lsp/wasm/editor.h"
#include "util/check.h"
#include "util/path.h"

#include <atomic>

namespace torvane::tsp {

namespace {

using protocol::TypeFlags::Instance;
using protocol::TypeFlags::Instantiable;
using protocol::TypeFlags::Literal;

// First value 1; one number per completed record, for the life of the process.
std::atomic<int32_t> NEXT_TYPE_ID{1};

protocol::Range zero_range() { return protocol::Range{}; }

// The name and URI are taken by value and moved into the record. The name travels with the node,
// so a client still learns what the definition is called when the range is zero or the URI is
// empty.
protocol::Declaration node_declaration(uint32_t category, std::string name, std::string uri,
                                       protocol::Range range) {
  return protocol::NodeDeclaration{category, protocol::kDeclarationKindNode, std::move(name),
                                   protocol::Node{range, std::move(uri)}};
}

// The last resort when no definition is known. It holds no name, category or range, unlike a node
// declaration with an empty URI, which still names the type.
protocol::Declaration empty_uri_declaration() {
  return protocol::UriDeclaration{protocol::kDeclarationKindUri, ""};
}

// The low 32 bits of an integer literal read as signed; a literal beyond 64 bits is 0.
int32_t literal_int_value(const LitInt &value) {
  const std::optional<int64_t> small = value.as_i64();
  // The low bits are kept, not clamped: 4294967297 is sent as 1 and 4294967295 as -1. A literal
  // that does not fit in int64_t has no value here at all, so 0 stands in for it and cannot be
  // told from a real 0.
  if (!small) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(*small)));
}

} // namespace

// The result is not always a URI. A module path with no real path on disk, or a real path that
// cannot be turned into a URL, comes back as display text, so callers must not parse it as a URI
// without checking.
std::string TypeConverter::path_to_uri(const ModulePath &path) {
  const std::optional<std::filesystem::path> real = editor::to_real_path(path);
  if (!real) return path_display(path.as_path());
  if (std::optional<lsp_types::Url> url = lsp::path_to_uri(*real)) return url->as_str();
  return path_display(*real);
}

protocol::Range TypeConverter::to_protocol_range(const Module &module, TextRange range) {
  const LspRange at = module.to_lsp_range(range);
  return protocol::Range{protocol::Position{at.end.character, at.end.line},
                         protocol::Position{at.start.character, at.start.line}};
}

// The last step of building a record. Nested records are finished before the one that holds them,
// so their ids are smaller than their parent's. Converting the same checker type twice gives two
// records with different ids.
protocol::Type TypeConverter::finish(protocol::Type record) {
  // Relaxed order is enough because the counter only has to hand out distinct numbers; no other
  // data is published through it.
  protocol::set_id(record, NEXT_TYPE_ID.fetch_add(1, std::memory_order_relaxed));
  return record;
}

// Replaces the flags instead of adding to them, and leaves the id and any nested records as they
// are. It runs on a record that is already finished, so no second id is used up.
protocol::Type TypeConverter::map_type_flags(protocol::Type record, int32_t flags) {
  protocol::flags_of(record) = flags;
  return record;
}

// A record with a name and no declaration, for types that have no class to point at. Only the name
// and the id are set; the flags keep the record's default.
protocol::Type TypeConverter::builtin(std::string_view name) {
  protocol::BuiltInType record;
  record.name = std::string(name);
  return finish(std::move(record));
}

// Absent type arguments and an empty list are different results: a class without arguments passes
// nullopt, while the empty tuple passes a list with no elements. Arguments must already be
// converted, since this only stores them.
protocol::Type TypeConverter::class_record(protocol::Declaration declaration, int32_t flags,
                                           std::optional<std::vector<protocol::Type>> type_args,
                                           std::optional<protocol::LiteralValue> literal) {
  protocol::ClassType record{std::move(declaration)};
  record.flags = flags;
  record.type_args = std::move(type_args);
  if (literal) record.literal_value = std::move(*literal);
  return finish(std::move(record));
}

// Looks the name up among the exports of `typing`. If the lookup is not supplied or finds nothing,
// the declaration falls back to the start of the bundled typing.pyi, so the record keeps its name
// and a file to open.
protocol::Type TypeConverter::typing_class(std::string_view name, int32_t flags) {
  std::optional<std::pair<ModulePath, protocol::Range>> found;
  if (lookups_.find_export) found = lookups_.find_export(ModuleName::from_str("typing"), name);
  protocol::Declaration declaration =
      found
          ? node_declaration(protocol::kDeclarationCategoryClass, std::string(name),
                             path_to_uri(found->first), found->second)
          : node_declaration(protocol::kDeclarationCategoryClass, std::string(name),
                             path_to_uri(ModulePath::bundled_typeshed("typing.pyi")), zero_range());
  return class_record(std::move(declaration), flags, std::nullopt, std::nullopt);
}

protocol::Declaration TypeConverter::make_class_declaration(const Class &cls) {
  return node_declaration(protocol::kDeclarationCategoryClass, std::string(cls.name().view()),
                          path_to_uri(cls.module().path()),
                          to_protocol_range(cls.module(), cls.qname().range()));
}

protocol::Type TypeConverter::convert_class_type(const ClassType &class_type) {
  std::optional<std::vector<protocol::Type>> args;
  // The list is created only when there are arguments, so a plain `int` has none, while
  // `list[int]` has a list with one record. The arguments recurse through `convert`, as deep as
  // the type is nested.
  if (class_type.targs().size() > 0) {
    args.emplace();
    for (const Type &arg : class_type.targs().args()) args->push_back(convert(arg));
  }
  return class_record(make_class_declaration(class_type.cls()), Instance, std::move(args),
                      std::nullopt);
}

// A tuple is a class record of `tuple` whose arguments spell out its shape. `tuple[int, str]`
// gives int and str, `tuple[int, ...]` gives int and the ellipsis record, and `tuple[()]` gives a
// list that is present but empty.
protocol::Type TypeConverter::convert_tuple(const Tuple &tuple) {
  std::vector<protocol::Type> args;
  switch (tuple.kind()) {
  case Tuple::Kind::Concrete:
    for (const Type &element : tuple.elements()) args.push_back(convert(element));
    break;
  case Tuple::Kind::Unbounded:
    args.push_back(convert(tuple.element()));
    args.push_back(builtin("ellipsis"));
    break;
  case Tuple::Kind::Unpacked: {
    for (const Type &element : tuple.prefix()) args.push_back(convert(element));
    protocol::Type middle = convert(tuple.middle());
    // The middle part stands for a run of elements, and only this flag sets it apart from a single
    // element in the same place. In `tuple[int, *tuple[str, ...], bool]` the second of the three
    // arguments carries it. The flags it already had are passed in, so the new value is built from
    // them.
    protocol::flags_of(middle) = protocol::TypeFlags::with_unpacked(protocol::flags_of(middle));
    args.push_back(std::move(middle));
    for (const Type &element : tuple.suffix()) args.push_back(convert(element));
    break;
  }
  }
  return class_record(make_class_declaration(classes_.tuple.cls()), Instance, std::move(args),
                      std::nullopt);
}

protocol::Type TypeConverter::convert_literal(const Lit &literal) {
  // The lambda captures nothing, so `path_to_uri` has to stay callable without a converter object.
  // The range is zero because the class is named by file only; no lookup is made for its position.
  auto builtins_declaration = [](std::string_view name) {
    return node_declaration(protocol::kDeclarationCategoryClass, std::string(name),
                            path_to_uri(ModulePath::bundled_typeshed("builtins.pyi")),
                            zero_range());
  };
  switch (literal.kind()) {
  case Lit::Kind::Str:
    return class_record(builtins_declaration("str"), Instance | Literal, std::nullopt,
                        protocol::LiteralValue(std::string(literal.as_str())));
  case Lit::Kind::Int:
    return class_record(builtins_declaration("int"), Instance | Literal, std::nullopt,
                        protocol::LiteralValue(literal_int_value(literal.as_int())));
  case Lit::Kind::Bool:
    return class_record(builtins_declaration("bool"), Instance | Literal, std::nullopt,
                        protocol::LiteralValue(literal.as_bool()));
  // The bytes themselves are not sent. The record has neither a value nor a named class, so only
  // its flags say that it is a literal.
  case Lit::Kind::Bytes:
    return class_record(empty_uri_declaration(), Instance | Literal, std::nullopt, std::nullopt);
  case Lit::Kind::Enum:
    return class_record(make_class_declaration(literal.as_enum().cls.cls()), Literal, std::nullopt,
                        std::nullopt);
  }
  // The switch has no default, so a compiler that warns about unhandled enumerators can point out
  // a newly added literal kind. Getting here at run time is a programming error.
  TORVANE_UNREACHABLE("literal kind {}", static_cast<int>(literal.kind()));
}

// The same node is used twice, once inside the literal value and once in the class declaration, so
// it is copied both times and must not be moved into the first.
protocol::Type TypeConverter::convert_sentinel(const SentinelInner &sentinel) {
  const QName &qname = sentinel.qname;
  protocol::Node node{to_protocol_range(qname.module(), qname.range()),
                      path_to_uri(qname.module_path())};
  // A module without a name is sent as ".", so the field is never empty.
  const std::string module_name =
      qname.module_name().empty() ? "." : std::string(qname.module_name().as_str());
  protocol::SentinelLiteral literal{std::string(qname.name()), node, module_name};
  return class_record(protocol::NodeDeclaration{protocol::kDeclarationCategoryClass,
                                                protocol::kDeclarationKindNode,
                                                std::string(qname.name()), node},
                      Instance | Literal, std::nullopt, protocol::LiteralValue(std::move(literal)));
}

std::optional<protocol::SpecializedFunctionTypes>
TypeConverter::specialized_types(const Callable &signature, const protocol::Type &return_type) {
  // Only an explicit parameter list can be written out type by type. For the other parameter kinds
  // the caller leaves the field unset, which differs from an empty list of parameters, as in
  // `Callable[[], int]`.
  if (signature.params.kind() != Params::Kind::List) return std::nullopt;
  protocol::SpecializedFunctionTypes out;
  for (const Param &param : signature.params.param_list().items())
    out.parameter_types.push_back(convert(param.ty()));
  // The return type is copied, not converted again, so the record here and the one in the function
  // record's own return type share one id.
  out.return_type = return_type;
  return out;
}

// A callable type has no definition, so its declaration is the empty URI. The return type is
// converted once and moved into the record last; moving it before `specialized_types` has made its
// copy would leave that copy with a moved-from value.
protocol::Type TypeConverter::convert_callable(const Callable &callable) {
  protocol::Type return_type = convert(callable.ret);
  protocol::FunctionType record{protocol::Box<protocol::Type>(), empty_uri_declaration()};
  record.flags = protocol::TypeFlags::Callable;
  if (auto specialized = specialized_types(callable, return_type))
    record.specialized_types = std::move(*specialized);
  record.return_type = std::move(return_type);
  return finish(std::move(record));
}

// Tries sources from the most exact to the least: the range of the `def`, then the export of that
// name in the function's module, then the symbol's file with a zero range, then the empty URI.
// Each step that finds nothing falls through to the next, so the order decides how precise the
// answer is.
protocol::Declaration TypeConverter::function_declaration(const Function &function) {
  const FunctionKind &kind = function.metadata->kind;
  const FuncDefId *def = kind.def_id();
  using K = FunctionKind::Kind;
  const bool defined_in_source = kind.kind() == K::Def || kind.kind() == K::ShapeDsl ||
                                 kind.kind() == K::TypeShapeDsl ||
                                 kind.kind() == K::SqlAlchemyMappedColumn;
  // All three conditions are needed: the kind must be one written as a `def`, it must carry an id,
  // and the lookup must be supplied. A lookup that finds no range is not an error either; the
  // export search below still runs.
  if (defined_in_source && def && lookups_.find_def_range) {
    if (std::optional<TextRange> range = lookups_.find_def_range(*def)) {
      return node_declaration(protocol::kDeclarationCategoryFunction,
                              std::string(def->qname.name()), path_to_uri(def->qname.module_path()),
                              to_protocol_range(def->qname.module(), *range));
    }
  }
  // The name to search for among the exports. A function from source uses its definition's name, a
  // synthesized one its symbol's name if it has a symbol, and the rest the name their kind
  // reports.
  std::string name;
  if (defined_in_source && def) {
    name = std::string(def->qname.name());
  } else if (kind.kind() == K::Synthesized && kind.symbol()) {
    name = std::string(kind.symbol()->name.view());
  } else {
    name = std::string(kind.function_name().view());
  }
  if (lookups_.find_export) {
    if (auto found = lookups_.find_export(kind.module_name(), name))
      return node_declaration(protocol::kDeclarationCategoryFunction, name,
                              path_to_uri(found->first), found->second);
  }
  if (std::optional<FuncSymbol> symbol = kind.to_func_symbol()) {
    return node_declaration(protocol::kDeclarationCategoryFunction,
                            std::string(symbol->name.view()), path_to_uri(symbol->module.path()),
                            zero_range());
  }
  return empty_uri_declaration();
}

// `bound` is the converted object of a bound method, or null for a plain function. It is copied
// into the record, so the pointer only has to live through the call. The signature is not
// shortened for a bound method: the parameter types list every parameter the signature holds.
protocol::Type TypeConverter::convert_function(const Callable &signature, const Function &function,
                                               const protocol::Type *bound) {
  protocol::Type return_type = convert(signature.ret);
  protocol::FunctionType record{protocol::Box<protocol::Type>(), function_declaration(function)};
  if (bound) record.bound_to_type = *bound;
  record.flags = protocol::TypeFlags::Callable;
  if (auto specialized = specialized_types(signature, return_type))
    record.specialized_types = std::move(*specialized);
  record.return_type = std::move(return_type);
  return finish(std::move(record));
}

protocol::Type TypeConverter::convert_overload_to_tsp(const Overload &overload,
                                                      const protocol::Type *bound) {
  protocol::OverloadedType record;
  for (const OverloadType &signature : overload.signatures) {
    const Function &function = signature.func();
    // Each signature becomes a full function record with its own id and its own copy of the bound
    // object. Those copies share the object's id, because it was converted once by the caller. The
    // overload record itself does not hold the bound object.
    record.overloads.push_back(convert_function(function.signature, function, bound));
  }
  record.flags = protocol::TypeFlags::Callable;
  return finish(std::move(record));
}

// For type variables known by their own definition, so the name's range is at hand and no lookup
// is needed. TypeVar, ParamSpec and TypeVarTuple all come through here and get the same kind and
// category; the record does not say which of them it was.
protocol::Type TypeConverter::make_typevar_declared(const QName &qname) {
  protocol::DeclaredType record{node_declaration(
      protocol::kDeclarationCategoryTypeParam, std::string(qname.name()),
      path_to_uri(qname.module_path()), to_protocol_range(qname.module(), qname.range()))};
  record.kind = protocol::kTypeKindTypeVar;
  return finish(std::move(record));
}

// A type variable with no place to point at. It uses a node with an empty URI and not the empty
// URI declaration, because the node can still carry the name.
protocol::Type TypeConverter::synthesized_typevar(std::string_view name) {
  protocol::DeclaredType record{node_declaration(protocol::kDeclarationCategoryTypeParam,
                                                 std::string(name), "", zero_range())};
  record.kind = protocol::kTypeKindTypeVar;
  return finish(std::move(record));
}

protocol::Type TypeConverter::convert_quantified(const Quantified &quantified) {
  std::optional<std::pair<ModulePath, protocol::Range>> found;
  if (lookups_.find_export)
    found = lookups_.find_export(quantified.identity.module, quantified.name.view());
  // Without a lookup, or when the module has no such export, the result is the name-only record,
  // and the origin of the parameter is not reported.
  if (!found) return synthesized_typevar(quantified.name.view());
  // A parameter declared in the bracket syntax, as in `def f[T]`, is a type parameter; other
  // origins are reported as legacy type variables.
  const uint32_t category = quantified.identity.origin.kind == QuantifiedOrigin::Kind::Pep695
                                ? protocol::kDeclarationCategoryTypeParam
                                : protocol::kDeclarationCategoryLegacyTypeVar;
  protocol::DeclaredType record{node_declaration(category, std::string(quantified.name.view()),
                                                 path_to_uri(found->first), found->second)};
  record.kind = protocol::kTypeKindTypeVar;
  return finish(std::move(record));
}

// Names the alias without converting what it stands for, so an alias that reaches itself through
// such a reference ends here and does not recurse for ever. If the export is not found, the file
// comes from the alias's own module path, with a zero range.
protocol::Type TypeConverter::alias_ref_class(const TypeAliasRef &alias) {
  std::optional<std::pair<ModulePath, protocol::Range>> found;
  if (lookups_.find_export) found = lookups_.find_export(alias.module_name, alias.name.view());
  protocol::Declaration declaration =
      found ? node_declaration(protocol::kDeclarationCategoryClass, std::string(alias.name.view()),
                               path_to_uri(found->first), found->second)
            : node_declaration(protocol::kDeclarationCategoryClass, std::string(alias.name.view()),
                               path_to_uri(alias.module_path), zero_range());
  return class_record(std::move(declaration), Instantiable, std::nullopt, std::nullopt);
}

// An alias that holds its value is looked through: the client gets the record of the aliased type,
// and the alias's name is lost. Only a reference keeps the name.
protocol::Type TypeConverter::convert_type_alias_data(const TypeAliasData &alias) {
  if (alias.is_ref()) return alias_ref_class(alias.ref());
  return convert(alias.value().ty);
}

// The URI is set only when a path is found; otherwise the field keeps its default. A path that
// cannot be made into a URL is sent as it is.
protocol::Type TypeConverter::convert_module(const ModuleType &module) {
  protocol::ModuleType record;
  record.module_name = module.display();
  if (lookups_.find_module_path) {
    if (std::optional<std::string> path = lookups_.find_module_path(module)) {
      std::optional<lsp_types::Url> url = lsp::path_to_uri(*path);
      record.uri = url ? std::string(url->as_str()) : *path;
    }
  }
  return finish(std::move(record));
}

// The entry point and the centre of the recursion: the helpers call back here for nested types,
// and each call returns a finished record with its id set. The switch has no default, so a new
// kind needs its own case here, or it ends at the unreachable check.
protocol::Type TypeConverter::convert(const Type &type) {
  switch (type.kind()) {
  case TypeKind::Literal:
    return convert_literal(type.get<TypeKind::Literal>().value);
  case TypeKind::LiteralString:
    return typing_class("LiteralString", Instance);
  case TypeKind::Callable:
    return convert_callable(type.get<TypeKind::Callable>());
  case TypeKind::Function: {
    const Function &function = type.get<TypeKind::Function>();
    return convert_function(function.signature, function, nullptr);
  }
  case TypeKind::BoundMethod: {
    const BoundMethod &method = type.get<TypeKind::BoundMethod>();
    // Converted once, before the method's form is examined, so an overloaded method does not
    // convert its object again for each signature. The local outlives the calls below, which copy
    // it.
    const protocol::Type bound = convert(method.obj);
    switch (method.func.kind()) {
    case BoundMethodType::Kind::Function:
      return convert_function(method.func.function().signature, method.func.function(), &bound);
    case BoundMethodType::Kind::Forall:
      return convert_function(method.func.forall().body.signature, method.func.forall().body,
                              &bound);
    case BoundMethodType::Kind::Overload:
      return convert_overload_to_tsp(method.func.overload(), &bound);
    }
    TORVANE_UNREACHABLE("bound method kind");
  }
  case TypeKind::Overload:
    return convert_overload_to_tsp(type.get<TypeKind::Overload>(), nullptr);
  case TypeKind::Overloaded:
    return builtin("any");
  case TypeKind::Union: {
    protocol::UnionType record;
    for (const Type &member : type.get<TypeKind::Union>().members)
      record.sub_types.push_back(convert(member));
    return finish(std::move(record));
  }
  // The members of an intersection are not sent; the client sees only its fallback type.
  case TypeKind::Intersect:
    return convert(type.get<TypeKind::Intersect>().fallback);
  // The class object itself, as in the expression `int`, is Instantiable, while a value of the
  // class is a ClassType and gets Instance.
  case TypeKind::ClassDef:
    return class_record(make_class_declaration(Class(type.shared_record<TypeKind::ClassDef>())),
                        Instantiable, std::nullopt, std::nullopt);
  case TypeKind::ClassType:
    return convert_class_type(type.get<TypeKind::ClassType>());
  case TypeKind::SelfType:
    return convert_class_type(type.get<TypeKind::SelfType>());
  case TypeKind::TypedDict:
  case TypeKind::PartialTypedDict: {
    const TypedDict &typed_dict = type.kind() == TypeKind::TypedDict
                                      ? type.get<TypeKind::TypedDict>()
                                      : type.get<TypeKind::PartialTypedDict>();
    // An anonymous typed dictionary has no class of its own to declare, so it is shown as the
    // `TypedDict` form of `typing`. This check must come before `cls()` is used for the named
    // ones.
    if (typed_dict.is_anonymous()) return typing_class("TypedDict", Instantiable);
    return class_record(make_class_declaration(typed_dict.cls()), Instance, std::nullopt,
                        std::nullopt);
  }
  // Only the base class and its arguments are converted, so the array's shape does not reach the
  // client.
  case TypeKind::ShapedArray:
    return convert_class_type(type.get<TypeKind::ShapedArray>().base_class());
  case TypeKind::IntTuple:
    return builtin("tuple");
  case TypeKind::NNModule:
    return convert_class_type(type.get<TypeKind::NNModule>().cls);
  case TypeKind::DataFrame:
    return convert(type.get<TypeKind::DataFrame>().underlying_type());
  case TypeKind::Series:
    return convert(type.get<TypeKind::Series>().underlying_type());
  case TypeKind::Int:
    return convert_class_type(classes_.int_);
  case TypeKind::Tuple:
    return convert_tuple(type.get<TypeKind::Tuple>());
  case TypeKind::Module:
    return convert_module(type.get<TypeKind::Module>());
  case TypeKind::Forall: {
    const Forallable &body = type.get<TypeKind::Forall>().body;
    // The type parameters of a generic are not listed in the record. Its body is converted as if
    // it stood alone, and the parameters show up only where the signature or alias uses them.
    switch (body.kind()) {
    case Forallable::Kind::TypeAlias:
      return convert_type_alias_data(body.alias());
    case Forallable::Kind::Function:
      return convert_function(body.function().signature, body.function(), nullptr);
    case Forallable::Kind::Callable:
      return convert_callable(body.callable());
    }
    TORVANE_UNREACHABLE("forall body kind");
  }
  case TypeKind::Quantified:
    return convert_quantified(type.get<TypeKind::Quantified>());
  case TypeKind::QuantifiedValue:
    return convert_quantified(type.get<TypeKind::QuantifiedValue>());
  case TypeKind::ElementOfTypeVarTuple:
    return synthesized_typevar(type.get<TypeKind::ElementOfTypeVarTuple>().name.view());
  case TypeKind::Args:
    return synthesized_typevar(type.get<TypeKind::Args>().name.view());
  case TypeKind::Kwargs:
    return synthesized_typevar(type.get<TypeKind::Kwargs>().name.view());
  case TypeKind::ArgsValue:
    return synthesized_typevar(type.get<TypeKind::ArgsValue>().name.view());
  case TypeKind::KwargsValue:
    return synthesized_typevar(type.get<TypeKind::KwargsValue>().name.view());
  // The result of a type guard call is a `bool` at run time, and that is what is sent; the type it
  // narrows to is dropped.
  case TypeKind::TypeGuard:
  case TypeKind::TypeIs:
    return convert_class_type(classes_.bool_);
  case TypeKind::Annotated:
    return convert(type.get<TypeKind::Annotated>().ty);
  // The star is not recorded here: the inner type is returned unmarked. The unpacked flag is set
  // only for the middle of a tuple, in `convert_tuple`.
  case TypeKind::Unpack:
    return convert(type.get<TypeKind::Unpack>());
  case TypeKind::TypeForm:
    return convert(type.get<TypeKind::TypeForm>());
  case TypeKind::TypeVar:
    return make_typevar_declared(type.get<TypeKind::TypeVar>().qname);
  case TypeKind::ParamSpec:
    return make_typevar_declared(type.get<TypeKind::ParamSpec>().qname);
  case TypeKind::TypeVarTuple:
    return make_typevar_declared(type.get<TypeKind::TypeVarTuple>().qname);
  case TypeKind::SpecialForm:
    return typing_class(special_form_name(type.special_form_value()), Instantiable);
  case TypeKind::Concatenate:
    return typing_class("Concatenate", Instantiable);
  case TypeKind::ParamSpecValue:
    return typing_class("ParamSpec", Instantiable);
  case TypeKind::Type:
    // The inner type is converted as a value and its flags are then replaced, so `type[int]` is
    // the record of `int` with Instantiable in place of Instance. For a union only the outer
    // record changes; its members keep their own flags.
    return map_type_flags(convert(type.get<TypeKind::Type>()), Instantiable);
  case TypeKind::Ellipsis:
    return builtin("ellipsis");
  case TypeKind::Any:
    return builtin("any");
  case TypeKind::Never:
    return builtin("never");
  case TypeKind::TypeAlias:
    return convert_type_alias_data(type.get<TypeKind::TypeAlias>());
  case TypeKind::UntypedAlias:
    return convert_type_alias_data(type.get<TypeKind::UntypedAlias>());
  case TypeKind::Sentinel:
    return convert_sentinel(type.get<TypeKind::Sentinel>());
  case TypeKind::SuperInstance:
    return convert_class_type(type.get<TypeKind::SuperInstance>().cls);
  case TypeKind::KwCall:
    return convert(type.get<TypeKind::KwCall>().return_ty);
  case TypeKind::None:
    return convert_class_type(classes_.none_type);
  // These kinds have no counterpart in the protocol's records here, so they are listed by name and
  // sent as "unknown". Listing them, without a default, keeps a new kind from joining them
  // unnoticed.
  case TypeKind::TypeLevelDslCall:
  case TypeKind::NamedInts:
  case TypeKind::Var:
  case TypeKind::Materialization:
  case TypeKind::Falsy:
  case TypeKind::Truthy:
    return builtin("unknown");
  }
  TORVANE_UNREACHABLE("type kind {}", static_cast<int>(type.kind()));
}

} // namespace torvane::tsp
