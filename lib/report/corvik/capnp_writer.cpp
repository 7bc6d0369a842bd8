// The Cap'n Proto form of the corvik files, built with the library's message builder over the
// schema in corvik.capnp and framed as one unpacked stream message. Nothing is left out here:
// empty lists have length 0, absent flags are zero bits, absent optional structs are null
// pointers. Paths that are not valid UTF-8 are written with U+FFFD in place of bad bytes.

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
Status json_definitions(const ModuleHeader &, const CorvikModuleDefinitions &, FileBytes &out);
Status json_type_of_expressions(const ModuleHeader &, const ModuleTypeOfExpressions &,
                                FileBytes &out);
Status json_call_graphs(const ModuleHeader &, const ModuleCallGraphs &, FileBytes &out);
Result<std::string> json_errors(const std::vector<CorvikTypeError> &);
Result<std::string> json_project_file(const CorvikProjectFile &);
} // namespace internal

namespace {

namespace w = wire;

// A string's text for a text field. The library's conversion from a string measures it again
// with `strlen`; its size is known.
::capnp::Text::Reader text(const std::string &s) {
  return ::capnp::Text::Reader(s.data(), s.size());
}

void set_location(w::Location::Builder b, const CorvikLocation &l) {
  b.setStartLine(l.start_line);
  b.setStartColumn(l.start_column);
  b.setEndLine(l.end_line);
  b.setEndColumn(l.end_column);
}

void set_class_ref(w::ClassRef::Builder b, const ClassRef &c) {
  b.setModuleId(c.module_id);
  b.setClassId(c.class_id);
}

// A function id's text, kept on the stack while the builder copies it.
class FunctionIdText {
public:
  explicit FunctionIdText(const FunctionId &id) : size_(id.write_text(text_)) {}
  ::capnp::Text::Reader get() const { return ::capnp::Text::Reader(text_, size_); }

private:
  char text_[FunctionId::kMaxTextSize + 1];
  size_t size_;
};

void set_function_ref(w::FunctionRef::Builder b, const FunctionRef &f) {
  b.setModuleId(f.module_id);
  b.setFunctionId(FunctionIdText(f.function_id).get());
}

void set_source_path(w::SourcePath::Builder b, const ModulePath &path) {
  b.setKind(static_cast<w::SourcePathKind>(path.kind()));
  b.setPath(replace_invalid_utf8(path.as_path().native()));
}

void set_scalar(w::ScalarTypeProperties::Builder b, const ScalarTypeProperties &p) {
  b.setIsBool(p.is_bool);
  b.setIsInt(p.is_int);
  b.setIsFloat(p.is_float);
  b.setIsEnum(p.is_enum);
}

void set_corvik_type(w::CorvikType::Builder b, const CorvikType &t) {
  b.setString(text(t.string));
  set_scalar(b.initScalar(), t.scalar);
  if (t.classes.empty()) return;
  auto names = b.initClassNames();
  names.setIsExhaustive(t.is_exhaustive);
  auto list = names.initClasses(static_cast<unsigned>(t.classes.size()));
  for (size_t i = 0; i < t.classes.size(); ++i) {
    auto entry = list[static_cast<unsigned>(i)];
    set_class_ref(entry.initClass(), t.classes[i].cls);
    auto mods = entry.initModifiers(static_cast<unsigned>(t.classes[i].modifiers.size()));
    for (size_t k = 0; k < t.classes[i].modifiers.size(); ++k) {
      mods.set(static_cast<unsigned>(k), static_cast<uint16_t>(t.classes[i].modifiers[k]));
    }
  }
}

void set_scope_parent(w::ScopeParent::Builder b, const ScopeParent &p) {
  switch (p.kind) {
  case ScopeParent::Kind::Function:
    b.setFunction(p.id);
    return;
  case ScopeParent::Kind::Class:
    b.setClass(p.id);
    return;
  case ScopeParent::Kind::TopLevel:
    b.setTopLevel();
    return;
  }
}

void set_target(w::Target::Builder b, const Target &t) {
  switch (t.kind) {
  case Target::Kind::Function:
    set_function_ref(b.initFunction(), t.function);
    return;
  case Target::Kind::Overrides:
    set_function_ref(b.initOverrides(), t.function);
    return;
  case Target::Kind::FormatString:
    b.setFormatString();
    return;
  }
}

void set_decorator_callees(::capnp::List<w::DecoratorCallees>::Builder list,
                           const DecoratorCallees &callees) {
  unsigned i = 0;
  for (const auto &[loc, targets] : callees) {
    auto entry = list[i++];
    set_location(entry.initLocation(), loc);
    auto ts = entry.initTargets(static_cast<unsigned>(targets.size()));
    for (size_t k = 0; k < targets.size(); ++k)
      set_target(ts[static_cast<unsigned>(k)], targets[k]);
  }
}

// A text field from a view, which need not end in NUL: the same bytes `set` writes for a string.
template <class Init> void set_text(Init &&init, std::string_view text) {
  ::capnp::Text::Builder out = init(static_cast<unsigned>(text.size()));
  if (!text.empty()) std::memcpy(out.begin(), text.data(), text.size());
}

void set_captured(w::CapturedVariable::Builder b, const CapturedVariableRef &c) {
  set_function_ref(b.initOuterFunction(), c.outer_function);
  set_text([&](unsigned n) { return b.initName(n); }, c.name);
}

void set_signature(w::Signature::Builder b, const FunctionSignature &s) {
  auto params = b.initParameters();
  switch (s.params_kind) {
  case FunctionSignature::ParamsKind::List: {
    auto list = params.initList(static_cast<unsigned>(s.parameters.size()));
    for (size_t i = 0; i < s.parameters.size(); ++i) {
      const FunctionParameter &p = s.parameters[i];
      auto pb = list[static_cast<unsigned>(i)];
      auto named = [&](w::NamedParameter::Builder n) {
        if (p.name) n.setName(text(*p.name));
        set_corvik_type(n.initAnnotation(), *p.annotation);
        n.setRequired(p.required);
      };
      auto star = [&](w::StarParameter::Builder n) {
        if (p.name) n.setName(text(*p.name));
        set_corvik_type(n.initAnnotation(), *p.annotation);
      };
      switch (p.kind) {
      case FunctionParameter::Kind::PosOnly:
        named(pb.initPosOnly());
        break;
      case FunctionParameter::Kind::Pos:
        named(pb.initPos());
        break;
      case FunctionParameter::Kind::VarArg:
        star(pb.initVarArg());
        break;
      case FunctionParameter::Kind::KwOnly:
        named(pb.initKwOnly());
        break;
      case FunctionParameter::Kind::Kwargs:
        star(pb.initKwargs());
        break;
      }
    }
    break;
  }
  case FunctionSignature::ParamsKind::Ellipsis:
    params.setEllipsis();
    break;
  case FunctionSignature::ParamsKind::ParamSpec:
    params.setParamSpec();
    break;
  }
  set_corvik_type(b.initReturnAnnotation(), *s.return_annotation);
}

void set_unresolved(w::Unresolved::Builder b, const Unresolved &u) {
  if (u) {
    b.setTrue(static_cast<w::UnresolvedReason>(*u));
  } else {
    b.setFalse();
  }
}

void set_call_target(w::CallTarget::Builder b, const CorvikCallTarget &t) {
  set_target(b.initTarget(), t.target);
  b.setImplicitReceiver(static_cast<w::ImplicitReceiver>(t.implicit_receiver));
  b.setImplicitDunderCall(t.implicit_dunder_call);
  if (t.receiver_class) set_class_ref(b.initReceiverClass(), *t.receiver_class);
  b.setIsClassMethod(t.is_class_method);
  b.setIsStaticMethod(t.is_static_method);
  set_scalar(b.initReturnType(), t.return_type);
}

void set_targets(::capnp::List<w::CallTarget>::Builder list,
                 const std::vector<CorvikCallTarget> &targets) {
  for (size_t i = 0; i < targets.size(); ++i)
    set_call_target(list[static_cast<unsigned>(i)], targets[i]);
}

#define TORVANE_CORVIK_INIT_TARGETS(builder, field, targets)                                       \
  set_targets(builder.init##field(static_cast<unsigned>((targets).size())), targets)

void set_call_callees(w::CallCallees::Builder b, const CallCallees &c) {
  TORVANE_CORVIK_INIT_TARGETS(b, CallTargets, c.call_targets);
  TORVANE_CORVIK_INIT_TARGETS(b, InitTargets, c.init_targets);
  TORVANE_CORVIK_INIT_TARGETS(b, NewTargets, c.new_targets);
  auto params =
      b.initHigherOrderParameters(static_cast<unsigned>(c.higher_order_parameters.size()));
  unsigned i = 0;
  for (const auto &[key, p] : c.higher_order_parameters) {
    auto pb = params[i++];
    pb.setIndex(p.index);
    TORVANE_CORVIK_INIT_TARGETS(pb, CallTargets, p.call_targets);
    set_unresolved(pb.initUnresolved(), p.unresolved);
  }
  set_unresolved(b.initUnresolved(), c.unresolved);
}

void set_global_refs(::capnp::List<w::GlobalVariableRef>::Builder list,
                     const std::vector<GlobalVariableRef> &refs) {
  for (size_t i = 0; i < refs.size(); ++i) {
    list[static_cast<unsigned>(i)].setModuleId(refs[i].module_id);
    auto entry = list[static_cast<unsigned>(i)];
    set_text([&](unsigned n) { return entry.initName(n); }, refs[i].name);
  }
}

void set_expression_callees(w::ExpressionCallees::Builder b, const ExpressionCallees &e) {
  switch (e.kind) {
  case ExpressionCallees::Kind::Call:
    set_call_callees(b.initCall(), e.call);
    return;
  case ExpressionCallees::Kind::Identifier: {
    auto i = b.initIdentifier();
    set_call_callees(i.initIfCalled(), e.call);
    set_global_refs(i.initGlobalTargets(static_cast<unsigned>(e.global_targets.size())),
                    e.global_targets);
    auto caps = i.initCapturedVariables(static_cast<unsigned>(e.captured_variables.size()));
    for (size_t k = 0; k < e.captured_variables.size(); ++k) {
      set_captured(caps[static_cast<unsigned>(k)], e.captured_variables[k]);
    }
    return;
  }
  case ExpressionCallees::Kind::AttributeAccess: {
    auto a = b.initAttributeAccess();
    set_call_callees(a.initIfCalled(), e.call);
    TORVANE_CORVIK_INIT_TARGETS(a, PropertySetters, e.property_setters);
    TORVANE_CORVIK_INIT_TARGETS(a, PropertyGetters, e.property_getters);
    set_global_refs(a.initGlobalTargets(static_cast<unsigned>(e.global_targets.size())),
                    e.global_targets);
    a.setIsAttribute(e.is_attribute);
    return;
  }
  case ExpressionCallees::Kind::Define: {
    auto d = b.initDefine();
    TORVANE_CORVIK_INIT_TARGETS(d, Targets, e.targets);
    return;
  }
  case ExpressionCallees::Kind::FormatStringArtificial: {
    auto f = b.initFormatStringArtificial();
    TORVANE_CORVIK_INIT_TARGETS(f, Targets, e.targets);
    return;
  }
  case ExpressionCallees::Kind::FormatStringStringify: {
    auto f = b.initFormatStringStringify();
    TORVANE_CORVIK_INIT_TARGETS(f, Targets, e.targets);
    auto u = f.initUnresolved();
    if (e.unresolved) {
      u.setPresent(1);
      u.setReason(static_cast<w::UnresolvedReason>(*e.unresolved));
    }
    return;
  }
  case ExpressionCallees::Kind::Return: {
    auto r = b.initReturn();
    TORVANE_CORVIK_INIT_TARGETS(r, Targets, e.targets);
    auto args = r.initArguments(static_cast<unsigned>(e.arguments.size()));
    for (size_t k = 0; k < e.arguments.size(); ++k) {
      args.set(static_cast<unsigned>(k), static_cast<w::ReturnShimArgument>(e.arguments[k]));
    }
    return;
  }
  }
}

#undef TORVANE_CORVIK_INIT_TARGETS

// The zeroed segments that the message builders of one thread reuse: a worker builds its
// modules' files one after another, and fresh zeroed memory for each message would be paid
// again in page faults. Only segments up to `kPooledWords` are kept.
struct SegmentPool {
  static constexpr size_t kPooledWords = 16 * 1024;
  std::vector<kj::ArrayPtr<capnp::word>> segments;
  bool busy = false;
  SegmentPool() = default;
  SegmentPool(const SegmentPool &) = delete;
  SegmentPool &operator=(const SegmentPool &) = delete;
  ~SegmentPool() {
    for (kj::ArrayPtr<capnp::word> &s : segments) std::free(s.begin());
  }
};

thread_local SegmentPool segment_pool;

// The segments of a built message, held while its framed bytes point into them: when they are
// no longer needed, pooled ones are zeroed where they were used and given back to the thread's
// pool, others freed.
class HeldSegments {
public:
  struct Segment {
    kj::ArrayPtr<capnp::word> words;
    bool pooled = false;
    // The words written to, to zero before the segment is used again.
    size_t used = 0;
  };
  HeldSegments(SegmentPool *pool, std::vector<Segment> segments)
      : pool_(pool), segments_(std::move(segments)) {}
  HeldSegments(const HeldSegments &) = delete;
  HeldSegments &operator=(const HeldSegments &) = delete;
  ~HeldSegments() {
    for (Segment &s : segments_) {
      if (!s.pooled) {
        std::free(s.words.begin());
        continue;
      }
      std::memset(static_cast<void *>(s.words.begin()), 0, s.used * sizeof(capnp::word));
    }
    if (pool_) pool_->busy = false;
  }

private:
  SegmentPool *pool_;
  std::vector<Segment> segments_;
};

// A message builder that hands out segments of the sizes the library's `MallocMessageBuilder`
// chooses by default (1024 words first, then each as large as all before it together), so the
// framed bytes are the same, but takes them from the thread's pool and zeroes what was used
// before giving them back: when it goes, or when the bytes framed into a file no longer need
// them (`hold_segments`). The pool stays taken as long as its segments are held.
class PooledMessageBuilder final : public ::capnp::MessageBuilder {
public:
  PooledMessageBuilder() : pool_(segment_pool.busy ? nullptr : &segment_pool) {
    if (pool_) pool_->busy = true;
  }
  PooledMessageBuilder(const PooledMessageBuilder &) = delete;
  PooledMessageBuilder &operator=(const PooledMessageBuilder &) = delete;

  ~PooledMessageBuilder() noexcept(false) override { (void)hold_segments(); }

  // Hands the segments, and the pool with them, to the holder returned; the builder must not
  // allocate again.
  std::shared_ptr<HeldSegments> hold_segments() {
    std::vector<HeldSegments::Segment> segments;
    if (!allocated_.empty()) {
      kj::ArrayPtr<const kj::ArrayPtr<const capnp::word>> used = getSegmentsForOutput();
      segments.reserve(allocated_.size());
      for (size_t i = 0; i < allocated_.size(); ++i) {
        Segment &s = allocated_[i];
        size_t words = s.words.size();
        if (i < used.size() && used[i].begin() == s.words.begin()) words = used[i].size();
        segments.push_back(HeldSegments::Segment{s.words, s.pooled, words});
      }
      allocated_.clear();
    }
    SegmentPool *pool = std::exchange(pool_, nullptr);
    if (segments.empty() && pool == nullptr) return nullptr;
    return std::make_shared<HeldSegments>(pool, std::move(segments));
  }

  kj::ArrayPtr<capnp::word> allocateSegment(uint minimum) override {
    constexpr uint kMaxSegmentWords = (1u << 29) - 1;
    const uint size = std::max(minimum, next_size_);
    if (allocated_.empty()) {
      next_size_ = size;
    } else {
      next_size_ = size <= kMaxSegmentWords - next_size_ ? next_size_ + size : kMaxSegmentWords;
    }
    const size_t index = allocated_.size();
    if (pool_ && size <= SegmentPool::kPooledWords) {
      if (index >= pool_->segments.size()) pool_->segments.resize(index + 1);
      kj::ArrayPtr<capnp::word> &slot = pool_->segments[index];
      if (slot.size() < size) {
        std::free(slot.begin());
        slot = {};
        slot = kj::arrayPtr(zeroed(size), size);
      }
      allocated_.push_back(Segment{kj::arrayPtr(slot.begin(), size), true});
    } else {
      allocated_.push_back(Segment{kj::arrayPtr(zeroed(size), size), false});
    }
    return allocated_.back().words;
  }

private:
  static capnp::word *zeroed(size_t words) {
    void *p = std::calloc(words, sizeof(capnp::word));
    TORVANE_CHECK(p != nullptr, "out of memory for a message segment");
    return static_cast<capnp::word *>(p);
  }
  struct Segment {
    kj::ArrayPtr<capnp::word> words;
    bool pooled = false;
  };
  SegmentPool *pool_;
  uint next_size_ = ::capnp::SUGGESTED_FIRST_SEGMENT_WORDS;
  std::vector<Segment> allocated_;
};

// Appends what the library writes to a string or a file's bytes.
template <class Out> class AppendingOutput final : public kj::OutputStream {
public:
  explicit AppendingOutput(Out &out) : out_(out) {}
  void write(const void *buffer, size_t size) override {
    out_.append(static_cast<const char *>(buffer), size);
  }

private:
  Out &out_;
};

// The message in the standard unpacked stream framing, appended to `out`.
void frame(::capnp::MessageBuilder &message, std::string &out) {
  // Sized once: growing the buffer while the segments arrive would copy it again.
  out.reserve(out.size() + ::capnp::computeSerializedSizeInWords(message) * sizeof(capnp::word));
  AppendingOutput<std::string> output(out);
  ::capnp::writeMessage(output, message);
}

// Appends the segment table to the file's bytes and the segments as pieces held where they
// were built: a file's segments are copied nowhere on their way to the disk. A piece of the
// framing that is no segment is copied.
class SegmentsOutput final : public kj::OutputStream {
public:
  SegmentsOutput(FileBytes &out, kj::ArrayPtr<const kj::ArrayPtr<const capnp::word>> segments)
      : out_(out), segments_(segments) {}
  void write(const void *buffer, size_t size) override {
    const char *bytes = static_cast<const char *>(buffer);
    if (is_segment(bytes, size)) {
      out_.append_external(std::string_view(bytes, size));
      segments_started_ = true;
    } else {
      // The file's own bytes come before the pieces held elsewhere: framing written after a
      // segment would land out of order.
      TORVANE_CHECK(!segments_started_, "the framing writes its table before the segments");
      out_.append(bytes, size);
    }
  }
  void write(kj::ArrayPtr<const kj::ArrayPtr<const kj::byte>> pieces) override {
    for (const kj::ArrayPtr<const kj::byte> &p : pieces) write(p.begin(), p.size());
  }

private:
  bool is_segment(const char *bytes, size_t size) const {
    for (const kj::ArrayPtr<const capnp::word> &s : segments_) {
      if (bytes == reinterpret_cast<const char *>(s.begin()) && size == s.asBytes().size()) {
        return true;
      }
    }
    return false;
  }
  FileBytes &out_;
  kj::ArrayPtr<const kj::ArrayPtr<const capnp::word>> segments_;
  bool segments_started_ = false;
};

void frame(PooledMessageBuilder &message, FileBytes &out) {
  kj::ArrayPtr<const kj::ArrayPtr<const capnp::word>> segments = message.getSegmentsForOutput();
  SegmentsOutput output(out, segments);
  ::capnp::writeMessage(output, segments);
  out.keep(message.hold_segments());
}

template <class Root> void set_header(Root root, const ModuleHeader &h) {
  root.setModuleId(h.module_id);
  root.setModuleName(std::string(h.module_name.as_str()));
  set_source_path(root.initSourcePath(), h.source_path);
}

void capnp_definitions(const ModuleHeader &header, const CorvikModuleDefinitions &defs,
                       FileBytes &out) {
  PooledMessageBuilder message;
  auto root = message.initRoot<w::Definitions>();
  set_header(root, header);
  auto fns = root.initFunctionDefinitions(static_cast<unsigned>(defs.function_definitions.size()));
  unsigned i = 0;
  for (const auto &[id, f] : defs.function_definitions) {
    auto b = fns[i++];
    b.setName(text(f.name));
    set_scope_parent(b.initParent(), f.parent);
    if (f.defining_class) set_class_ref(b.initDefiningClass(), *f.defining_class);
    b.setFunctionId(FunctionIdText(id).get());
    auto sigs = b.initUndecoratedSignatures(static_cast<unsigned>(f.undecorated_signatures.size()));
    for (size_t k = 0; k < f.undecorated_signatures.size(); ++k) {
      set_signature(sigs[static_cast<unsigned>(k)], f.undecorated_signatures[k]);
    }
    auto caps = b.initCapturedVariables(static_cast<unsigned>(f.captured_variables.size()));
    for (size_t k = 0; k < f.captured_variables.size(); ++k) {
      set_captured(caps[static_cast<unsigned>(k)], f.captured_variables[k]);
    }
    set_decorator_callees(b.initDecoratorCallees(static_cast<unsigned>(f.decorator_callees.size())),
                          f.decorator_callees);
    if (f.overridden_base_method)
      set_function_ref(b.initOverriddenBaseMethod(), *f.overridden_base_method);
    if (f.name_location) set_location(b.initNameLocation(), *f.name_location);
    b.setIsOverload(f.is_overload);
    b.setIsStaticmethod(f.is_staticmethod);
    b.setIsClassmethod(f.is_classmethod);
    b.setIsPropertyGetter(f.is_property_getter);
    b.setIsPropertySetter(f.is_property_setter);
    b.setIsStub(f.is_stub);
    b.setIsDefStatement(f.is_def_statement);
  }
  auto classes = root.initClassDefinitions(static_cast<unsigned>(defs.class_definitions.size()));
  i = 0;
  for (const auto &[id, c] : defs.class_definitions) {
    auto b = classes[i++];
    b.setClassId(c.class_id);
    b.setIsSynthesized(c.is_synthesized);
    b.setIsDataclass(c.is_dataclass);
    b.setIsNamedTuple(c.is_named_tuple);
    b.setIsTypedDict(c.is_typed_dict);
    set_location(b.initNameLocation(), c.name_location);
    b.setName(text(c.name));
    auto bases = b.initBases(static_cast<unsigned>(c.bases.size()));
    for (size_t k = 0; k < c.bases.size(); ++k)
      set_class_ref(bases[static_cast<unsigned>(k)], c.bases[k]);
    auto mro = b.initMro();
    if (c.mro) {
      auto list = mro.initResolved(static_cast<unsigned>(c.mro->size()));
      for (size_t k = 0; k < c.mro->size(); ++k)
        set_class_ref(list[static_cast<unsigned>(k)], (*c.mro)[k]);
    } else {
      mro.setCyclic();
    }
    set_scope_parent(b.initParent(), c.parent);
    auto fields = b.initFields(static_cast<unsigned>(c.fields.size()));
    unsigned k = 0;
    for (const auto &[name, field] : c.fields) {
      auto fb = fields[k++];
      fb.setName(text(name));
      set_corvik_type(fb.initType(), *field.type);
      if (field.explicit_annotation) fb.setExplicitAnnotation(text(*field.explicit_annotation));
      if (field.location) set_location(fb.initLocation(), *field.location);
      fb.setDeclarationKind(
          field.declaration_kind
              ? static_cast<w::DeclarationKind>(static_cast<uint16_t>(*field.declaration_kind) + 1)
              : w::DeclarationKind::ABSENT);
    }
    set_decorator_callees(b.initDecoratorCallees(static_cast<unsigned>(c.decorator_callees.size())),
                          c.decorator_callees);
  }
  auto vars = root.initGlobalVariables(static_cast<unsigned>(defs.global_variables.size()));
  i = 0;
  for (const auto &[name, v] : defs.global_variables) {
    auto b = vars[i++];
    b.setName(text(name));
    if (v.type) set_corvik_type(b.initType(), *v.type);
    set_location(b.initLocation(), v.location);
  }
  frame(message, out);
}

void capnp_type_of_expressions(const ModuleHeader &header, const ModuleTypeOfExpressions &types,
                               FileBytes &out) {
  PooledMessageBuilder message;
  auto root = message.initRoot<w::TypeOfExpressions>();
  set_header(root, header);
  auto fns = root.initFunctions(static_cast<unsigned>(types.size()));
  unsigned i = 0;
  for (const auto &[id, f] : types) {
    auto b = fns[i++];
    b.setFunctionId(FunctionIdText(id).get());
    auto table = b.initTypeTable(static_cast<unsigned>(f.type_table.size()));
    for (size_t k = 0; k < f.type_table.size(); ++k)
      set_corvik_type(table[static_cast<unsigned>(k)], *f.type_table[k]);
    auto locs = b.initLocations(static_cast<unsigned>(f.locations.size()));
    unsigned k = 0;
    for (const auto &[loc, index] : f.locations) {
      auto lb = locs[k++];
      lb.setTypeIndex(index);
      set_location(lb.initLocation(), loc);
    }
  }
  frame(message, out);
}

void capnp_call_graphs(const ModuleHeader &header, const ModuleCallGraphs &graphs, FileBytes &out) {
  PooledMessageBuilder message;
  auto root = message.initRoot<w::CallGraphs>();
  set_header(root, header);
  auto fns = root.initCallGraphs(static_cast<unsigned>(graphs.size()));
  unsigned i = 0;
  for (const auto &[id, graph] : graphs) {
    auto b = fns[i++];
    b.setFunctionId(FunctionIdText(id).get());
    auto exprs = b.initExpressions(static_cast<unsigned>(graph.size()));
    unsigned k = 0;
    for (const auto &[key, callees] : graph) {
      auto e = exprs[k++];
      e.setExpressionIdentifier(text(key));
      set_expression_callees(e.initCallees(), callees);
    }
  }
  frame(message, out);
}

std::string capnp_errors(const std::vector<CorvikTypeError> &errors) {
  ::capnp::MallocMessageBuilder message;
  auto root = message.initRoot<w::TypeErrors>();
  auto list = root.initErrors(static_cast<unsigned>(errors.size()));
  for (size_t i = 0; i < errors.size(); ++i) {
    auto b = list[static_cast<unsigned>(i)];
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
    if (m.relative_source_path)
      b.setRelativeSourcePath(replace_invalid_utf8(*m.relative_source_path));
    if (m.info_filename) b.setInfoFilename(*m.info_filename);
    b.setPythonVersion(m.python_version);
    std::string platform;
    for (size_t k = 0; k < m.platforms.size(); ++k) platform += (k ? ", " : "") + m.platforms[k];
    b.setPlatform(platform);
  }
  auto ids = [](auto list, const std::vector<ModuleId> &v) {
    for (size_t k = 0; k < v.size(); ++k) list.set(static_cast<unsigned>(k), v[k]);
  };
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

Status encode_definitions(CorvikFormat format, const ModuleHeader &header,
                          const CorvikModuleDefinitions &definitions, FileBytes &out) {
  if (format == CorvikFormat::Json) return internal::json_definitions(header, definitions, out);
  capnp_definitions(header, definitions, out);
  return Ok{};
}

Status encode_type_of_expressions(CorvikFormat format, const ModuleHeader &header,
                                  const ModuleTypeOfExpressions &types, FileBytes &out) {
  if (format == CorvikFormat::Json) return internal::json_type_of_expressions(header, types, out);
  capnp_type_of_expressions(header, types, out);
  return Ok{};
}

Status encode_call_graphs(CorvikFormat format, const ModuleHeader &header,
                          const ModuleCallGraphs &graphs, FileBytes &out) {
  if (format == CorvikFormat::Json) return internal::json_call_graphs(header, graphs, out);
  capnp_call_graphs(header, graphs, out);
  return Ok{};
}

Result<std::string> encode_errors(CorvikFormat format, const std::vector<CorvikTypeError> &errors) {
  if (format == CorvikFormat::Json) return internal::json_errors(errors);
  return capnp_errors(errors);
}

Result<std::string> encode_project_file(CorvikFormat format, const CorvikProjectFile &project) {
  if (format == CorvikFormat::Json) return internal::json_project_file(project);
  return capnp_project_file(project);
}

} // namespace torvane::corvik
