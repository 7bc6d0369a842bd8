// The Cap'n Proto form of the corvik files over the schema in corvik.capnp, framed as one unpacked
// stream message: the module files written word by word (`MessageWords`), the errors and project
// files, written once a run, with the library's message builder. Nothing is left out here:
// empty lists have length 0, absent flags are zero bits, absent optional structs are null
// pointers. Paths that are not valid UTF-8 are written with U+FFFD in place of bad bytes.

#include "lib/report/corvik/capnp_message.h"
#include "lib/report/corvik/corvik.capnp.h"
#include "lib/report/corvik/writers.h"

#include "util/check.h"
#include "util/line_index.h"

#include <capnp/message.h>
#include <capnp/serialize.h>
#include <kj/io.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace torvane::corvik {

namespace internal {
// The JSON counterparts of the `capnp_*` functions below. The `encode_*` functions at the end
// choose between the two by format and hand on the Status or Result that these return.
Status json_definitions(const ModuleHeader &, const CorvikModuleDefinitions &, FileBytes &out);
Status json_type_of_expressions(const ModuleHeader &, const ModuleTypeOfExpressions &,
                                FileBytes &out);
Status json_call_graphs(const ModuleHeader &, const ModuleCallGraphs &, FileBytes &out);
Result<std::string> json_errors(const std::vector<CorvikTypeError> &);
Result<std::string> json_project_file(const CorvikProjectFile &);
} // namespace internal

namespace {

namespace w = wire;

// Used for the files built with the library. `ModuleMessage::location` writes the same struct by
// field position, so a change to the schema's Location has to be made in both.
void set_location(w::Location::Builder b, const CorvikLocation &l) {
  b.setStartLine(l.start_line);
  b.setStartColumn(l.start_column);
  b.setEndLine(l.end_line);
  b.setEndColumn(l.end_column);
}

// The library-builder twin of `ModuleMessage::put_class_ref`; both have to follow the same schema
// struct.
void set_class_ref(w::ClassRef::Builder b, const ClassRef &c) {
  b.setModuleId(c.module_id);
  b.setClassId(c.class_id);
}

// The kind is cast by number, so the values of the path's kind have to match those of the schema's
// SourcePathKind. The path's native bytes need not be UTF-8, hence the replacement before they
// become a text.
void set_source_path(w::SourcePath::Builder b, const ModulePath &path) {
  b.setKind(static_cast<w::SourcePathKind>(path.kind()));
  b.setPath(replace_invalid_utf8(path.as_path().native()));
}

// Appends what the library writes to a string.
class AppendingOutput final : public kj::OutputStream {
public:
  // Keeps a reference, so the string has to outlive this object.
  explicit AppendingOutput(std::string &out) : out_(out) {}
  // One message can arrive in several calls, the segment table and then the segments, so each call
  // adds to the end and none may overwrite.
  void write(const void *buffer, size_t size) override {
    out_.append(static_cast<const char *>(buffer), size);
  }

private:
  std::string &out_;
};

// The message in the standard unpacked stream framing, appended to `out`.
void frame(::capnp::MessageBuilder &message, std::string &out) {
  // Sized once: growing the buffer while the segments arrive would copy it again.
  out.reserve(out.size() + ::capnp::computeSerializedSizeInWords(message) * sizeof(capnp::word));
  // The stream has no buffer of its own, so there is nothing to flush: the bytes are in `out` once
  // `writeMessage` returns.
  AppendingOutput output(out);
  ::capnp::writeMessage(output, message);
}

// ---- The module files, written word by word. Each `put_*` fills a struct allocated already;
// objects are allocated in the order the fields are listed in, which decides where they go.

using Place = MessageWords::Place;
using Struct = MessageWords::Struct;

// Builds one module file. Fields are addressed by position, not name: the index given to `set_u16`
// or `set_u32` counts values of that width from the struct's start, `set_bit` counts bits, and
// `pointer(i)` counts slots after the data words. So u32 1, u16 2 and bit 32 all begin at byte 4.
// The generated classes supply only the struct sizes; the positions are written out here and have
// to be changed by hand when the schema's layout changes.
class ModuleMessage {
public:
  // Has to be called once, before any `put_*`: it creates the first segment, whose first word is
  // the root pointer. The three root structs share this beginning (module id at u32 0, name and
  // source path at pointers 0 and 1), so the contents of each start at pointer 2.
  template <class Root> Struct init_root(const ModuleHeader &h) {
    const Struct root = m_.init_root<Root>();
    m_.set_u32(root, 0, h.module_id);
    m_.set_text(root.pointer(0), h.module_name.as_str());
    const Struct path = m_.init_struct<w::SourcePath>(root.pointer(1));
    m_.set_u16(path, 0, static_cast<uint16_t>(h.source_path.kind()));
    // `set_text` copies bytes without looking at them, so bad UTF-8 has to be replaced first. The
    // temporary string lasts until the call ends, which is long enough for the copy.
    m_.set_text(path.pointer(0), replace_invalid_utf8(h.source_path.as_path().native()));
    return root;
  }
  // Ends the message: the buffers move to `out`, so nothing can be put into this object
  // afterwards.
  void frame_into(FileBytes &out) { m_.frame_into(out); }

  void put_definitions(Struct root, const CorvikModuleDefinitions &defs);
  void put_function_types(Struct root, const ModuleTypeOfExpressions &types);
  void put_call_graphs(Struct root, const ModuleCallGraphs &graphs);

private:
  // Places all elements at once, zeroed and next to each other; what their pointers refer to is
  // allocated later, as each element is filled. The elements stay valid meanwhile, because a new
  // segment gets a buffer of its own and never moves the words of an earlier one. A count of 0
  // still takes a tag word, which makes an empty list differ from a null pointer.
  template <class T> MessageWords::StructList list(Place ref, size_t count) {
    return m_.init_struct_list<T>(ref, static_cast<uint32_t>(count));
  }
  // Allocates the struct itself, unlike the `put_*` methods, so an absent location is expressed by
  // not calling this.
  void location(Place ref, const CorvikLocation &l) {
    const Struct s = m_.init_struct<w::Location>(ref);
    m_.set_u32(s, 0, l.start_line);
    m_.set_u32(s, 1, l.start_column);
    m_.set_u32(s, 2, l.end_line);
    m_.set_u32(s, 3, l.end_column);
  }
  // Takes a struct already placed, because a class reference occurs both as a list element, where
  // the list has allocated it, and behind a pointer of its own, where the caller does.
  void put_class_ref(Struct s, const ClassRef &c) {
    m_.set_u32(s, 0, c.module_id);
    m_.set_u32(s, 1, c.class_id);
  }
  void class_refs(Place ref, const std::vector<ClassRef> &refs) {
    const auto elements = list<w::ClassRef>(ref, refs.size());
    for (size_t i = 0; i < refs.size(); ++i) put_class_ref(elements[i], refs[i]);
  }
  // The id is formatted into a local buffer, and the length `write_text` returns bounds the view.
  // `set_text` copies the bytes into the message, so the buffer may go when this returns.
  void function_id(Place ref, const FunctionId &id) {
    char text[FunctionId::kMaxTextSize + 1];
    m_.set_text(ref, std::string_view(text, id.write_text(text)));
  }
  void function_ref(Place ref, const FunctionRef &f) {
    const Struct s = m_.init_struct<w::FunctionRef>(ref);
    m_.set_u32(s, 0, f.module_id);
    function_id(s.pointer(0), f.function_id);
  }
  // The struct is allocated even when all four flags are false, so a reader finds zero bits and
  // not a null pointer.
  void scalar(Place ref, const ScalarTypeProperties &p) {
    const Struct s = m_.init_struct<w::ScalarTypeProperties>(ref);
    m_.set_bit(s, 0, p.is_bool);
    m_.set_bit(s, 1, p.is_int);
    m_.set_bit(s, 2, p.is_float);
    m_.set_bit(s, 3, p.is_enum);
  }
  void put_corvik_type(Struct s, const CorvikType &t);
  void corvik_type(Place ref, const CorvikType &t) {
    put_corvik_type(m_.init_struct<w::CorvikType>(ref), t);
  }
  void scope_parent(Place ref, const ScopeParent &p) {
    const Struct s = m_.init_struct<w::ScopeParent>(ref);
    // The union's tag is bits 32-47; a top-level parent sets it alone.
    m_.set_u16(s, 2, static_cast<uint16_t>(p.kind));
    // The id takes bits 0-31, just below the tag. For a top-level parent those bits keep the zeros
    // from allocation, whatever `p.id` holds.
    if (p.kind != ScopeParent::Kind::TopLevel) m_.set_u32(s, 0, p.id);
  }
  // The kind is the union's tag, written by number. A format string target names no function, so
  // its pointer 0 stays null.
  void put_target(Struct s, const Target &t) {
    m_.set_u16(s, 0, static_cast<uint16_t>(t.kind));
    if (t.kind != Target::Kind::FormatString) function_ref(s.pointer(0), t.function);
  }
  void decorator_callees(Place ref, const DecoratorCallees &callees);
  void put_captured(Struct s, const CapturedVariableRef &c) {
    function_ref(s.pointer(0), c.outer_function);
    m_.set_text(s.pointer(1), c.name);
  }
  void captured_variables(Place ref, const std::vector<CapturedVariableRef> &captures) {
    const auto elements = list<w::CapturedVariable>(ref, captures.size());
    for (size_t i = 0; i < captures.size(); ++i) put_captured(elements[i], captures[i]);
  }
  void put_parameter(Struct s, const FunctionParameter &p);
  void put_signature(Struct s, const FunctionSignature &sig);
  void put_function(Struct s, const FunctionId &id, const FunctionDefinition &f);
  void put_class(Struct s, const ClassDefinition &c);
  void put_field(Struct s, const std::string &name, const CorvikClassField &field);
  // The struct is always placed, and its first 16 bits tell the two cases apart: 0 for resolved,
  // which is how it was allocated, and 1 for unresolved, with the reason in the next 16 bits.
  void unresolved(Place ref, const Unresolved &u) {
    const Struct s = m_.init_struct<w::Unresolved>(ref);
    if (!u) return;
    m_.set_u16(s, 0, 1);
    m_.set_u16(s, 1, static_cast<uint16_t>(*u));
  }
  void put_call_target(Struct s, const CorvikCallTarget &t);
  // Each target is written in full, with its nested objects, before the next one; only the
  // elements themselves lie side by side.
  void call_targets(Place ref, const CallTargets &targets) {
    const auto elements = list<w::CallTarget>(ref, targets.size());
    for (size_t i = 0; i < targets.size(); ++i) put_call_target(elements[i], targets[i]);
  }
  void call_callees(Place ref, const CallCallees &c);
  void global_refs(Place ref, const std::vector<GlobalVariableRef> &refs) {
    const auto elements = list<w::GlobalVariableRef>(ref, refs.size());
    for (size_t i = 0; i < refs.size(); ++i) {
      m_.set_u32(elements[i], 0, refs[i].module_id);
      m_.set_text(elements[i].pointer(0), refs[i].name);
    }
  }
  void put_expression_callees(Struct s, const ExpressionCallees &e);

  // Takes its buffers when constructed and gives them up in `frame_into`, so one ModuleMessage
  // serves one file.
  MessageWords m_;
};

// Fills either a list element (the type table) or a struct allocated by `corvik_type`. The text
// and the scalar flags are always written; the class names are optional.
void ModuleMessage::put_corvik_type(Struct s, const CorvikType &t) {
  m_.set_text(s.pointer(0), t.string);
  scalar(s.pointer(1), t.scalar);
  // With no classes pointer 2 stays null, and `is_exhaustive` is not written either, since its bit
  // is part of the struct left out.
  if (t.classes.empty()) return;
  const Struct names = m_.init_struct<w::ClassNames>(s.pointer(2));
  m_.set_bit(names, 0, t.is_exhaustive);
  const auto entries = list<w::ClassEntry>(names.pointer(0), t.classes.size());
  for (size_t i = 0; i < t.classes.size(); ++i) {
    const ClassWithModifiers &c = t.classes[i];
    put_class_ref(m_.init_struct<w::ClassRef>(entries[i].pointer(0)), c.cls);
    // The pointer goes straight into the message's words, four 16-bit values to a word: 5
    // modifiers take (5 + 3) / 4 = 2 words, and the three unused values stay zero.
    uint16_t *mods =
        m_.init_u16_list(entries[i].pointer(1), static_cast<uint32_t>(c.modifiers.size()));
    for (size_t k = 0; k < c.modifiers.size(); ++k) mods[k] = static_cast<uint16_t>(c.modifiers[k]);
  }
}

// The list is sized from the container first and then filled in its iteration order, so `i` ends
// at `callees.size()`. Each entry holds the location at pointer 0 and its targets at pointer 1.
void ModuleMessage::decorator_callees(Place ref, const DecoratorCallees &callees) {
  const auto elements = list<w::DecoratorCallees>(ref, callees.size());
  uint32_t i = 0;
  for (const auto &[loc, targets] : callees) {
    const Struct entry = elements[i++];
    location(entry.pointer(0), loc);
    const auto ts = list<w::Target>(entry.pointer(1), targets.size());
    for (size_t k = 0; k < targets.size(); ++k) put_target(ts[k], targets[k]);
  }
}

// A parameter's union tag is its kind; named kinds hold `required`, the star kinds do not.
void ModuleMessage::put_parameter(Struct s, const FunctionParameter &p) {
  // The tag is the kind's number, so the enumerators have to keep the order of the schema's union.
  m_.set_u16(s, 0, static_cast<uint16_t>(p.kind));
  const bool star =
      p.kind == FunctionParameter::Kind::VarArg || p.kind == FunctionParameter::Kind::Kwargs;
  // Both variants share pointer 0, and only the tag says which struct is there. Name and
  // annotation have the same slots in the two, so the lines below serve both.
  const Struct b = star ? m_.init_struct<w::StarParameter>(s.pointer(0))
                        : m_.init_struct<w::NamedParameter>(s.pointer(0));
  if (p.name) m_.set_text(b.pointer(0), *p.name);
  // Dereferenced without a test: every parameter needs an annotation, while its name may be
  // absent.
  corvik_type(b.pointer(1), *p.annotation);
  // `set_bit` does not check the struct's size, so a bit the star struct does not have must not be
  // written: it could land in whatever follows the struct's data.
  if (!star) m_.set_bit(b, 0, p.required);
}

void ModuleMessage::put_signature(Struct s, const FunctionSignature &sig) {
  const Struct params = m_.init_struct<w::Parameters>(s.pointer(0));
  m_.set_u16(params, 0, static_cast<uint16_t>(sig.params_kind));
  // Only an explicit list has parameters to write. A list with none gets an empty list, whereas
  // the other kinds leave the pointer null and are told apart by the tag.
  if (sig.params_kind == FunctionSignature::ParamsKind::List) {
    const auto elements = list<w::Parameter>(params.pointer(0), sig.parameters.size());
    for (size_t i = 0; i < sig.parameters.size(); ++i)
      put_parameter(elements[i], sig.parameters[i]);
  }
  corvik_type(s.pointer(1), *sig.return_annotation);
}

// The pointer slots are filled in rising order, 0 to 8, with the optional ones skipped when
// absent. Moving a line would move objects in the file even though each slot kept its meaning.
void ModuleMessage::put_function(Struct s, const FunctionId &id, const FunctionDefinition &f) {
  m_.set_text(s.pointer(0), f.name);
  scope_parent(s.pointer(1), f.parent);
  if (f.defining_class) put_class_ref(m_.init_struct<w::ClassRef>(s.pointer(2)), *f.defining_class);
  function_id(s.pointer(3), id);
  const auto sigs = list<w::Signature>(s.pointer(4), f.undecorated_signatures.size());
  for (size_t k = 0; k < f.undecorated_signatures.size(); ++k)
    put_signature(sigs[k], f.undecorated_signatures[k]);
  captured_variables(s.pointer(5), f.captured_variables);
  decorator_callees(s.pointer(6), f.decorator_callees);
  if (f.overridden_base_method) function_ref(s.pointer(7), *f.overridden_base_method);
  if (f.name_location) location(s.pointer(8), *f.name_location);
  // The position in this array is the bit number, so the order is part of the format: `is_stub`,
  // at index 5, sets 0x20 in the struct's first byte. A new flag goes at the end, where the schema
  // adds its bit.
  const bool flags[] = {f.is_overload,        f.is_staticmethod,    f.is_classmethod,
                        f.is_property_getter, f.is_property_setter, f.is_stub,
                        f.is_def_statement};
  for (unsigned bit = 0; bit < std::size(flags); ++bit) m_.set_bit(s, bit, flags[bit]);
}

// The name comes from the key of the class's field container. `field.type` has to be set; the
// annotation, location and declaration kind are optional.
void ModuleMessage::put_field(Struct s, const std::string &name, const CorvikClassField &field) {
  m_.set_text(s.pointer(0), name);
  corvik_type(s.pointer(1), *field.type);
  if (field.explicit_annotation) m_.set_text(s.pointer(2), *field.explicit_annotation);
  if (field.location) location(s.pointer(3), *field.location);
  // 0 says absent, so each kind is written one higher.
  if (field.declaration_kind)
    m_.set_u16(s, 0, static_cast<uint16_t>(static_cast<uint16_t>(*field.declaration_kind) + 1));
}

// The class id fills bits 0-31, so the flags start at 32. Bit 34, for example, is byte 34 / 8 = 4
// with mask 1 << 2.
void ModuleMessage::put_class(Struct s, const ClassDefinition &c) {
  m_.set_u32(s, 0, c.class_id);
  m_.set_bit(s, 32, c.is_synthesized);
  m_.set_bit(s, 33, c.is_dataclass);
  m_.set_bit(s, 34, c.is_named_tuple);
  m_.set_bit(s, 35, c.is_typed_dict);
  location(s.pointer(0), c.name_location);
  m_.set_text(s.pointer(1), c.name);
  class_refs(s.pointer(2), c.bases);
  // Always allocated, so that a class without an MRO can be told from one whose MRO is empty: the
  // first has tag 1 and a null pointer, the second tag 0 and a list of length 0.
  const Struct mro = m_.init_struct<w::Mro>(s.pointer(3));
  if (c.mro) {
    class_refs(mro.pointer(0), *c.mro);
  } else {
    m_.set_u16(mro, 0, 1);
  }
  scope_parent(s.pointer(4), c.parent);
  const auto fields = list<w::ClassField>(s.pointer(5), c.fields.size());
  uint32_t k = 0;
  for (const auto &[name, field] : c.fields) put_field(fields[k++], name, field);
  decorator_callees(s.pointer(6), c.decorator_callees);
}

// Fills pointers 2 to 4 of a root whose header `init_root` has written. Each of the three lists is
// completed, nested objects included, before the next is allocated.
void ModuleMessage::put_definitions(Struct root, const CorvikModuleDefinitions &defs) {
  const auto fns = list<w::FunctionDefinition>(root.pointer(2), defs.function_definitions.size());
  uint32_t i = 0;
  for (const auto &[id, f] : defs.function_definitions) put_function(fns[i++], id, f);
  const auto classes = list<w::ClassDefinition>(root.pointer(3), defs.class_definitions.size());
  // The counter is shared by the three lists and has to restart for each, as element access has no
  // bounds check.
  i = 0;
  // The key is not written; the id in the file is the definition's own `class_id`.
  for (const auto &[id, c] : defs.class_definitions) put_class(classes[i++], c);
  const auto vars = list<w::GlobalVariable>(root.pointer(4), defs.global_variables.size());
  i = 0;
  for (const auto &[name, v] : defs.global_variables) {
    const Struct b = vars[i++];
    m_.set_text(b.pointer(0), name);
    // A variable without a type keeps a null pointer 1, but its location is always written.
    if (v.type) corvik_type(b.pointer(1), *v.type);
    location(b.pointer(2), v.location);
  }
}

// For each function, writes its type table and then its locations, each with the number stored
// beside it. The table keeps its order, entry k at position k, with nothing sorted or merged here.
void ModuleMessage::put_function_types(Struct root, const ModuleTypeOfExpressions &types) {
  const auto fns = list<w::FunctionTypes>(root.pointer(2), types.size());
  uint32_t i = 0;
  for (const auto &[id, f] : types) {
    const Struct b = fns[i++];
    function_id(b.pointer(0), id);
    const auto table = list<w::CorvikType>(b.pointer(1), f.type_table.size());
    for (size_t k = 0; k < f.type_table.size(); ++k) put_corvik_type(table[k], *f.type_table[k]);
    const auto locs = list<w::LocationType>(b.pointer(2), f.locations.size());
    for (size_t k = 0; k < f.locations.size(); ++k) {
      m_.set_u32(locs[k], 0, f.locations[k].second);
      location(locs[k].pointer(0), f.locations[k].first);
    }
  }
}

// The receiver kind takes bits 0-15, so the flags start at bit 16: `is_class_method`, bit 17, is
// byte 2 with mask 2. The receiver class is the only optional part; the target and the scalar
// return type are always placed.
void ModuleMessage::put_call_target(Struct s, const CorvikCallTarget &t) {
  put_target(m_.init_struct<w::Target>(s.pointer(0)), t.target);
  m_.set_u16(s, 0, static_cast<uint16_t>(t.implicit_receiver));
  m_.set_bit(s, 16, t.implicit_dunder_call);
  if (t.receiver_class) put_class_ref(m_.init_struct<w::ClassRef>(s.pointer(1)), *t.receiver_class);
  m_.set_bit(s, 17, t.is_class_method);
  m_.set_bit(s, 18, t.is_static_method);
  scalar(s.pointer(2), t.return_type);
}

// Places every part even when it is empty, so a reader finds lists of length 0 and an unresolved
// struct with tag 0, and no null pointers at this level.
void ModuleMessage::call_callees(Place ref, const CallCallees &c) {
  const Struct s = m_.init_struct<w::CallCallees>(ref);
  call_targets(s.pointer(0), c.call_targets);
  call_targets(s.pointer(1), c.init_targets);
  call_targets(s.pointer(2), c.new_targets);
  const auto params = list<w::HigherOrderParameter>(s.pointer(3), c.higher_order_parameters.size());
  uint32_t i = 0;
  for (const auto &[key, p] : c.higher_order_parameters) {
    const Struct b = params[i++];
    // The parameter's own index is written, not the key it is stored under.
    m_.set_u32(b, 0, p.index);
    call_targets(b.pointer(0), p.call_targets);
    unresolved(b.pointer(1), p.unresolved);
  }
  unresolved(s.pointer(4), c.unresolved);
}

// The callees struct: the union's tag is the kind, its variant's struct at pointer 0.
void ModuleMessage::put_expression_callees(Struct s, const ExpressionCallees &e) {
  using Kind = ExpressionCallees::Kind;
  // The kind's number is the union's tag, so the enumerators have to agree with the schema. Each
  // case below then has to place the struct belonging to that tag, as the tag is all a reader has
  // to interpret pointer 0.
  m_.set_u16(s, 0, static_cast<uint16_t>(e.kind));
  switch (e.kind) {
  case Kind::Call:
    call_callees(s.pointer(0), e.call);
    return;
  case Kind::Identifier: {
    const Struct i = m_.init_struct<w::IdentifierCallees>(s.pointer(0));
    // Here the callees are one level deeper than for a plain call: inside the variant's struct at
    // its pointer 0, beside the global and captured variables.
    call_callees(i.pointer(0), e.call);
    global_refs(i.pointer(1), e.global_targets);
    captured_variables(i.pointer(2), e.captured_variables);
    return;
  }
  case Kind::AttributeAccess: {
    const Struct a = m_.init_struct<w::AttributeAccessCallees>(s.pointer(0));
    call_callees(a.pointer(0), e.call);
    call_targets(a.pointer(1), e.property_setters);
    call_targets(a.pointer(2), e.property_getters);
    global_refs(a.pointer(3), e.global_targets);
    m_.set_bit(a, 0, e.is_attribute);
    return;
  }
  // These two kinds have the same contents and share one struct; the tag written above keeps them
  // apart.
  case Kind::Define:
  case Kind::FormatStringArtificial:
    call_targets(m_.init_struct<w::TargetsOnly>(s.pointer(0)).pointer(0), e.targets);
    return;
  case Kind::FormatStringStringify: {
    const Struct f = m_.init_struct<w::FormatStringStringifyCallees>(s.pointer(0));
    call_targets(f.pointer(0), e.targets);
    // Laid out like the struct `unresolved` writes: tag 1 and then the reason when there is one,
    // all zeros otherwise. It is allocated in both cases.
    const Struct u = m_.init_struct<w::OptionalUnresolved>(f.pointer(1));
    if (e.unresolved) {
      m_.set_u16(u, 0, 1);
      m_.set_u16(u, 1, static_cast<uint16_t>(*e.unresolved));
    }
    return;
  }
  case Kind::Return: {
    const Struct r = m_.init_struct<w::ReturnShimCallees>(s.pointer(0));
    call_targets(r.pointer(0), e.targets);
    uint16_t *args = m_.init_u16_list(r.pointer(1), static_cast<uint32_t>(e.arguments.size()));
    for (size_t k = 0; k < e.arguments.size(); ++k) args[k] = static_cast<uint16_t>(e.arguments[k]);
    return;
  }
  }
  // Each case returns, so this is reached only if `e.kind` holds a value outside the enumeration.
  TORVANE_UNREACHABLE("unknown callees kind");
}

// Each function's expressions are written in the order of its graph, the key text at pointer 0 and
// the callees at pointer 1 of each entry.
void ModuleMessage::put_call_graphs(Struct root, const ModuleCallGraphs &graphs) {
  const auto fns = list<w::FunctionCallGraph>(root.pointer(2), graphs.size());
  uint32_t i = 0;
  for (const auto &[id, graph] : graphs) {
    const Struct b = fns[i++];
    function_id(b.pointer(0), id);
    const auto exprs = list<w::ExpressionEntry>(b.pointer(1), graph.size());
    for (size_t k = 0; k < graph.size(); ++k) {
      m_.set_text(exprs[k].pointer(0), graph[k].first);
      put_expression_callees(m_.init_struct<w::ExpressionCallees>(exprs[k].pointer(1)),
                             graph[k].second);
    }
  }
}

// The root, header included, is made while the argument is evaluated, so it precedes the
// definitions in the message. Names and paths are copied into the words, so `out` does not depend
// on `header` or `defs` afterwards; it does keep the message's buffers alive.
void capnp_definitions(const ModuleHeader &header, const CorvikModuleDefinitions &defs,
                       FileBytes &out) {
  ModuleMessage message;
  message.put_definitions(message.init_root<w::Definitions>(header), defs);
  message.frame_into(out);
}

void capnp_type_of_expressions(const ModuleHeader &header, const ModuleTypeOfExpressions &types,
                               FileBytes &out) {
  ModuleMessage message;
  message.put_function_types(message.init_root<w::TypeOfExpressions>(header), types);
  message.frame_into(out);
}

void capnp_call_graphs(const ModuleHeader &header, const ModuleCallGraphs &graphs, FileBytes &out) {
  ModuleMessage message;
  message.put_call_graphs(message.init_root<w::CallGraphs>(header), graphs);
  message.frame_into(out);
}

// Unlike the module files, the result is a string that owns all its bytes, so the builder and its
// segments can go on return.
std::string capnp_errors(const std::vector<CorvikTypeError> &errors) {
  ::capnp::MallocMessageBuilder message;
  auto root = message.initRoot<w::TypeErrors>();
  auto list = root.initErrors(static_cast<unsigned>(errors.size()));
  for (size_t i = 0; i < errors.size(); ++i) {
    auto b = list[static_cast<unsigned>(i)];
    // The library's text setter takes a NUL-terminated string, which the std::string provides, and
    // copies it, so the temporary need not outlive the call.
    b.setModuleName(std::string(errors[i].module_name.as_str()));
    set_source_path(b.initModulePath(), errors[i].module_path);
    set_location(b.initLocation(), errors[i].location);
    b.setKind(errors[i].kind);
    b.setMessage(errors[i].message);
  }
  std::string out;
  frame(message, out);
  return out;
}

// The lists after the modules are initialised with the exact size of their vectors, since a Cap'n
// Proto list cannot grow once allocated.
std::string capnp_project_file(const CorvikProjectFile &p) {
  ::capnp::MallocMessageBuilder message;
  auto root = message.initRoot<w::ProjectFile>();
  auto modules = root.initModules(static_cast<unsigned>(p.modules.size()));
  unsigned i = 0;
  for (const auto &[id, m] : p.modules) {
    auto b = modules[i++];
    b.setModuleId(m.module_id);
    b.setIsTest(m.is_test);
    b.setIsInterface(m.is_interface);
    b.setIsInit(m.is_init);
    b.setIsInternal(m.is_internal);
    b.setFailedToLoad(m.failed_to_load);
    b.setModuleName(std::string(m.module_name.as_str()));
    set_source_path(b.initSourcePath(), m.source_path);
    // An optional text that is not set stays a null pointer, which the library reads back as the
    // field's default.
    if (m.relative_source_path)
      b.setRelativeSourcePath(replace_invalid_utf8(*m.relative_source_path));
    if (m.info_filename) b.setInfoFilename(*m.info_filename);
    b.setPythonVersion(m.python_version);
    std::string platform;
    // Joins the platforms with a comma and a space, none before the first: "a" and "b" give "a,
    // b", and an empty list gives an empty text.
    for (size_t k = 0; k < m.platforms.size(); ++k) platform += (k ? ", " : "") + m.platforms[k];
    b.setPlatform(platform);
  }
  // Generic because the builder types are long to name. A builder is a handle into the message, so
  // writing through the by-value copy still fills the message's list.
  auto ids = [](auto list, const std::vector<ModuleId> &v) {
    for (size_t k = 0; k < v.size(); ++k) list.set(static_cast<unsigned>(k), v[k]);
  };
  // A list of structs has no plain `set` per value as the id lists do; indexing yields a builder
  // for the element, which is filled in place.
  auto refs = [](auto list, const std::vector<ClassRef> &v) {
    for (size_t k = 0; k < v.size(); ++k) set_class_ref(list[static_cast<unsigned>(k)], v[k]);
  };
  ids(root.initBuiltinModuleIds(static_cast<unsigned>(p.builtin_module_ids.size())),
      p.builtin_module_ids);
  refs(root.initObjectClassRefs(static_cast<unsigned>(p.object_class_refs.size())),
       p.object_class_refs);
  refs(root.initDictClassRefs(static_cast<unsigned>(p.dict_class_refs.size())), p.dict_class_refs);
  ids(root.initTypingModuleIds(static_cast<unsigned>(p.typing_module_ids.size())),
      p.typing_module_ids);
  refs(root.initTypingMappingClassRefs(static_cast<unsigned>(p.typing_mapping_class_refs.size())),
       p.typing_mapping_class_refs);
  std::string out;
  frame(message, out);
  return out;
}

} // namespace

// Every format but Json takes the Cap'n Proto path. That path appends to `out` and reports no
// failure through the Status, whereas the JSON one may return an error.
Status encode_definitions(CorvikFormat format, const ModuleHeader &header,
                          const CorvikModuleDefinitions &definitions, FileBytes &out) {
  if (format == CorvikFormat::Json) return internal::json_definitions(header, definitions, out);
  capnp_definitions(header, definitions, out);
  return Ok{};
}

// Chooses the writer as `encode_definitions` does, for the types of expressions.
Status encode_type_of_expressions(CorvikFormat format, const ModuleHeader &header,
                                  const ModuleTypeOfExpressions &types, FileBytes &out) {
  if (format == CorvikFormat::Json) return internal::json_type_of_expressions(header, types, out);
  capnp_type_of_expressions(header, types, out);
  return Ok{};
}

// The same choice again, for the call graphs.
Status encode_call_graphs(CorvikFormat format, const ModuleHeader &header,
                          const ModuleCallGraphs &graphs, FileBytes &out) {
  if (format == CorvikFormat::Json) return internal::json_call_graphs(header, graphs, out);
  capnp_call_graphs(header, graphs, out);
  return Ok{};
}

// Returns the whole file as a string, with no FileBytes and so no hold on a thread's message
// buffers.
Result<std::string> encode_errors(CorvikFormat format, const std::vector<CorvikTypeError> &errors) {
  if (format == CorvikFormat::Json) return internal::json_errors(errors);
  return capnp_errors(errors);
}

// As for the errors, the result owns its bytes, and only the JSON writer can hand back an error
// Result.
Result<std::string> encode_project_file(CorvikFormat format, const CorvikProjectFile &project) {
  if (format == CorvikFormat::Json) return internal::json_project_file(project);
  return capnp_project_file(project);
}

} // namespace torvane::corvik
