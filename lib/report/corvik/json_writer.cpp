// The JSON form of the corvik files, written straight into a string: compact, members in the
// records' declaration order, with the omission rules of each record.

#include "lib/report/corvik/writers.h"

#include "util/check.h"
#include "util/json_text.h"
#include "util/line_index.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace torvane::corvik {

// Turns the analysis records into compact JSON: module definitions, types of expressions, call
// graphs, the error list and the project file. The functions in `internal` put a `Json` cursor
// over a `FileBytes`, open a root `Object` and walk the records through the `write_*` helpers,
// which write straight to the buffer and build no tree. Scopes shape the text, since an `Object`
// puts its opening brace when constructed and its closing brace when destroyed. References and
// types already written are copied from their earlier place in the same buffer. The text counts as
// part of the buffer once the `Json` is destroyed, so that has to happen before the buffer is
// read. An error leaves partial text behind.
std::string_view extension(CorvikFormat format) {
  switch (format) {
  case CorvikFormat::CapnProto:
    return "capnp.bin";
  case CorvikFormat::Json:
    return "json";
  }
  TORVANE_UNREACHABLE("unknown kind");
}

// The result becomes a member name in `write_path` through `key_name`, which quotes without
// escaping, so a name added here must be plain JSON text.
std::string_view path_kind_name(ModulePathKind kind) {
  switch (kind) {
  case ModulePathKind::FileSystem:
    return "FileSystem";
  case ModulePathKind::Namespace:
    return "Namespace";
  case ModulePathKind::Memory:
    return "Memory";
  case ModulePathKind::BundledTypeshed:
    return "BundledTypeshed";
  case ModulePathKind::BundledTypeshedThirdParty:
    return "BundledTypeshedThirdParty";
  case ModulePathKind::BundledThirdParty:
    return "BundledThirdParty";
  }
  TORVANE_UNREACHABLE("unknown kind");
}

namespace {

// The text of a member name or variant name spelled in this file, checked when it is compiled
// to hold nothing JSON escapes.
struct LiteralKey {
  // `N - 1` drops the literal's terminating null. Because the constructor is `consteval`, a name
  // chosen at run time can't be passed here; `key_name` and `key_text` take those.
  template <size_t N> consteval LiteralKey(const char (&k)[N]) : text(k, N - 1) { // NOLINT
    // The casts matter where `char` is signed: a byte of 0x80 or more would otherwise be a
    // negative number and fail the upper test.
    for (char c : text) {
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x80 ||
          c == '"' || c == '\\') {
        // Reaching this throw during constant evaluation is a compile error, so nothing is thrown
        // when the program runs.
        throw "a literal key that needs escaping";
      }
    }
  }
  // Points into the literal itself, which lasts for the whole run.
  std::string_view text;
};

// Writes into `out` through a cursor: room is made in large steps ahead of the text and the text
// written is committed to `out` when the writer goes, so each piece is a plain copy.
class Json {
public:
  // The cursor starts at the end of what `o` already holds, so new text is appended. While the
  // writer lives, nothing else may change `o`, because `data_`, `pos_` and `cap_` are cached
  // copies of its state.
  explicit Json(FileBytes &o) : out_(o), data_(o.data()), pos_(o.size()), cap_(o.capacity()) {}
  // `commit` takes the count of bytes written since the last commit, not the new total. Without
  // this call the text after the last `grow` would not be counted in `out_`.
  ~Json() { out_.commit(pos_ - out_.size()); }
  // A copy would be a second cursor over the same buffer, and both would commit their own text on
  // destruction.
  Json(const Json &) = delete;
  Json &operator=(const Json &) = delete;

  // The pieces are written millions of times per run: always inlined, no call around a copy.
  [[gnu::always_inline]] void put(char c) {
    if (pos_ == cap_) grow(1);
    data_[pos_++] = c;
  }
  [[gnu::always_inline]] void put(std::string_view s) {
    // The room is compared by subtraction, which can't wrap because `pos_` stays at or below
    // `cap_`. `s` must not view this buffer, since `grow` may move it; `repeat` is there for that
    // case.
    if (cap_ - pos_ < s.size()) grow(s.size());
    std::memcpy(data_ + pos_, s.data(), s.size());
    pos_ += s.size();
  }
  // Nothing is quoted or escaped here, so the caller must pass finished JSON, such as `true`,
  // `null` or a bracket.
  void raw(std::string_view s) { put(s); }
  void string(std::string_view s) {
    // Text that needs no escape takes the short path and is copied once, straight into the buffer.
    if (is_plain_json_text(s)) {
      quoted(s);
      return;
    }
    // The scratch string is reused to keep its capacity between calls. Its content is put as it
    // stands, so the quotes have to come from `append_json_escaped`.
    escaped_.clear();
    append_json_escaped(escaped_, s);
    put(escaped_);
  }
  // A name this program spells (a variant's or a value's name): plain text, so it is quoted
  // without being looked at.
  void name(std::string_view s) {
    TORVANE_DCHECK(is_plain_json_text(s), "a name that needs escaping: {}", s);
    quoted(s);
  }
  void number(uint64_t n) {
    // `format_int` holds the digits in its own storage, so `text` must stay alive until `put` has
    // copied them.
    const fmt::format_int text(n);
    put(std::string_view(text.data(), text.size()));
  }

  // Members of one object; `key` writes the separator.
  class Object {
  public:
    // The brace goes out at construction, so an `Object` for a member's value must be created
    // right after that member's key.
    explicit Object(Json &j) : j_(j) { j_.put('{'); }
    // Nested objects close in reverse order of declaration, which gives correctly nested braces,
    // also on an early return. The `Json` has to outlive the `Object`, as this still writes to it.
    ~Object() { j_.put('}'); }
    Object(const Object &) = delete;
    Object &operator=(const Object &) = delete;
    // A member name written in this file: plain text, so nothing in it needs an escape.
    [[gnu::always_inline]] Json &key(LiteralKey k) {
      // The 3 covers two quotes and the colon, and the 1 covers the comma. A first member `name`
      // takes 4 + 3 = 7 bytes, a later one 8, as in `,"name":`. Asking once for the whole piece
      // lets the lines below write without further checks.
      const size_t n = k.text.size() + 3 + (first_ ? 0 : 1);
      if (j_.cap_ - j_.pos_ < n) j_.grow(n);
      char *p = j_.data_ + j_.pos_;
      if (!first_) *p++ = ',';
      first_ = false;
      *p++ = '"';
      std::memcpy(p, k.text.data(), k.text.size());
      p += k.text.size();
      *p++ = '"';
      *p = ':';
      j_.pos_ += n;
      // Handing back the writer lets the value be chained on. Exactly one value must follow, or
      // the text after the colon is not valid JSON.
      return j_;
    }
    // A member name `write` puts out quoted from `value`.
    template <class F, class V> Json &key_with(F &&write, const V &value) {
      // `write` has to put a complete quoted string, as `write_location` and `write_function_id`
      // do, because no quotes are added here.
      if (!first_) j_.put(',');
      first_ = false;
      write(j_, value);
      j_.put(':');
      return j_;
    }
    // A member name this program spells, chosen as it runs.
    Json &key_name(std::string_view k) {
      if (!first_) j_.put(',');
      first_ = false;
      j_.name(k);
      j_.put(':');
      return j_;
    }
    // A member name taken from the data.
    Json &key_text(std::string_view k) {
      if (!first_) j_.put(',');
      first_ = false;
      j_.string(k);
      j_.put(':');
      return j_;
    }

  private:
    Json &j_;
    bool first_ = true;
  };

  // The text written from `start`, a position taken before, to now.
  size_t position() const { return pos_; }
  // Offsets are kept instead of pointers because `grow` may move the buffer. They hold only for
  // the writer that produced them.
  struct Span {
    size_t start = 0;
    size_t size = 0;
  };
  Span span_since(size_t start) const { return Span{start, pos_ - start}; }
  // Writes again text written before in this file.
  void repeat(Span text) {
    // Room is made before the source address is worked out, so `data_` is current on both sides of
    // the copy. The source ends at or before `pos_`, so the two ranges don't overlap, as `memcpy`
    // requires.
    if (cap_ - pos_ < text.size) grow(text.size);
    std::memcpy(data_ + pos_, data_ + text.start, text.size);
    pos_ += text.size;
  }

  // A reference's text as first written in this file, with the name it was written for (the
  // records' own, which outlive the writer): the same few classes and functions are named
  // again and again in a file (receivers, a type's classes, callees, captured variables'
  // outer functions).
  struct RememberedText {
    // A view, not a copy: it is compared with later names in `write_remembered`, so the string
    // behind it must stay in place until the writer is gone.
    std::string_view name;
    Span text;
  };
  // Classes by module and class id.
  std::unordered_map<uint64_t, RememberedText> class_texts;
  // Functions by module, function id kind and the id's two numbers.
  struct FunctionKey {
    uint64_t module_and_kind;
    uint64_t numbers;
    bool operator==(const FunctionKey &) const = default;
  };
  struct FunctionKeyHash {
    size_t operator()(const FunctionKey &k) const {
      // The product is taken before the exclusive or. The multiplier is odd, so two different
      // `module_and_kind` values give different products, and keys with equal `numbers` still
      // differ before hashing. Other collisions are settled by `operator==`.
      return std::hash<uint64_t>()(k.module_and_kind * 0x9e3779b97f4a7c15ULL ^ k.numbers);
    }
  };
  std::unordered_map<FunctionKey, RememberedText, FunctionKeyHash> function_texts;

  // The types of the definitions file, by the description they point at: a few types (`str`,
  // `None`, a module's own classes) are most of its annotations. Equal descriptions held apart
  // are written apart, to the same text.
  std::unordered_map<const CorvikType *, Span> definition_types;

  // `f` must write exactly one value for an item; the commas depend on it. An empty vector gives
  // `[]`.
  template <class T, class A, class F> void array(const std::vector<T, A> &items, F &&f) {
    put('[');
    for (size_t i = 0; i < items.size(); ++i) {
      if (i) put(',');
      f(items[i]);
    }
    put(']');
  }

private:
  [[gnu::always_inline]] void quoted(std::string_view s) {
    // The 2 is for the quotes. One check covers the whole piece, and the text between the quotes
    // is trusted to need no escape.
    if (cap_ - pos_ < s.size() + 2) grow(s.size() + 2);
    char *p = data_ + pos_;
    p[0] = '"';
    std::memcpy(p + 1, s.data(), s.size());
    p[s.size() + 1] = '"';
    pos_ += s.size() + 2;
  }
  // Kept out of line because its callers are inlined everywhere and rarely get here.
  [[gnu::noinline]] void grow(size_t n) {
    // Committing first makes the pending text part of `out_` before `reserve` may move the
    // storage; otherwise those bytes would not count as content to keep.
    out_.commit(pos_ - out_.size());
    // Doubling keeps the number of moves small, and the second term covers a small buffer or a
    // large piece. With `cap_` 0 and `n` 1 it asks for 4097 bytes; with `cap_` 10000, `pos_` 9990
    // and `n` 50 it asks for 20000, as 14136 is less.
    out_.reserve(std::max(cap_ * 2, pos_ + n + 4096));
    // Both cached values must be read again, since the storage may have moved.
    data_ = out_.data();
    cap_ = out_.capacity();
  }

  FileBytes &out_;
  char *data_;
  // The end of the text written; the bytes from it to `cap_` are room.
  size_t pos_;
  size_t cap_;
  // A string that needs escapes, escaped.
  std::string escaped_;
};

Status write_path(Json &j, const ModulePath &path) {
  const std::string &text = path.as_path().native();
  // Checked before the object is opened, but the caller has already written the key. After this
  // error the text has a member without a value and must be dropped.
  if (!is_valid_utf8(text)) return Error("path contains invalid UTF-8 characters");
  Json::Object o(j);
  // Gives a one-member object whose name tells the kind, such as `{"FileSystem":"/src/a.py"}`.
  o.key_name(path_kind_name(path.kind())).string(text);
  return Ok{};
}

// A location's text, quoted: digits and separators only.
void write_location(Json &j, const CorvikLocation &l) {
  j.put('"');
  j.number(l.start_line);
  j.put(':');
  j.number(l.start_column);
  j.put('-');
  j.number(l.end_line);
  j.put(':');
  j.number(l.end_column);
  j.put('"');
}

// A function id's text, quoted: letters, digits and colons only.
void write_function_id(Json &j, const FunctionId &id) {
  // Function 12 gives `"F:12"`, and a class field with the numbers 4 and 1 gives `"CF:4:1"`. The
  // prefix keeps ids of different kinds apart when their numbers are equal.
  j.put('"');
  switch (id.kind) {
  case FunctionId::Kind::Function:
    j.put("F:");
    j.number(id.first);
    break;
  case FunctionId::Kind::ModuleTopLevel:
    j.put("MTL");
    break;
  case FunctionId::Kind::ClassTopLevel:
    j.put("CTL:");
    j.number(id.first);
    break;
  case FunctionId::Kind::ClassField:
    j.put("CF:");
    j.number(id.first);
    j.put(':');
    j.number(id.second);
    break;
  case FunctionId::Kind::FunctionDecoratedTarget:
    j.put("FDT:");
    j.number(id.first);
    break;
  }
  j.put('"');
}

// Writes a reference remembered in `texts` under `key`: `write` the first time, a copy of that
// text after. `name` is the referenced name, which one key must always give.
template <class Texts, class Write>
void write_remembered(Json &j, Texts &texts, const typename Texts::key_type &key,
                      std::string_view name, std::string_view what, Write &&write) {
  // Both the key and the remembered span belong to this one writer, so nothing carries over from
  // one output to the next.
  if (auto it = texts.find(key); it != texts.end()) {
    // Guards the copy: if two different names met under one key, the second would silently get the
    // first one's text.
    TORVANE_CHECK(it->second.name == name, "two {} under one module and id", what);
    j.repeat(it->second.text);
    return;
  }
  const size_t start = j.position();
  write();
  // The entry is added after `write` has finished, because the length is known only then.
  texts.emplace(key, Json::RememberedText{name, j.span_since(start)});
}

void write_function_ref(Json &j, const FunctionRef &f) {
  // Packs four values into two words. An id with `first` 5 and `second` 2 gives `numbers` = 5 *
  // 2^32 + 2 = 21474836482. The kind must fit in the low 8 bits and `second` in the low 32, or the
  // parts would run into each other.
  const Json::FunctionKey key{
      (static_cast<uint64_t>(f.module_id) << 8) | static_cast<uint64_t>(f.function_id.kind),
      (static_cast<uint64_t>(f.function_id.first) << 32) | f.function_id.second};
  // The lambda runs only for a key not seen before. Its object closes before the lambda returns,
  // so the span taken afterwards includes the closing brace.
  write_remembered(j, j.function_texts, key, f.function_name, "functions", [&] {
    Json::Object o(j);
    o.key("module_id").number(f.module_id);
    o.key("module_name").string(f.module_name.as_str());
    write_function_id(o.key("function_id"), f.function_id);
    o.key("function_name").string(f.function_name);
  });
}

void write_class_ref(Json &j, const ClassRef &c) {
  // Module 3 and class 7 give 3 * 2^32 + 7 = 12884901895. The class id must fit in the low 32 bits
  // to stay clear of the module.
  const uint64_t key = (static_cast<uint64_t>(c.module_id) << 32) | c.class_id;
  write_remembered(j, j.class_texts, key, c.class_name, "classes", [&] {
    Json::Object o(j);
    o.key("module_id").number(c.module_id);
    o.key("module_name").string(c.module_name.as_str());
    o.key("class_id").number(c.class_id);
    o.key("class_name").string(c.class_name);
  });
}

// A flag that is false is left out, so for a reader a missing member means false. Used for types
// and for the return type of call targets.
void write_scalar_fields(Json::Object &o, const ScalarTypeProperties &p) {
  if (p.is_bool) o.key("is_bool").raw("true");
  if (p.is_int) o.key("is_int").raw("true");
  if (p.is_float) o.key("is_float").raw("true");
  if (p.is_enum) o.key("is_enum").raw("true");
}

void write_type(Json &j, const CorvikType &t) {
  Json::Object o(j);
  o.key("string").string(t.string);
  write_scalar_fields(o, t.scalar);
  // Without classes, `class_names` is left out whole, and `is_exhaustive` with it. The destructor
  // of `o` still closes the object.
  if (t.classes.empty()) return;
  // `names` is `j` itself, returned after the colon, so the nested object becomes the value of
  // `class_names`. `n` is declared after `o` and therefore closes first.
  Json &names = o.key("class_names");
  Json::Object n(names);
  n.key("classes").array(t.classes, [&](const ClassWithModifiers &c) {
    Json::Object e(j);
    e.key("class");
    write_class_ref(j, c.cls);
    if (!c.modifiers.empty()) {
      e.key("modifiers").array(c.modifiers, [&](TypeModifier m) { j.name(to_name(m)); });
    }
  });
  if (t.is_exhaustive) n.key("is_exhaustive").raw("true");
}

// A type of the definitions file: written once, copied where an equal one comes again.
void write_definition_type(Json &j, const CorvikType &t) {
  // Looked up by address, so a description must stay put and unchanged while the writer lives. A
  // fresh entry holds an empty span until the text is done. `it` stays valid meanwhile because
  // `write_type` adds nothing to this map.
  auto [it, fresh] = j.definition_types.try_emplace(&t);
  if (!fresh) {
    j.repeat(it->second);
    return;
  }
  const size_t start = j.position();
  write_type(j, t);
  it->second = j.span_since(start);
}

// The top level is a bare string, while the other two are one-member objects, such as
// `{"Function":{"func_def_index":4}}`. A reader has to accept both forms.
void write_scope_parent(Json &j, const ScopeParent &p) {
  switch (p.kind) {
  case ScopeParent::Kind::TopLevel:
    j.name("TopLevel");
    return;
  case ScopeParent::Kind::Class: {
    Json::Object o(j);
    Json::Object inner(o.key("Class"));
    inner.key("class_id").number(p.id);
    return;
  }
  case ScopeParent::Kind::Function: {
    Json::Object o(j);
    Json::Object inner(o.key("Function"));
    inner.key("func_def_index").number(p.id);
    return;
  }
  }
}

// `Function` and `Overrides` both read `t.function` and differ only in the member name;
// `FormatString` is a bare string and reads no reference.
void write_target(Json &j, const Target &t) {
  switch (t.kind) {
  case Target::Kind::Function: {
    Json::Object o(j);
    o.key("Function");
    write_function_ref(j, t.function);
    return;
  }
  case Target::Kind::Overrides: {
    Json::Object o(j);
    o.key("Overrides");
    write_function_ref(j, t.function);
    return;
  }
  case Target::Kind::FormatString:
    j.name("FormatString");
    return;
  }
}

void write_captured(Json &j, const CapturedVariableRef &c) {
  Json::Object o(j);
  o.key("outer_function");
  write_function_ref(j, c.outer_function);
  o.key("name").string(c.name);
}

// The locations become member names, so the order of the members is the iteration order of
// `callees`.
void write_decorator_callees(Json &j, const DecoratorCallees &callees) {
  Json::Object o(j);
  for (const auto &[loc, targets] : callees) {
    o.key_with(write_location, loc).array(targets, [&](const Target &t) { write_target(j, t); });
  }
}

std::string_view parameter_kind_name(FunctionParameter::Kind k) {
  switch (k) {
  case FunctionParameter::Kind::PosOnly:
    return "PosOnly";
  case FunctionParameter::Kind::Pos:
    return "Pos";
  case FunctionParameter::Kind::VarArg:
    return "VarArg";
  case FunctionParameter::Kind::KwOnly:
    return "KwOnly";
  case FunctionParameter::Kind::Kwargs:
    return "Kwargs";
  }
  TORVANE_UNREACHABLE("unknown kind");
}

void write_signature(Json &j, const FunctionSignature &s) {
  Json::Object o(j);
  // The key is already out, so each case below has to write exactly one value for it.
  Json &params = o.key("parameters");
  switch (s.params_kind) {
  case FunctionSignature::ParamsKind::List: {
    Json::Object list(params);
    list.key("List").array(s.parameters, [&](const FunctionParameter &p) {
      Json::Object outer(j);
      // The outer object has one member named after the kind, as in
      // `{"PosOnly":{"name":"x","annotation":{...},"required":true}}`. `inner` closes before
      // `outer`.
      Json::Object inner(outer.key_name(parameter_kind_name(p.kind)));
      if (p.name) inner.key("name").string(*p.name);
      inner.key("annotation");
      // Dereferenced without a check, so a parameter must have an annotation set. The same holds
      // for the return annotation.
      write_definition_type(j, *p.annotation);
      // `VarArg` and `Kwargs` have no `required` member, even if the record's flag is set. For the
      // other kinds a missing member means false.
      const bool has_required =
          p.kind != FunctionParameter::Kind::VarArg && p.kind != FunctionParameter::Kind::Kwargs;
      if (has_required && p.required) inner.key("required").raw("true");
    });
    break;
  }
  case FunctionSignature::ParamsKind::Ellipsis:
    params.name("Ellipsis");
    break;
  case FunctionSignature::ParamsKind::ParamSpec:
    params.name("ParamSpec");
    break;
  }
  o.key("return_annotation");
  write_definition_type(j, *s.return_annotation);
}

void write_function_definition(Json &j, const FunctionDefinition &f) {
  Json::Object o(j);
  o.key("name").string(f.name);
  if (f.name_location) write_location(o.key("name_location"), *f.name_location);
  o.key("parent");
  write_scope_parent(j, f.parent);
  if (f.is_overload) o.key("is_overload").raw("true");
  if (f.is_staticmethod) o.key("is_staticmethod").raw("true");
  if (f.is_classmethod) o.key("is_classmethod").raw("true");
  if (f.is_property_getter) o.key("is_property_getter").raw("true");
  if (f.is_property_setter) o.key("is_property_setter").raw("true");
  if (f.is_stub) o.key("is_stub").raw("true");
  // The omission is reversed here: a missing member means true, and only false is written.
  if (!f.is_def_statement) o.key("is_def_statement").raw("false");
  if (f.defining_class) {
    o.key("defining_class");
    write_class_ref(j, *f.defining_class);
  }
  // Written even when empty, as `[]`, unlike the lists after it, which are left out.
  o.key("undecorated_signatures").array(f.undecorated_signatures, [&](const FunctionSignature &s) {
    write_signature(j, s);
  });
  if (!f.captured_variables.empty()) {
    o.key("captured_variables").array(f.captured_variables, [&](const CapturedVariableRef &c) {
      write_captured(j, c);
    });
  }
  if (!f.decorator_callees.empty()) {
    o.key("decorator_callees");
    write_decorator_callees(j, f.decorator_callees);
  }
  if (f.overridden_base_method) {
    o.key("overridden_base_method");
    write_function_ref(j, *f.overridden_base_method);
  }
}

void write_class_definition(Json &j, const ClassDefinition &c) {
  Json::Object o(j);
  o.key("class_id").number(c.class_id);
  o.key("name").string(c.name);
  write_location(o.key("name_location"), c.name_location);
  if (!c.bases.empty()) {
    o.key("bases").array(c.bases, [&](const ClassRef &r) { write_class_ref(j, r); });
  }
  // Present in both cases: a resolved order gives `{"Resolved":[...]}`, and a missing one gives
  // the bare string `"Cyclic"`. An order that is set but empty still counts as resolved.
  Json &mro = o.key("mro");
  if (c.mro) {
    Json::Object m(mro);
    m.key("Resolved").array(*c.mro, [&](const ClassRef &r) { write_class_ref(j, r); });
  } else {
    mro.name("Cyclic");
  }
  o.key("parent");
  write_scope_parent(j, c.parent);
  if (c.is_synthesized) o.key("is_synthesized").raw("true");
  if (c.is_dataclass) o.key("is_dataclass").raw("true");
  if (c.is_named_tuple) o.key("is_named_tuple").raw("true");
  if (c.is_typed_dict) o.key("is_typed_dict").raw("true");
  if (!c.fields.empty()) {
    Json::Object fields(o.key("fields"));
    for (const auto &[name, field] : c.fields) {
      // Field names come from the analysed code, so they go through the escaping form of key.
      Json::Object f(fields.key_text(name));
      f.key("type");
      write_definition_type(j, *field.type);
      if (field.explicit_annotation)
        f.key("explicit_annotation").string(*field.explicit_annotation);
      if (field.location) write_location(f.key("location"), *field.location);
      if (field.declaration_kind) f.key("declaration_kind").name(to_name(*field.declaration_kind));
    }
  }
  if (!c.decorator_callees.empty()) {
    o.key("decorator_callees");
    write_decorator_callees(j, c.decorator_callees);
  }
}

// Opens the file's object with its four header members; the payload follows.
Status write_header(Json &j, Json::Object &o, const ModuleHeader &h) {
  // `o` belongs to the caller and stays open. The caller must stop on an error, since
  // `source_path` then has no value.
  o.key("format_version").number(1);
  o.key("module_id").number(h.module_id);
  o.key("module_name").string(h.module_name.as_str());
  o.key("source_path");
  return write_path(j, h.source_path);
}

void write_unresolved(Json::Object &o, const Unresolved &u) {
  // A value that tests false writes nothing, not even the key. Otherwise the result is
  // `"unresolved":{"True":...}` with the reason's name as the inner value.
  if (!u) return;
  Json::Object inner(o.key("unresolved"));
  inner.key("True").name(to_name(*u));
}

void write_call_target(Json &j, const CorvikCallTarget &t) {
  Json::Object o(j);
  o.key("target");
  write_target(j, t.target);
  // `False` is the default and is left out, so a missing member stands for it.
  if (t.implicit_receiver != ImplicitReceiver::False) {
    o.key("implicit_receiver").name(to_name(t.implicit_receiver));
  }
  if (t.implicit_dunder_call) o.key("implicit_dunder_call").raw("true");
  if (t.receiver_class) {
    o.key("receiver_class");
    write_class_ref(j, *t.receiver_class);
  }
  if (t.is_class_method) o.key("is_class_method").raw("true");
  if (t.is_static_method) o.key("is_static_method").raw("true");
  // The test avoids an empty `return_type` object when no scalar property is set.
  if (t.return_type.any()) {
    Json::Object r(o.key("return_type"));
    write_scalar_fields(r, t.return_type);
  }
}

void write_targets(Json &j, const CallTargets &targets) {
  j.array(targets, [&](const CorvikCallTarget &t) { write_call_target(j, t); });
}

void write_call_callees(Json &j, const CallCallees &c) {
  Json::Object o(j);
  // An empty list is left out here and in the two lines below, so a call with no targets and
  // nothing unresolved ends up as `{}`.
  if (!c.call_targets.empty()) write_targets(o.key("call_targets"), c.call_targets);
  if (!c.init_targets.empty()) write_targets(o.key("init_targets"), c.init_targets);
  if (!c.new_targets.empty()) write_targets(o.key("new_targets"), c.new_targets);
  if (!c.higher_order_parameters.empty()) {
    Json::Object params(o.key("higher_order_parameters"));
    for (const auto &[key, p] : c.higher_order_parameters) {
      // JSON member names are strings, so the numeric key is turned into text; key 2 becomes
      // `"2"`.
      Json::Object e(params.key_text(std::to_string(key)));
      e.key("index").number(p.index);
      // Within a higher order parameter the list is written even when empty, unlike the one of the
      // call itself.
      write_targets(e.key("call_targets"), p.call_targets);
      write_unresolved(e, p.unresolved);
    }
  }
  write_unresolved(o, c.unresolved);
}

void write_global_refs(Json &j, const std::vector<GlobalVariableRef> &refs) {
  j.array(refs, [&](const GlobalVariableRef &g) {
    Json::Object o(j);
    o.key("module_id").number(g.module_id);
    o.key("module_name").string(g.module_name.as_str());
    o.key("name").string(g.name);
  });
}

// Writes a one-member object named after the kind. Which fields of `e` are read depends on the
// kind: `call` serves `Call`, `Identifier` and `AttributeAccess`, while `targets` serves the
// define, format string and return kinds.
void write_expression_callees(Json &j, const ExpressionCallees &e) {
  Json::Object o(j);
  switch (e.kind) {
  case ExpressionCallees::Kind::Call:
    o.key("Call");
    write_call_callees(j, e.call);
    return;
  case ExpressionCallees::Kind::Identifier: {
    Json::Object i(o.key("Identifier"));
    i.key("if_called");
    write_call_callees(j, e.call);
    if (!e.global_targets.empty()) write_global_refs(i.key("global_targets"), e.global_targets);
    // Written even when empty, while `global_targets` just before it is left out in that case.
    i.key("captured_variables").array(e.captured_variables, [&](const CapturedVariableRef &c) {
      write_captured(j, c);
    });
    return;
  }
  case ExpressionCallees::Kind::AttributeAccess: {
    Json::Object a(o.key("AttributeAccess"));
    a.key("if_called");
    write_call_callees(j, e.call);
    if (!e.property_setters.empty()) write_targets(a.key("property_setters"), e.property_setters);
    if (!e.property_getters.empty()) write_targets(a.key("property_getters"), e.property_getters);
    if (!e.global_targets.empty()) write_global_refs(a.key("global_targets"), e.global_targets);
    if (e.is_attribute) a.key("is_attribute").raw("true");
    return;
  }
  case ExpressionCallees::Kind::Define: {
    Json::Object d(o.key("Define"));
    // An empty list is kept as `[]` here and for `FormatStringArtificial`; `FormatStringStringify`
    // and `Return` drop theirs.
    write_targets(d.key("define_targets"), e.targets);
    return;
  }
  case ExpressionCallees::Kind::FormatStringArtificial: {
    Json::Object f(o.key("FormatStringArtificial"));
    write_targets(f.key("targets"), e.targets);
    return;
  }
  case ExpressionCallees::Kind::FormatStringStringify: {
    Json::Object f(o.key("FormatStringStringify"));
    if (!e.targets.empty()) write_targets(f.key("targets"), e.targets);
    write_unresolved(f, e.unresolved);
    return;
  }
  case ExpressionCallees::Kind::Return: {
    Json::Object r(o.key("Return"));
    if (!e.targets.empty()) write_targets(r.key("targets"), e.targets);
    if (!e.arguments.empty()) {
      r.key("arguments").array(e.arguments, [&](ReturnShimArgument a) {
        // Any value other than `ReturnExpression` gets the second name, so a new enumerator would
        // need its own case here.
        j.name(a == ReturnShimArgument::ReturnExpression ? "ReturnExpression"
                                                         : "ReturnExpressionElement");
      });
    }
    return;
  }
  }
}

} // namespace

namespace internal {
Status json_definitions(const ModuleHeader &header, const CorvikModuleDefinitions &defs,
                        FileBytes &out) {
  // Declared outside the block so that the root object is closed before the writer commits its
  // text. One writer serves the whole file, which lets references and types be shared between
  // functions, classes and globals.
  Json j(out);
  {
    Json::Object o(j);
    // On an error this leaves at once. The destructors still close the braces and commit, so `out`
    // then holds incomplete text that the caller must not use.
    TORVANE_RETURN_IF_ERROR(write_header(j, o, header));
    {
      // The block around `fns` closes this object before the next key goes into `o`; without it,
      // `class_definitions` would land inside `function_definitions`. `vars` needs no block
      // because it is the last member.
      Json::Object fns(o.key("function_definitions"));
      for (const auto &[id, f] : defs.function_definitions) {
        fns.key_with(write_function_id, id);
        write_function_definition(j, f);
      }
    }
    {
      Json::Object classes(o.key("class_definitions"));
      for (const auto &[id, c] : defs.class_definitions) {
        classes.key_text(std::to_string(id));
        write_class_definition(j, c);
      }
    }
    Json::Object vars(o.key("global_variables"));
    for (const auto &[name, v] : defs.global_variables) {
      Json::Object var(vars.key_text(name));
      // A global without a known type has just its location.
      if (v.type) {
        var.key("type");
        write_definition_type(j, *v.type);
      }
      write_location(var.key("location"), v.location);
    }
  }
  return Ok{};
}

Status json_type_of_expressions(const ModuleHeader &header, const ModuleTypeOfExpressions &types,
                                FileBytes &out) {
  Json j(out);
  {
    Json::Object o(j);
    TORVANE_RETURN_IF_ERROR(write_header(j, o, header));
    Json::Object fns(o.key("functions"));
    // The functions' tables point at the run's descriptions, so a type met in one function's
    // table is the same record in the next one's: its text is written once and copied.
    std::unordered_map<const CorvikType *, Json::Span> texts;
    for (const auto &[id, f] : types) {
      Json::Object fn(fns.key_with(write_function_id, id));
      fn.key("type_table").array(f.type_table, [&](const CorvikType *t) {
        // A repeated type still fills its own place in the array, as a copy, so positions in the
        // table don't shift. The entry is made before the text exists and gets its span at the
        // end; `write_type` doesn't touch `texts`, so `it` remains valid.
        auto [it, fresh] = texts.try_emplace(t);
        if (!fresh) {
          j.repeat(it->second);
          return;
        }
        const size_t start = j.position();
        write_type(j, *t);
        it->second = j.span_since(start);
      });
      // Opened after the table's array has been closed. Each location becomes a member name with
      // its index as a bare number.
      Json::Object locs(fn.key("locations"));
      for (const auto &[loc, index] : f.locations) locs.key_with(write_location, loc).number(index);
    }
  }
  return Ok{};
}

Status json_call_graphs(const ModuleHeader &header, const ModuleCallGraphs &graphs,
                        FileBytes &out) {
  Json j(out);
  {
    Json::Object o(j);
    TORVANE_RETURN_IF_ERROR(write_header(j, o, header));
    Json::Object fns(o.key("call_graphs"));
    for (const auto &[id, graph] : graphs) {
      Json::Object g(fns.key_with(write_function_id, id));
      for (const auto &[key, callees] : graph) {
        // The keys of a graph are strings from the data and may need escapes, unlike the function
        // ids one level up.
        g.key_text(key);
        write_expression_callees(j, callees);
      }
    }
  }
  return Ok{};
}

Result<std::string> json_errors(const std::vector<CorvikTypeError> &errors) {
  FileBytes out;
  {
    // This inner scope is needed because `out` is read below: the writer has to be destroyed
    // first, or the view would miss the text not yet committed.
    Json j(out);
    {
      Json::Object o(j);
      o.key("format_version").number(1);
      Json &list = o.key("errors");
      // The array is written by hand because writing a path can fail. Inside a callback passed to
      // `array`, the early return would leave only the callback, not this function.
      list.raw("[");
      for (size_t i = 0; i < errors.size(); ++i) {
        const CorvikTypeError &e = errors[i];
        if (i) j.raw(",");
        // Closes at the end of the loop body, before the comma of the next round. `list` and `j`
        // are the same writer.
        Json::Object err(j);
        err.key("module_name").string(e.module_name.as_str());
        err.key("module_path");
        TORVANE_RETURN_IF_ERROR(write_path(j, e.module_path));
        write_location(err.key("location"), e.location);
        err.key("kind").string(e.kind);
        err.key("message").string(e.message);
      }
      j.raw("]");
    }
  }
  return std::string(out.view());
}

Result<std::string> json_project_file(const CorvikProjectFile &p) {
  FileBytes out;
  {
    Json j(out);
    {
      Json::Object o(j);
      o.key("format_version").number(1);
      {
        // The block closes `modules` before the id and class lists are added to `o`.
        Json::Object modules(o.key("modules"));
        for (const auto &[id, m] : p.modules) {
          Json::Object mod(modules.key_text(std::to_string(id)));
          mod.key("module_id").number(m.module_id);
          mod.key("module_name").string(m.module_name.as_str());
          mod.key("source_path");
          TORVANE_RETURN_IF_ERROR(write_path(j, m.source_path));
          if (m.relative_source_path) {
            // This path is written as a bare string and doesn't pass through `write_path`, so it
            // needs its own check. On failure the local buffer is dropped and only the error goes
            // back.
            if (!is_valid_utf8(*m.relative_source_path)) {
              return Error("path contains invalid UTF-8 characters");
            }
            mod.key("relative_source_path").string(*m.relative_source_path);
          }
          if (m.info_filename) {
            mod.key("info_filename").string(*m.info_filename);
          } else {
            // A missing name is written as an explicit `null`, whereas a missing
            // `relative_source_path` is left out.
            mod.key("info_filename").raw("null");
          }
          mod.key("python_version").string(m.python_version);
          Json &platform = mod.key("platform");
          // A single platform is written as a bare string, so `["linux"]` becomes `"linux"`. None
          // at all gives `[]`, and two or more give an array.
          if (m.platforms.size() == 1) {
            platform.string(m.platforms[0]);
          } else {
            platform.array(m.platforms, [&](const std::string &s) { j.string(s); });
          }
          if (m.is_test) mod.key("is_test").raw("true");
          if (m.is_interface) mod.key("is_interface").raw("true");
          if (m.is_init) mod.key("is_init").raw("true");
          if (m.is_internal) mod.key("is_internal").raw("true");
          if (m.failed_to_load) mod.key("failed_to_load").raw("true");
        }
      }
      // The key arrives as a function argument, which `LiteralKey` can't take, so `key_text` is
      // used. These lists are written even when empty.
      auto ids = [&](std::string_view key, const std::vector<ModuleId> &v) {
        o.key_text(key).array(v, [&](ModuleId id) { j.number(id); });
      };
      auto refs = [&](std::string_view key, const std::vector<ClassRef> &v) {
        o.key_text(key).array(v, [&](const ClassRef &r) { write_class_ref(j, r); });
      };
      // The order of these calls is the order of the members in the output.
      ids("builtin_module_ids", p.builtin_module_ids);
      refs("object_class_refs", p.object_class_refs);
      refs("dict_class_refs", p.dict_class_refs);
      ids("typing_module_ids", p.typing_module_ids);
      refs("typing_mapping_class_refs", p.typing_mapping_class_refs);
    }
  }
  return std::string(out.view());
}
} // namespace internal

} // namespace torvane::corvik
