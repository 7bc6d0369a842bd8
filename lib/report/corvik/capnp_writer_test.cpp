// The module files' Cap'n Proto form, written word by word, read back with the library's reader
// field by field, and compared byte for byte with the message the library's own builder makes.

#include "lib/report/corvik/capnp_message.h"
#include "lib/report/corvik/corvik.capnp.h"
#include "lib/report/corvik/writers.h"

#include <capnp/message.h>
#include <capnp/serialize.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::corvik {
namespace {

namespace w = wire;

// The encoder hands its output over as an ordered list of pieces, so they are appended in that
// order to get the message as one run of bytes. Both the byte comparison and `Decoded` start from
// this text.
std::string joined(FileBytes &bytes) {
  std::string out;
  for (std::string_view piece : bytes.pieces()) out.append(piece);
  return out;
}

// A file's message, read back; holds the bytes while the reader is used.
class Decoded {
public:
  explicit Decoded(FileBytes &bytes)
      : text_(joined(bytes)), words_(text_.size() / sizeof(capnp::word)),
        reader_(prepare(text_, words_)) {}
  // The bytes do not record which struct they hold, so the caller has to name the right root type.
  // The reader returned points into `words_`, and so do the texts and lists reached through it;
  // the `Decoded` object must outlive them.
  template <class T> typename T::Reader root() { return reader_.getRoot<T>(); }

private:
  // Copied to words, which a reader needs aligned.
  static kj::ArrayPtr<const capnp::word> prepare(const std::string &text,
                                                 std::vector<capnp::word> &words) {
    // Relies on the text being a whole number of eight-byte words, as a framed message is. The
    // vector was sized by dividing by the word size, so 24 bytes make three words and the copy
    // fills them exactly.
    std::memcpy(words.data(), text.data(), text.size());
    return kj::arrayPtr(words.data(), words.size());
  }
  // The order of these three members is part of the construction. `words_` takes its size from
  // `text_`, and `prepare` fills `words_` before `reader_` is built over it. Members are
  // initialised as declared, so moving one of them would use another before it exists.
  std::string text_;
  std::vector<capnp::word> words_;
  capnp::FlatArrayMessageReader reader_;
};

// Module name and class name stay empty, because `expect_class_ref` compares the two ids and
// nothing else.
ClassRef class_ref(ModuleId module, uint32_t id) { return ClassRef{module, {}, id, {}}; }
// The names "m" and "f" are fixed fillers. `expect_function_ref` looks at the module id and the
// serialized function id, so a difference in these names would go unnoticed by these tests.
FunctionRef function_ref(ModuleId module, FunctionId id) {
  return FunctionRef{module, ModuleName::from_str("m"), id, "f"};
}

// A type with two classes, the first with two modifiers and the second with none, so that a filled
// and an empty modifier list are both written. The text is set by hand and is not derived from the
// classes beside it.
CorvikType type_with_classes() {
  CorvikType t;
  t.string = "Optional[A] | B";
  t.scalar.is_int = true;
  t.scalar.is_enum = true;
  t.is_exhaustive = true;
  t.classes = {{class_ref(4, 9), {TypeModifier::Optional, TypeModifier::Type}},
               {class_ref(5, 1), {}}};
  return t;
}

void expect_location(w::Location::Reader r, const CorvikLocation &l) {
  EXPECT_EQ(r.getStartLine(), l.start_line);
  EXPECT_EQ(r.getStartColumn(), l.start_column);
  EXPECT_EQ(r.getEndLine(), l.end_line);
  EXPECT_EQ(r.getEndColumn(), l.end_column);
}

void expect_class_ref(w::ClassRef::Reader r, const ClassRef &c) {
  EXPECT_EQ(r.getModuleId(), c.module_id);
  EXPECT_EQ(r.getClassId(), c.class_id);
}

// The function id travels as text, so the expected id is serialized and the two texts are
// compared, not the parts of the id.
void expect_function_ref(w::FunctionRef::Reader r, const FunctionRef &f) {
  EXPECT_EQ(r.getModuleId(), f.module_id);
  EXPECT_EQ(std::string(r.getFunctionId().cStr()), f.function_id.serialize_to_string());
}

void expect_scalar(w::ScalarTypeProperties::Reader r, const ScalarTypeProperties &p) {
  EXPECT_EQ(r.getIsBool(), p.is_bool);
  EXPECT_EQ(r.getIsInt(), p.is_int);
  EXPECT_EQ(r.getIsFloat(), p.is_float);
  EXPECT_EQ(r.getIsEnum(), p.is_enum);
}

// Compares one type description. An ASSERT that fails in a helper like this one ends that helper
// alone; the caller goes on with its next check, so one wrong field can be followed by further
// failures.
void expect_type(w::CorvikType::Reader r, const CorvikType &t) {
  EXPECT_EQ(std::string(r.getString().cStr()), t.string);
  // The scalar struct must be present even when its four flags are false, unlike the class names
  // below, which are left out when there are no classes.
  ASSERT_TRUE(r.hasScalar());
  expect_scalar(r.getScalar(), t.scalar);
  ASSERT_EQ(r.hasClassNames(), !t.classes.empty());
  // Without classes there is no struct to hold `is_exhaustive`, so that flag cannot be read back
  // and is not compared for such a type.
  if (t.classes.empty()) return;
  EXPECT_EQ(r.getClassNames().getIsExhaustive(), t.is_exhaustive);
  const auto classes = r.getClassNames().getClasses();
  ASSERT_EQ(classes.size(), t.classes.size());
  for (unsigned i = 0; i < classes.size(); ++i) {
    expect_class_ref(classes[i].getClass(), t.classes[i].cls);
    const auto mods = classes[i].getModifiers();
    ASSERT_EQ(mods.size(), t.classes[i].modifiers.size());
    // Modifiers are stored as a list of plain 16-bit numbers, so the enum's numeric values are
    // part of the format. Position counts too: {Optional, Type} and {Type, Optional} are different
    // descriptions.
    for (unsigned k = 0; k < mods.size(); ++k)
      EXPECT_EQ(mods[k], static_cast<uint16_t>(t.classes[i].modifiers[k]));
  }
}

// Compares the union's tag with the number of `Target::Kind`, so the enumerators have to keep the
// order of the schema's variants. A format-string target carries no function, and for it the tag
// is the whole comparison.
void expect_target(w::Target::Reader r, const Target &t) {
  EXPECT_EQ(static_cast<uint16_t>(r.which()), static_cast<uint16_t>(t.kind));
  if (t.kind == Target::Kind::Function) expect_function_ref(r.getFunction(), t.function);
  if (t.kind == Target::Kind::Overrides) expect_function_ref(r.getOverrides(), t.function);
}

// Compares two lists of targets by position. The receiver class is optional and its presence is
// checked before its value, while the return type's flags must be written for each target, even
// when none is set.
void expect_call_targets(capnp::List<w::CallTarget>::Reader r, const CallTargets &targets) {
  ASSERT_EQ(r.size(), targets.size());
  for (unsigned i = 0; i < r.size(); ++i) {
    const CorvikCallTarget &t = targets[i];
    expect_target(r[i].getTarget(), t.target);
    EXPECT_EQ(static_cast<uint16_t>(r[i].getImplicitReceiver()),
              static_cast<uint16_t>(t.implicit_receiver));
    EXPECT_EQ(r[i].getImplicitDunderCall(), t.implicit_dunder_call);
    ASSERT_EQ(r[i].hasReceiverClass(), t.receiver_class.has_value());
    if (t.receiver_class) expect_class_ref(r[i].getReceiverClass(), *t.receiver_class);
    EXPECT_EQ(r[i].getIsClassMethod(), t.is_class_method);
    EXPECT_EQ(r[i].getIsStaticMethod(), t.is_static_method);
    ASSERT_TRUE(r[i].hasReturnType());
    expect_scalar(r[i].getReturnType(), t.return_type);
  }
}

// A union of two variants: the true one carries the reason as a number, the other means that
// nothing was left unresolved. The reason is read only after the tag has matched, since reading a
// variant that is not set is an error.
void expect_unresolved(w::Unresolved::Reader r, const Unresolved &u) {
  ASSERT_EQ(r.isTrue(), u.has_value());
  if (u) {
    EXPECT_EQ(static_cast<uint16_t>(r.getTrue()), static_cast<uint16_t>(*u));
  }
}

void expect_call_callees(w::CallCallees::Reader r, const CallCallees &c) {
  expect_call_targets(r.getCallTargets(), c.call_targets);
  expect_call_targets(r.getInitTargets(), c.init_targets);
  expect_call_targets(r.getNewTargets(), c.new_targets);
  const auto params = r.getHigherOrderParameters();
  ASSERT_EQ(params.size(), c.higher_order_parameters.size());
  unsigned i = 0;
  // The map is written as a list in its iteration order, so `i` advances in step with the loop.
  // The index compared is the one inside the value; the map's key itself is not looked at.
  for (const auto &[key, p] : c.higher_order_parameters) {
    EXPECT_EQ(params[i].getIndex(), p.index);
    expect_call_targets(params[i].getCallTargets(), p.call_targets);
    expect_unresolved(params[i].getUnresolved(), p.unresolved);
    ++i;
  }
  expect_unresolved(r.getUnresolved(), c.unresolved);
}

void expect_captured(capnp::List<w::CapturedVariable>::Reader r,
                     const std::vector<CapturedVariableRef> &captures) {
  ASSERT_EQ(r.size(), captures.size());
  for (unsigned i = 0; i < r.size(); ++i) {
    expect_function_ref(r[i].getOuterFunction(), captures[i].outer_function);
    EXPECT_EQ(std::string(r[i].getName().cStr()), captures[i].name);
  }
}

// Compares module id and variable name. The module name kept in the reference is not checked here,
// and the sample includes a reference with an empty variable name.
void expect_globals(capnp::List<w::GlobalVariableRef>::Reader r,
                    const std::vector<GlobalVariableRef> &refs) {
  ASSERT_EQ(r.size(), refs.size());
  for (unsigned i = 0; i < r.size(); ++i) {
    EXPECT_EQ(r[i].getModuleId(), refs[i].module_id);
    EXPECT_EQ(std::string(r[i].getName().cStr()), refs[i].name);
  }
}

// The map from location to targets becomes a list of pairs in the map's own order. The position
// `i` is therefore enough to find the entry that belongs to a location.
void expect_decorators(capnp::List<w::DecoratorCallees>::Reader r, const DecoratorCallees &d) {
  ASSERT_EQ(r.size(), d.size());
  unsigned i = 0;
  for (const auto &[loc, targets] : d) {
    expect_location(r[i].getLocation(), loc);
    ASSERT_EQ(r[i].getTargets().size(), targets.size());
    for (unsigned k = 0; k < targets.size(); ++k) expect_target(r[i].getTargets()[k], targets[k]);
    ++i;
  }
}

// One header for all the messages in these tests. `expect_header` repeats its values as literals,
// so a change here needs the same change there.
const ModuleHeader kHeader{12, ModuleName::from_str("pkg.mod"),
                           ModulePath::filesystem("/src/pkg/mod.py")};

// A template because the three kinds of root have separate reader types that share the names of
// these header getters.
template <class Root> void expect_header(Root r) {
  EXPECT_EQ(r.getModuleId(), 12u);
  EXPECT_EQ(std::string(r.getModuleName().cStr()), "pkg.mod");
  EXPECT_EQ(r.getSourcePath().getKind(), w::SourcePathKind::FILE_SYSTEM);
  EXPECT_EQ(std::string(r.getSourcePath().getPath().cStr()), "/src/pkg/mod.py");
}

// ---- Definitions.

struct DefinitionsSample {
  // Parameters, return annotations, fields and globals in `defs` hold the addresses of `annotated`
  // and `plain`. A copied sample would still point into the one it was copied from, so the test
  // uses the object it constructs in place.
  CorvikType annotated = type_with_classes();
  CorvikType plain;
  CorvikModuleDefinitions defs;

  DefinitionsSample() {
    plain.string = "";
    plain.scalar.is_bool = true;
    FunctionDefinition &method = defs.function_definitions[FunctionId::function(3)];
    method.name = "method";
    method.name_location = CorvikLocation{4, 5, 4, 11};
    method.parent = ScopeParent{ScopeParent::Kind::Class, 2};
    method.is_classmethod = true;
    method.is_property_setter = true;
    method.is_def_statement = true;
    method.defining_class = class_ref(12, 2);
    FunctionSignature listed;
    // One parameter of each of the five kinds. The positional-only and the keyword-variadic one
    // have no name, which covers an absent name on both sides of the union: the kinds that carry
    // `required` and those that do not.
    listed.parameters = {
        {FunctionParameter::Kind::PosOnly, std::nullopt, &plain, true},
        {FunctionParameter::Kind::Pos, "a", &annotated, false},
        {FunctionParameter::Kind::VarArg, "args", &plain, false},
        {FunctionParameter::Kind::KwOnly, "k", &annotated, true},
        {FunctionParameter::Kind::Kwargs, std::nullopt, &plain, false},
    };
    listed.return_annotation = &annotated;
    FunctionSignature ellipsis;
    ellipsis.params_kind = FunctionSignature::ParamsKind::Ellipsis;
    FunctionSignature param_spec;
    param_spec.params_kind = FunctionSignature::ParamsKind::ParamSpec;
    method.undecorated_signatures = {listed, ellipsis, param_spec};
    method.captured_variables = {{function_ref(12, FunctionId::module_top_level()), "x"}};
    // One target of each of the three kinds, under a single decorator location. The last has an
    // empty function reference, because a format-string target has nothing to refer to.
    method.decorator_callees[CorvikLocation{3, 2, 3, 9}] = {
        Target{Target::Kind::Function, function_ref(1, FunctionId::function(0))},
        Target{Target::Kind::Overrides, function_ref(2, FunctionId::class_field(1, 2))},
        Target{Target::Kind::FormatString, {}}};
    method.overridden_base_method = function_ref(3, FunctionId::function(8));

    // The counterpart of `method`: of the seven flags that `expect_function` compares, each is set
    // true in one of these two definitions. Name location, defining class and overridden method
    // are left unset here and set there, so that both presence and absence are exercised.
    FunctionDefinition &top = defs.function_definitions[FunctionId::module_top_level()];
    top.name = "$toplevel";
    top.is_def_statement = false;
    top.is_stub = true;
    top.is_overload = true;
    top.is_staticmethod = true;
    top.is_property_getter = true;

    ClassDefinition &cls = defs.class_definitions[2];
    cls.class_id = 2;
    cls.name = "C";
    cls.name_location = {2, 7, 2, 8};
    cls.bases = {class_ref(0, 1), class_ref(7, 3)};
    cls.mro = std::vector<ClassRef>{class_ref(12, 2), class_ref(0, 1)};
    cls.parent = ScopeParent{ScopeParent::Kind::Function, 6};
    cls.is_dataclass = true;
    cls.is_typed_dict = true;
    // Field "a" has each optional part and "b" has none, which tests the absent text, the absent
    // location and the zero that stands for no declaration kind.
    cls.fields["a"] = CorvikClassField{&annotated, "int | None", CorvikLocation{3, 5, 3, 6},
                                       ClassFieldDeclarationKind::DefinedInMethod};
    cls.fields["b"] = CorvikClassField{&plain, std::nullopt, std::nullopt, std::nullopt};
    cls.decorator_callees[CorvikLocation{1, 1, 1, 5}] = {
        Target{Target::Kind::Function, function_ref(4, FunctionId::decorated_target(5))}};
    // Parent and resolution order are left as they are by default. The test expects them to read
    // back as the top-level parent and the cyclic variant, and finds this class at index 1: it is
    // entered second and has the larger id.
    ClassDefinition &cyclic = defs.class_definitions[5];
    cyclic.class_id = 5;
    cyclic.name = "Cycle";
    cyclic.is_synthesized = true;
    cyclic.is_named_tuple = true;

    // The test reads these two by position, "g" first. The null type of the second must come back
    // as an absent pointer rather than as an empty description.
    defs.global_variables["g"] = GlobalVariable{&annotated, {9, 1, 9, 2}};
    defs.global_variables["untyped"] = GlobalVariable{nullptr, {10, 1, 10, 8}};
  }
};

// Shared by the named parameters and the two variadic kinds, whose reader types differ but offer
// the same two getters. The annotation pointer is dereferenced without a check, so a sample
// parameter has to have one.
template <class Kind> void expect_parameter_fields(Kind r, const FunctionParameter &p) {
  ASSERT_EQ(r.hasName(), p.name.has_value());
  if (p.name) {
    EXPECT_EQ(std::string(r.getName().cStr()), *p.name);
  }
  expect_type(r.getAnnotation(), *p.annotation);
}

// The tag is asserted before the switch, so the getter chosen below matches both the message and
// the expected kind. `required` exists for the three named kinds alone; for the variadic two, the
// sample's value is not compared.
void expect_parameter(w::Parameter::Reader r, const FunctionParameter &p) {
  ASSERT_EQ(static_cast<uint16_t>(r.which()), static_cast<uint16_t>(p.kind));
  const auto named = [&](w::NamedParameter::Reader n) {
    expect_parameter_fields(n, p);
    EXPECT_EQ(n.getRequired(), p.required);
  };
  switch (r.which()) {
  case w::Parameter::POS_ONLY:
    return named(r.getPosOnly());
  case w::Parameter::POS:
    return named(r.getPos());
  case w::Parameter::KW_ONLY:
    return named(r.getKwOnly());
  case w::Parameter::VAR_ARG:
    return expect_parameter_fields(r.getVarArg(), p);
  case w::Parameter::KWARGS:
    return expect_parameter_fields(r.getKwargs(), p);
  }
}

void expect_function(w::FunctionDefinition::Reader r, const FunctionId &id,
                     const FunctionDefinition &f) {
  EXPECT_EQ(std::string(r.getName().cStr()), f.name);
  EXPECT_EQ(static_cast<uint16_t>(r.getParent().which()), static_cast<uint16_t>(f.parent.kind));
  // The id is compared for a class parent alone, the one kind with an id that the function samples
  // use. For another kind of parent the tag comparison above is the whole check.
  if (f.parent.kind == ScopeParent::Kind::Class) {
    EXPECT_EQ(r.getParent().getClass(), f.parent.id);
  }
  ASSERT_EQ(r.hasDefiningClass(), f.defining_class.has_value());
  if (f.defining_class) expect_class_ref(r.getDefiningClass(), *f.defining_class);
  EXPECT_EQ(std::string(r.getFunctionId().cStr()), id.serialize_to_string());
  const auto sigs = r.getUndecoratedSignatures();
  ASSERT_EQ(sigs.size(), f.undecorated_signatures.size());
  for (unsigned i = 0; i < sigs.size(); ++i) {
    const FunctionSignature &s = f.undecorated_signatures[i];
    const auto params = sigs[i].getParameters();
    EXPECT_EQ(static_cast<uint16_t>(params.which()), static_cast<uint16_t>(s.params_kind));
    expect_type(sigs[i].getReturnAnnotation(), *s.return_annotation);
    // An ellipsis or a parameter specification has no list in the union, and asking for the list
    // of a variant that is not set is an error. Hence the loop goes on to the next signature
    // before the parameters are read.
    if (s.params_kind != FunctionSignature::ParamsKind::List) continue;
    ASSERT_EQ(params.getList().size(), s.parameters.size());
    for (unsigned k = 0; k < s.parameters.size(); ++k) {
      expect_parameter(params.getList()[k], s.parameters[k]);
    }
  }
  expect_captured(r.getCapturedVariables(), f.captured_variables);
  expect_decorators(r.getDecoratorCallees(), f.decorator_callees);
  ASSERT_EQ(r.hasOverriddenBaseMethod(), f.overridden_base_method.has_value());
  if (f.overridden_base_method)
    expect_function_ref(r.getOverriddenBaseMethod(), *f.overridden_base_method);
  ASSERT_EQ(r.hasNameLocation(), f.name_location.has_value());
  if (f.name_location) expect_location(r.getNameLocation(), *f.name_location);
  EXPECT_EQ(r.getIsOverload(), f.is_overload);
  EXPECT_EQ(r.getIsStaticmethod(), f.is_staticmethod);
  EXPECT_EQ(r.getIsClassmethod(), f.is_classmethod);
  EXPECT_EQ(r.getIsPropertyGetter(), f.is_property_getter);
  EXPECT_EQ(r.getIsPropertySetter(), f.is_property_setter);
  EXPECT_EQ(r.getIsStub(), f.is_stub);
  EXPECT_EQ(r.getIsDefStatement(), f.is_def_statement);
}

void expect_class(w::ClassDefinition::Reader r, const ClassDefinition &c) {
  EXPECT_EQ(r.getClassId(), c.class_id);
  EXPECT_EQ(r.getIsSynthesized(), c.is_synthesized);
  EXPECT_EQ(r.getIsDataclass(), c.is_dataclass);
  EXPECT_EQ(r.getIsNamedTuple(), c.is_named_tuple);
  EXPECT_EQ(r.getIsTypedDict(), c.is_typed_dict);
  expect_location(r.getNameLocation(), c.name_location);
  EXPECT_EQ(std::string(r.getName().cStr()), c.name);
  ASSERT_EQ(r.getBases().size(), c.bases.size());
  for (unsigned i = 0; i < c.bases.size(); ++i) expect_class_ref(r.getBases()[i], c.bases[i]);
  // The order is a union: resolved with a list of classes, or cyclic. An unset `mro` in the
  // definition must read back as not resolved, and then there is no list to compare.
  ASSERT_EQ(r.getMro().isResolved(), c.mro.has_value());
  if (c.mro) {
    ASSERT_EQ(r.getMro().getResolved().size(), c.mro->size());
    for (unsigned i = 0; i < c.mro->size(); ++i)
      expect_class_ref(r.getMro().getResolved()[i], (*c.mro)[i]);
  }
  EXPECT_EQ(static_cast<uint16_t>(r.getParent().which()), static_cast<uint16_t>(c.parent.kind));
  if (c.parent.kind == ScopeParent::Kind::Function) {
    EXPECT_EQ(r.getParent().getFunction(), c.parent.id);
  }
  ASSERT_EQ(r.getFields().size(), c.fields.size());
  unsigned i = 0;
  for (const auto &[name, field] : c.fields) {
    const auto f = r.getFields()[i++];
    EXPECT_EQ(std::string(f.getName().cStr()), name);
    expect_type(f.getType(), *field.type);
    ASSERT_EQ(f.hasExplicitAnnotation(), field.explicit_annotation.has_value());
    if (field.explicit_annotation) {
      EXPECT_EQ(std::string(f.getExplicitAnnotation().cStr()), *field.explicit_annotation);
    }
    ASSERT_EQ(f.hasLocation(), field.location.has_value());
    if (field.location) expect_location(f.getLocation(), *field.location);
    // Stored shifted by one, so that zero can mean that no kind is known. The enumerator numbered
    // 0 reads back as 1, and a field without a kind, such as "b" in the sample, as 0.
    EXPECT_EQ(static_cast<uint16_t>(f.getDeclarationKind()),
              field.declaration_kind ? static_cast<uint16_t>(*field.declaration_kind) + 1 : 0);
  }
  expect_decorators(r.getDecoratorCallees(), c.decorator_callees);
}

TEST(CorvikCapnpWriter, DefinitionsReadBackFieldByField) {
  const DefinitionsSample sample;
  FileBytes bytes;
  ASSERT_TRUE(encode_definitions(CorvikFormat::CapnProto, kHeader, sample.defs, bytes));
  Decoded decoded(bytes);
  const auto root = decoded.root<w::Definitions>();
  expect_header(root);
  ASSERT_EQ(root.getFunctionDefinitions().size(), sample.defs.function_definitions.size());
  unsigned i = 0;
  // The lists carry no separate index, so the writer must keep the order in which the map
  // iterates; `i` pairs the two up and is reset before the classes.
  for (const auto &[id, f] : sample.defs.function_definitions)
    expect_function(root.getFunctionDefinitions()[i++], id, f);
  ASSERT_EQ(root.getClassDefinitions().size(), sample.defs.class_definitions.size());
  i = 0;
  for (const auto &[id, c] : sample.defs.class_definitions)
    expect_class(root.getClassDefinitions()[i++], c);
  // The top-level parent sets the tag alone; a cyclic class's order is the second variant.
  EXPECT_TRUE(root.getClassDefinitions()[1].getParent().isTopLevel());
  EXPECT_TRUE(root.getClassDefinitions()[1].getMro().isCyclic());
  const auto globals = root.getGlobalVariables();
  ASSERT_EQ(globals.size(), 2u);
  EXPECT_EQ(std::string(globals[0].getName().cStr()), "g");
  expect_type(globals[0].getType(), sample.annotated);
  expect_location(globals[0].getLocation(), {9, 1, 9, 2});
  EXPECT_EQ(std::string(globals[1].getName().cStr()), "untyped");
  EXPECT_FALSE(globals[1].hasType());
  expect_location(globals[1].getLocation(), {10, 1, 10, 8});
}

// ---- Expression types, and the bytes the library's builder writes.

// Many functions with texts of many lengths, so that the message takes several segments and
// some small objects still fit into an earlier one.
struct TypesSample {
  // `functions` holds addresses of elements of `types`. The vector gets its final size before the
  // first address is taken and must not grow afterwards, or the type tables would point to freed
  // memory.
  std::vector<CorvikType> types;
  ModuleTypeOfExpressions functions;

  TypesSample(uint32_t count, uint32_t spread) {
    types.resize(spread);
    for (uint32_t i = 0; i < spread; ++i) {
      // Lengths run from 0 to at most 300 without a simple pattern: entry 0 is empty, entry 1 has
      // 37 letters, entry 8 has 296 and entry 9 has 32. Texts of so many sizes leave different
      // amounts of room at a segment's end.
      types[i].string = std::string((i * 37) % 301, static_cast<char>('a' + i % 26));
      types[i].scalar.is_float = i % 3 == 0;
      // Type `i` gets `i % 4` classes and the class at `k` has `k` modifiers. Type 3, for example,
      // has three classes with zero, one and two modifiers, and type 4 has no classes.
      for (uint32_t k = 0; k < i % 4; ++k) {
        types[i].classes.push_back(
            {class_ref(i, k), std::vector<TypeModifier>(k, TypeModifier::Awaitable)});
      }
      types[i].is_exhaustive = i % 2 == 1;
    }
    for (uint32_t f = 0; f < count; ++f) {
      FunctionTypeOfExpressions &entry = functions[FunctionId::function(f)];
      for (uint32_t k = 0; k < f % 5; ++k) entry.type_table.push_back(&types[(f + k) % spread]);
      // Locations point into the type table and wrap around it. Function 13 has three types and
      // six locations with indices 0, 1, 2, 0, 1, 2. Function 5 has an empty table but five
      // locations, and the test for emptiness avoids a remainder by zero.
      for (uint32_t k = 0; k < f % 7; ++k) {
        entry.locations.emplace_back(CorvikLocation{f, k, f + 1, k + 2},
                                     entry.type_table.empty() ? 0 : k % entry.type_table.size());
      }
    }
  }
};

// The same message built with the library's builder, as the writer's bytes must come out.
std::string library_bytes(const ModuleHeader &h, const ModuleTypeOfExpressions &functions) {
  // The order of the calls below is part of the expected result. The builder allocates an object
  // when its `set` or `init` function is called, so swapping two of these calls would give a
  // message with the same meaning but other bytes. A change in the order in which the writer lays
  // out objects has to be repeated here.
  capnp::MallocMessageBuilder message;
  auto root = message.initRoot<w::TypeOfExpressions>();
  root.setModuleId(h.module_id);
  root.setModuleName(std::string(h.module_name.as_str()));
  auto path = root.initSourcePath();
  path.setKind(static_cast<w::SourcePathKind>(h.source_path.kind()));
  path.setPath(h.source_path.as_path().native());
  auto fns = root.initFunctions(static_cast<unsigned>(functions.size()));
  unsigned i = 0;
  for (const auto &[id, f] : functions) {
    auto b = fns[i++];
    b.setFunctionId(id.serialize_to_string());
    auto table = b.initTypeTable(static_cast<unsigned>(f.type_table.size()));
    for (unsigned k = 0; k < f.type_table.size(); ++k) {
      const CorvikType &t = *f.type_table[k];
      auto tb = table[k];
      tb.setString(t.string);
      auto scalar = tb.initScalar();
      // Setting one flag is enough, because `TypesSample` fills no other. A sample that sets more
      // flags needs the matching setters here, or the two messages would differ.
      scalar.setIsFloat(t.scalar.is_float);
      // Leaves the class names as a null pointer when there are no classes. Initialising an empty
      // struct instead would allocate words that the writer does not write.
      if (t.classes.empty()) continue;
      auto names = tb.initClassNames();
      names.setIsExhaustive(t.is_exhaustive);
      auto classes = names.initClasses(static_cast<unsigned>(t.classes.size()));
      for (unsigned c = 0; c < t.classes.size(); ++c) {
        auto cls = classes[c].initClass();
        cls.setModuleId(t.classes[c].cls.module_id);
        cls.setClassId(t.classes[c].cls.class_id);
        auto mods = classes[c].initModifiers(static_cast<unsigned>(t.classes[c].modifiers.size()));
        for (unsigned m = 0; m < mods.size(); ++m)
          mods.set(m, static_cast<uint16_t>(t.classes[c].modifiers[m]));
      }
    }
    auto locs = b.initLocations(static_cast<unsigned>(f.locations.size()));
    for (unsigned k = 0; k < f.locations.size(); ++k) {
      locs[k].setTypeIndex(f.locations[k].second);
      auto l = locs[k].initLocation();
      l.setStartLine(f.locations[k].first.start_line);
      l.setStartColumn(f.locations[k].first.start_column);
      l.setEndLine(f.locations[k].first.end_line);
      l.setEndColumn(f.locations[k].first.end_column);
    }
  }
  // Puts the segment table in front of the segments, giving the same framed form that the writer
  // produces.
  const kj::Array<capnp::word> words = capnp::messageToFlatArray(message);
  return std::string(reinterpret_cast<const char *>(words.begin()), words.asBytes().size());
}

// From a message of one segment to one of many: far pointers, landing pads in the newest
// segment, and small objects placed back into an earlier segment with room, as the library does.
TEST(CorvikCapnpWriter, TypesSameBytesAsTheLibrarysBuilder) {
  // The sizes grow step by step. The smallest holds one function with neither types nor locations,
  // since function 0 gets none; a failure there concerns the header and the empty lists.
  for (const auto &[count, spread] :
       {std::pair(1u, 1u), std::pair(40u, 7u), std::pair(300u, 13u), std::pair(3000u, 61u)}) {
    const TypesSample sample(count, spread);
    FileBytes bytes;
    ASSERT_TRUE(
        encode_type_of_expressions(CorvikFormat::CapnProto, kHeader, sample.functions, bytes));
    const std::string expected = library_bytes(kHeader, sample.functions);
    EXPECT_EQ(joined(bytes), expected) << count << " functions";
    // A framed message begins with the number of segments less one, little-endian, so a first byte
    // above 2 means at least four segments. Without this check the sample could shrink to one
    // segment and the comparison would pass without having tried a far pointer.
    if (count == 3000) {
      ASSERT_GT(static_cast<uint8_t>(expected[0]), 2u) << "the message takes several segments";
    }
  }
}

// Goes through the reader instead of comparing bytes, so a failure here names the field that is
// wrong, where the byte comparison can tell only that the messages differ.
TEST(CorvikCapnpWriter, TypesReadBackFieldByField) {
  const TypesSample sample(300, 13);
  FileBytes bytes;
  ASSERT_TRUE(
      encode_type_of_expressions(CorvikFormat::CapnProto, kHeader, sample.functions, bytes));
  Decoded decoded(bytes);
  const auto root = decoded.root<w::TypeOfExpressions>();
  expect_header(root);
  ASSERT_EQ(root.getFunctions().size(), sample.functions.size());
  unsigned i = 0;
  for (const auto &[id, f] : sample.functions) {
    const auto r = root.getFunctions()[i++];
    EXPECT_EQ(std::string(r.getFunctionId().cStr()), id.serialize_to_string());
    ASSERT_EQ(r.getTypeTable().size(), f.type_table.size());
    for (unsigned k = 0; k < f.type_table.size(); ++k)
      expect_type(r.getTypeTable()[k], *f.type_table[k]);
    ASSERT_EQ(r.getLocations().size(), f.locations.size());
    for (unsigned k = 0; k < f.locations.size(); ++k) {
      EXPECT_EQ(r.getLocations()[k].getTypeIndex(), f.locations[k].second);
      expect_location(r.getLocations()[k].getLocation(), f.locations[k].first);
    }
  }
}

// ---- Call graphs.

CorvikCallTarget call_target(uint32_t n) {
  // Derives each property from `n` by a different remainder, so that neighbouring targets differ
  // in several fields. For `n` = 5 the target overrides, has receiver class 6 of module 5, is a
  // class method and returns a bool; for `n` = 2 it overrides, has no receiver class and is a
  // static method.
  CorvikCallTarget t;
  t.target = Target{n % 3 == 2 ? Target::Kind::Overrides : Target::Kind::Function,
                    function_ref(n, FunctionId::function(n))};
  t.implicit_receiver = static_cast<ImplicitReceiver>(n % 3);
  t.implicit_dunder_call = n % 2 == 0;
  if (n % 2 == 1) t.receiver_class = class_ref(n, n + 1);
  t.is_class_method = n % 4 == 1;
  t.is_static_method = n % 4 == 2;
  t.return_type.is_bool = n % 5 == 0;
  t.return_type.is_enum = true;
  return t;
}

// One expression of each kind, with the lists and reasons each can hold.
CallGraph every_callees_kind() {
  using Kind = ExpressionCallees::Kind;
  CallGraph graph;
  // Appends an expression named after its position, "expr|0" first, and returns it to be filled
  // in. Each returned reference is finished with before the next call, because a container that
  // grows may move its elements.
  const auto add = [&](Kind kind) -> ExpressionCallees & {
    ExpressionCallees e;
    e.kind = kind;
    return graph.entries()
        .emplace_back("expr|" + std::to_string(graph.size()), std::move(e))
        .second;
  };
  ExpressionCallees &call = add(Kind::Call);
  call.call.call_targets = {call_target(1), call_target(2)};
  call.call.init_targets = {call_target(3)};
  call.call.new_targets = {call_target(4)};
  call.call.higher_order_parameters[0] = {0, {call_target(5)}, UnresolvedReason::Mixed};
  // The index skips 1, which shows that the index is written and not counted. It has neither
  // targets nor a reason, so an empty list and the false variant are covered too.
  call.call.higher_order_parameters[2] = {2, {}, std::nullopt};
  call.call.unresolved = UnresolvedReason::LambdaArgument;
  // A second call with nothing in it: empty target lists, no parameters and no reason. The second
  // stringify and return entries further down do the same for their kinds.
  add(Kind::Call);
  ExpressionCallees &identifier = add(Kind::Identifier);
  identifier.call.call_targets = {call_target(6)};
  identifier.global_targets = {{3, ModuleName::from_str("a"), "G"},
                               {4, ModuleName::from_str("b"), ""}};
  identifier.captured_variables = {{function_ref(12, FunctionId::function(1)), "v"}};
  ExpressionCallees &attribute = add(Kind::AttributeAccess);
  attribute.call.unresolved = UnresolvedReason::UnresolvedMagicDunderAttrDueToNoAttribute;
  attribute.property_setters = {call_target(7)};
  attribute.property_getters = {call_target(8), call_target(9)};
  attribute.global_targets = {{5, ModuleName::from_str("c"), "H"}};
  attribute.is_attribute = true;
  add(Kind::Define).targets = {call_target(10)};
  add(Kind::FormatStringArtificial).targets = {call_target(11)};
  ExpressionCallees &stringify = add(Kind::FormatStringStringify);
  stringify.targets = {call_target(12)};
  stringify.unresolved = UnresolvedReason::UnexpectedNewMethod;
  add(Kind::FormatStringStringify);
  ExpressionCallees &ret = add(Kind::Return);
  ret.targets = {call_target(13)};
  ret.arguments = {ReturnShimArgument::ReturnExpressionElement,
                   ReturnShimArgument::ReturnExpression};
  add(Kind::Return);
  return graph;
}

void expect_expression(w::ExpressionCallees::Reader r, const ExpressionCallees &e) {
  using Kind = ExpressionCallees::Kind;
  // The tag must equal the number of the expected kind before the switch reads a variant, so the
  // enumerators of `Kind` have to follow the order of the schema's union.
  ASSERT_EQ(static_cast<uint16_t>(r.which()), static_cast<uint16_t>(e.kind));
  switch (e.kind) {
  case Kind::Call:
    return expect_call_callees(r.getCall(), e.call);
  case Kind::Identifier:
    expect_call_callees(r.getIdentifier().getIfCalled(), e.call);
    expect_globals(r.getIdentifier().getGlobalTargets(), e.global_targets);
    return expect_captured(r.getIdentifier().getCapturedVariables(), e.captured_variables);
  case Kind::AttributeAccess:
    expect_call_callees(r.getAttributeAccess().getIfCalled(), e.call);
    expect_call_targets(r.getAttributeAccess().getPropertySetters(), e.property_setters);
    expect_call_targets(r.getAttributeAccess().getPropertyGetters(), e.property_getters);
    expect_globals(r.getAttributeAccess().getGlobalTargets(), e.global_targets);
    EXPECT_EQ(r.getAttributeAccess().getIsAttribute(), e.is_attribute);
    return;
  case Kind::Define:
    return expect_call_targets(r.getDefine().getTargets(), e.targets);
  case Kind::FormatStringArtificial:
    return expect_call_targets(r.getFormatStringArtificial().getTargets(), e.targets);
  case Kind::FormatStringStringify: {
    const auto f = r.getFormatStringStringify();
    expect_call_targets(f.getTargets(), e.targets);
    // Here the reason is a struct with a presence number instead of the two-variant union read by
    // `expect_unresolved`. It must exist even when there is no reason, with `present` at 0.
    ASSERT_TRUE(f.hasUnresolved());
    EXPECT_EQ(f.getUnresolved().getPresent(), e.unresolved ? 1 : 0);
    if (e.unresolved) {
      EXPECT_EQ(static_cast<uint16_t>(f.getUnresolved().getReason()),
                static_cast<uint16_t>(*e.unresolved));
    }
    return;
  }
  case Kind::Return: {
    expect_call_targets(r.getReturn().getTargets(), e.targets);
    const auto args = r.getReturn().getArguments();
    ASSERT_EQ(args.size(), e.arguments.size());
    for (unsigned k = 0; k < args.size(); ++k)
      EXPECT_EQ(static_cast<uint16_t>(args[k]), static_cast<uint16_t>(e.arguments[k]));
    return;
  }
  }
}

TEST(CorvikCapnpWriter, CallGraphsReadBackFieldByField) {
  ModuleCallGraphs graphs;
  graphs[FunctionId::function(2)] = every_callees_kind();
  // Indexing alone creates the entry, so this function has an empty graph. It must still appear in
  // the message, with an expression list of length zero.
  graphs[FunctionId::class_top_level(1)];
  graphs[FunctionId::module_top_level()] = every_callees_kind();
  FileBytes bytes;
  ASSERT_TRUE(encode_call_graphs(CorvikFormat::CapnProto, kHeader, graphs, bytes));
  Decoded decoded(bytes);
  const auto root = decoded.root<w::CallGraphs>();
  expect_header(root);
  ASSERT_EQ(root.getCallGraphs().size(), graphs.size());
  unsigned i = 0;
  for (const auto &[id, graph] : graphs) {
    const auto r = root.getCallGraphs()[i++];
    EXPECT_EQ(std::string(r.getFunctionId().cStr()), id.serialize_to_string());
    ASSERT_EQ(r.getExpressions().size(), graph.size());
    for (unsigned k = 0; k < graph.size(); ++k) {
      EXPECT_EQ(std::string_view(r.getExpressions()[k].getExpressionIdentifier().cStr()),
                std::string_view(graph[k].first));
      expect_expression(r.getExpressions()[k].getCallees(), graph[k].second);
    }
  }
}

} // namespace
} // namespace torvane::corvik
