/*
 * Turns code-index records into JSON in two ways. `to_json` builds a tree of `Json` values, while
 * `write` appends the finished text to a caller's buffer, and both descend through nested records
 * in the same manner. Facts are wrapped in an object with `id` and `key`; plain records are not.
 * Nothing sorts the members in the `write` half, so its statements must stand in byte order, and a
 * field added to a record has to be added in both halves. The `rendered` functions produce the
 * same layouts from parts that are already JSON text.
 */
#include "fennick_schema/facts.h"

#include "util/json_text.h"

#include <charconv>

namespace torvane::fennick {

namespace {

// Starting from `Json::array()` makes an empty vector come out as `[]`; a default `Json` would be
// null.
template <class T> Json list(const std::vector<T> &items) {
  Json out = Json::array();
  for (const T &item : items) out.push_back(item.to_json());
  return out;
}

// An absent value leaves the member out altogether instead of writing null.
template <class T> void optional_member(Json &object, const char *name, const std::optional<T> &v) {
  if (v) object[name] = v->to_json();
}

// Absent and empty differ: no list means no member, while an empty list is written as `[]`.
// `Members::optional_list` keeps the same distinction.
template <class T>
void optional_list(Json &object, const char *name, const std::optional<std::vector<T>> &v) {
  if (v) object[name] = list(*v);
}

Json texts(const std::vector<std::string> &items) {
  Json out = Json::array();
  for (const std::string &s : items) out.push_back(s);
  return out;
}

} // namespace

// Every fact built here carries the id 0 and is identified by its key. `open_fact` is the text
// counterpart, and the two must agree.
Json fact(Json key) {
  Json out = Json::object();
  out["id"] = 0;
  out["key"] = std::move(key);
  return out;
}

namespace src {
// A span is a plain record embedded in facts, so it gets no `id` and `key` wrapper.
Json ByteSpan::to_json() const { return Json{{"start", start}, {"length", length}}; }
Json FileLanguage::to_json() const {
  return fact(Json{{"file", file.to_json()}, {"language", language}});
}
Json FileLines::to_json() const {
  return fact(Json{{"file", file.to_json()},
                   {"lengths", lengths},
                   {"endsInNewline", endsInNewline},
                   {"hasUnicodeOrTabs", hasUnicodeOrTabs}});
}
} // namespace src

namespace digest {
Json Digest::to_json() const { return Json{{"hash", hash}, {"size", size}}; }
Json FileDigest::to_json() const {
  return fact(Json{{"file", file.to_json()}, {"digest", digest.to_json()}});
}
} // namespace digest

namespace python {

// The parent is a full name record of its own, so a dotted name nests one level per component,
// from the last to the first. The component without a parent ends the chain.
Json SName_key::to_json() const {
  Json out{{"local_name", local_name.to_json()}};
  if (parent) out["parent"] = parent->to_json();
  return out;
}

// Wraps the dotted name and its split form in their fact types. `rendered::name_to_sname` writes
// this layout from the dotted name alone.
NameToSName NameToSName::new_(std::string name, SName_key value) {
  return NameToSName{Name{std::move(name)}, SName{std::move(value)}};
}

Json NameToSName::to_json() const {
  Json out = fact(key.to_json());
  // The value stands beside `key` in the fact's outer object, not inside the key.
  out["value"] = value.to_json();
  return out;
}

Json Module::to_json() const { return fact(Json{{"name", name.to_json()}}); }

Json ClassDeclaration::to_json() const {
  Json key{{"name", name.to_json()}};
  optional_list(key, "bases", bases);
  return fact(std::move(key));
}
Json FunctionDeclaration::to_json() const { return fact(Json{{"name", name.to_json()}}); }
Json VariableDeclaration::to_json() const { return fact(Json{{"name", name.to_json()}}); }
// Members can be listed in any order here because the object sorts them. The matching `write` has
// to put `as_name` before `from_name` itself.
Json ImportStatement::to_json() const {
  return fact(Json{{"from_name", from_name.to_json()}, {"as_name", as_name.to_json()}});
}

Json Declaration::to_json() const {
  // Indexed by the variant's alternative number, so the names must follow the order of the
  // variant's types. `Declaration::write` has its own copy, and a new alternative needs an entry
  // in both.
  static constexpr const char *kNames[] = {"cls", "func", "variable", "imp", "module"};
  return std::visit(
      [&](const auto &v) {
        // The double braces make an object out of one name and value pair. A single pair of braces
        // would give an array of two elements.
        return Json{{kNames[value.index()], v.to_json()}};
      },
      value);
}

Json DeclarationContainer::to_json() const {
  // `module` comes first here but last in `Declaration`, so the two name tables cannot be
  // exchanged.
  static constexpr const char *kNames[] = {"module", "cls", "func"};
  return std::visit(
      [&](const auto &v) {
        return Json{{kNames[value.index()], v.to_json()}};
      },
      value);
}

// The explicit reference return type matters: without it the lambda would return a copy, and the
// caller would be left with a reference to a destroyed string. The result refers into this object
// and is valid while the held alternative stays in place.
const std::string &DeclarationContainer::name() const {
  return std::visit([](const auto &v) -> const std::string & { return v.name.key; }, value);
}

// Written without a fact wrapper because it serves as an element of the `xrefs` lists.
Json XRefViaName::to_json() const {
  return Json{{"target", target.to_json()}, {"source", source.to_json()}};
}
Json TypeInfo::to_json() const {
  return Json{{"displayType", displayType.to_json()}, {"xrefs", list(xrefs)}};
}
Json Parameter::to_json() const {
  Json out{{"name", name.to_json()}};
  optional_member(out, "typeInfo", typeInfo);
  // `value` is plain text and has no `to_json`, so `optional_member` cannot be used for it.
  if (value) out["value"] = *value;
  return out;
}

Json ClassDefinition::to_json() const {
  Json key{{"declaration", declaration.to_json()}};
  optional_list(key, "bases", bases);
  optional_list(key, "keywords", keywords);
  // The decorators are plain strings, so they go through `texts` and not `optional_list`; an
  // absent list is again left out.
  if (decorators) key["decorators"] = texts(*decorators);
  optional_member(key, "container", container);
  return fact(std::move(key));
}

// `params` is written even when empty, while the positional-only and keyword-only lists appear
// only if they are set.
Json FunctionDefinition::to_json() const {
  Json key{
      {"declaration", declaration.to_json()}, {"is_async", is_async}, {"params", list(params)}};
  optional_member(key, "returnsInfo", returnsInfo);
  optional_list(key, "posonly_params", posonly_params);
  optional_list(key, "kwonly_params", kwonly_params);
  optional_member(key, "star_arg", star_arg);
  optional_member(key, "star_kwarg", star_kwarg);
  if (decorators) key["decorators"] = texts(*decorators);
  optional_member(key, "container", container);
  return fact(std::move(key));
}

Json VariableDefinition::to_json() const {
  Json key{{"declaration", declaration.to_json()}};
  optional_member(key, "typeInfo", typeInfo);
  optional_member(key, "container", container);
  return fact(std::move(key));
}

Json ModuleDefinition::to_json() const { return fact(Json{{"module", module.to_json()}}); }

Json Definition::to_json() const {
  // There is no `imp` among definitions, so `module` has index 3 here against 4 in `Declaration`.
  static constexpr const char *kNames[] = {"cls", "func", "variable", "module"};
  return std::visit(
      [&](const auto &v) {
        return Json{{kNames[value.index()], v.to_json()}};
      },
      value);
}

Json DeclarationLocation::to_json() const {
  return fact(Json{
      {"declaration", declaration.to_json()}, {"file", file.to_json()}, {"span", span.to_json()}});
}
Json DefinitionLocation::to_json() const {
  return fact(Json{
      {"definition", definition.to_json()}, {"file", file.to_json()}, {"span", span.to_json()}});
}
Json DeclarationDocstring::to_json() const {
  return fact(Json{{"declaration", declaration.to_json()},
                   {"location", location.to_json()},
                   {"pretty_text", pretty_text}});
}
Json ContainingTopLevelDeclaration::to_json() const {
  return fact(Json{{"declaration", declaration.to_json()}, {"container", container.to_json()}});
}
Json ImportStarStatement::to_json() const {
  return fact(Json{{"from_name", from_name.to_json()}, {"into_module", into_module.to_json()}});
}
Json ImportStarLocation::to_json() const {
  return fact(Json{
      {"import_star", import_star.to_json()}, {"file", file.to_json()}, {"span", span.to_json()}});
}
Json XRefsViaNameByFile::to_json() const {
  return fact(Json{{"file", file.to_json()}, {"xrefs", list(xrefs)}});
}
Json XRefsViaNameByTarget::to_json() const {
  return fact(Json{{"target", target.to_json()}, {"file", file.to_json()}, {"spans", list(spans)}});
}
Json CalleeToCaller::to_json() const {
  return fact(Json{{"callee", callee.to_json()}, {"caller", caller.to_json()}});
}
Json Argument::to_json() const { return Json{{"lit", lit.to_json()}}; }
// The span is required; the label and the argument are left out when absent.
Json CallArgument::to_json() const {
  Json out{{"span", span.to_json()}};
  optional_member(out, "label", label);
  optional_member(out, "argument", argument);
  return out;
}
Json FileCall::to_json() const {
  return fact(Json{{"file", file.to_json()},
                   {"callee_span", callee_span.to_json()},
                   {"call_args", list(call_args)}});
}

} // namespace python

namespace python_xrefs {
// The file is optional, so a target can be given by name alone. `rendered::xref` expresses the
// same case with an empty `file_json`.
Json XRefDefinitionLocation::to_json() const {
  Json out{{"name", name.to_json()}};
  optional_member(out, "file", file);
  return out;
}
Json XRef::to_json() const {
  return Json{{"target", target.to_json()}, {"source", source.to_json()}};
}
Json XRefsByFile::to_json() const {
  return fact(Json{{"file", file.to_json()}, {"xrefs", list(xrefs)}});
}
} // namespace python_xrefs

namespace gencode {
Json GenCode::to_json() const {
  Json key{{"file", file.to_json()}, {"variant", variant}};
  optional_member(key, "source", source);
  optional_member(key, "command", command);
  // The JSON name keeps the trailing underscore of the field.
  optional_member(key, "class_", class_);
  optional_member(key, "signature", signature);
  return fact(std::move(key));
}
} // namespace gencode

} // namespace torvane::fennick

// The same records as JSON text, written straight into a buffer: member names in byte order,
// exactly as `to_json` followed by the compact printer gives them.
namespace torvane::fennick {

namespace {

void text(std::string &out, std::string_view s) { append_json_string(out, s); }
void number(std::string &out, uint64_t n) {
  // The largest 64-bit value has 20 digits, so 24 characters are enough for any input and the
  // conversion's error code can be ignored.
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
  (void)ec;
  out.append(buffer, end);
}
void boolean(std::string &out, bool b) { out += b ? "true" : "false"; }

// Opens the fact's key: {"id":0,"key":
void open_fact(std::string &out) { out += "{\"id\":0,\"key\":"; }

// The comma goes in front of each item but the first, so no trailing comma has to be removed and
// an empty list gives `[]`.
template <class T> void write_list(std::string &out, const std::vector<T> &items) {
  out += '[';
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    items[i].write(out);
  }
  out += ']';
}

void write_texts(std::string &out, const std::vector<std::string> &items) {
  out += '[';
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    text(out, items[i]);
  }
  out += ']';
}

// Writes `"name":value` after a comma unless it is the first member.
class Members {
public:
  // The opening brace is written on construction, so the object must be created at the point in
  // the buffer where the JSON object starts. No destructor writes the closing brace: `close` has
  // to be called, and `rendered::open_xrefs_by_file` relies on being able to leave it out.
  explicit Members(std::string &out) : out_(out) { out_ += '{'; }
  // Returns the buffer, positioned for the value: the caller must append exactly one JSON value
  // before the next `add`. The name is copied without escaping, so it must need none. Adding
  // `file` and then `span` yields `{"file":...,"span":...`.
  std::string &add(std::string_view name) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += name;
    out_ += "\":";
    return out_;
  }
  // `add` runs while the argument is evaluated, so the name is in the buffer before `write`
  // appends the value.
  template <class T> void record(const char *name, const T &value) { value.write(add(name)); }
  template <class T> void optional(const char *name, const std::optional<T> &value) {
    // `add` must stay behind the test: called for an absent value, it would leave a name with
    // nothing after it.
    if (value) value->write(add(name));
  }
  template <class T>
  void optional_list(const char *name, const std::optional<std::vector<T>> &value) {
    if (value) write_list(add(name), *value);
  }
  void close() { out_ += '}'; }

private:
  std::string &out_;
  bool first_ = true;
};

// The members of a fact's key: {"id":0,"key":{...}}
class FactMembers : public Members {
public:
  // `opened` runs before the base constructor, so the fact's opening text precedes the brace that
  // `Members` writes. It is static because no part of the object exists at that moment.
  explicit FactMembers(std::string &out) : Members(opened(out)), fact_(out) {}
  // Hides the base version and is not virtual. It has to be called on the `FactMembers` object
  // itself, or the fact's outer brace is missing.
  void close() {
    Members::close();
    fact_ += '}';
  }

private:
  static std::string &opened(std::string &out) {
    open_fact(out);
    return out;
  }
  // The same buffer as the base's private `out_`, kept here so that `close` can reach it.
  std::string &fact_;
};

} // namespace

// The key is raw text and is escaped here: `a.b` gives `{"id":0,"key":"a.b"}`.
void write_fact(std::string &out, std::string_view key) {
  open_fact(out);
  text(out, key);
  out += '}';
}

namespace src {
// `length` precedes `start` in byte order, so a span of 3 bytes at offset 4 gives
// `{"length":3,"start":4}`.
void ByteSpan::write(std::string &out) const {
  out += "{\"length\":";
  number(out, length);
  out += ",\"start\":";
  number(out, start);
  out += '}';
}
void FileLanguage::write(std::string &out) const {
  FactMembers m(out);
  m.record("file", file);
  number(m.add("language"), language);
  m.close();
}
void FileLines::write(std::string &out) const {
  FactMembers m(out);
  boolean(m.add("endsInNewline"), endsInNewline);
  m.record("file", file);
  boolean(m.add("hasUnicodeOrTabs"), hasUnicodeOrTabs);
  // `o` is the buffer itself. The lengths are plain numbers without a `write` method, so the list
  // is written by hand and not with `write_list`.
  std::string &o = m.add("lengths");
  o += '[';
  for (size_t i = 0; i < lengths.size(); ++i) {
    if (i) o += ',';
    number(o, lengths[i]);
  }
  o += ']';
  m.close();
}
} // namespace src

namespace digest {
void Digest::write(std::string &out) const {
  Members m(out);
  text(m.add("hash"), hash);
  number(m.add("size"), size);
  m.close();
}
void FileDigest::write(std::string &out) const {
  FactMembers m(out);
  m.record("digest", digest);
  m.record("file", file);
  m.close();
}
} // namespace digest

namespace python {

// Recurses through the parents in the same way as `to_json`; a name without a parent ends with
// `local_name`.
void SName_key::write(std::string &out) const {
  Members m(out);
  m.record("local_name", local_name);
  if (parent) parent->write(m.add("parent"));
  m.close();
}
// `FactMembers` does not fit here because the key writes its own braces; just the outer wrapper is
// added around it.
void SName::write(std::string &out) const {
  open_fact(out);
  key.write(out);
  out += '}';
}
// The outer object is kept open after the key so that `value` can follow as its next member.
void NameToSName::write(std::string &out) const {
  open_fact(out);
  key.write(out);
  out += ",\"value\":";
  value.write(out);
  out += '}';
}

namespace {
// {"id":0,"key":{"<name>":<value>}}
template <class T> void one_member_fact(std::string &out, const char *name, const T &value) {
  FactMembers m(out);
  m.record(name, value);
  m.close();
}
// {"<name>":<value>} for the alternative `index` of a union.
template <class V> void write_union(std::string &out, const char *const *names, const V &value) {
  std::visit(
      [&](const auto &v) {
        Members m(out);
        // `names` arrives as a bare pointer without a length, so it must hold an entry for each
        // alternative of the variant.
        m.record(names[value.index()], v);
        m.close();
      },
      value);
}
} // namespace

void Module::write(std::string &out) const { one_member_fact(out, "name", name); }

void ClassDeclaration::write(std::string &out) const {
  FactMembers m(out);
  m.optional_list("bases", bases);
  m.record("name", name);
  m.close();
}
void FunctionDeclaration::write(std::string &out) const { one_member_fact(out, "name", name); }
void VariableDeclaration::write(std::string &out) const { one_member_fact(out, "name", name); }
void ImportStatement::write(std::string &out) const {
  FactMembers m(out);
  m.record("as_name", as_name);
  m.record("from_name", from_name);
  m.close();
}

void Declaration::write(std::string &out) const {
  // Must match the table in `Declaration::to_json` entry by entry, or the two forms of a record
  // would name the same alternative differently.
  static constexpr const char *kNames[] = {"cls", "func", "variable", "imp", "module"};
  write_union(out, kNames, value);
}
void DeclarationContainer::write(std::string &out) const {
  static constexpr const char *kNames[] = {"module", "cls", "func"};
  write_union(out, kNames, value);
}

void XRefViaName::write(std::string &out) const {
  Members m(out);
  m.record("source", source);
  m.record("target", target);
  m.close();
}
void TypeInfo::write(std::string &out) const {
  Members m(out);
  m.record("displayType", displayType);
  write_list(m.add("xrefs"), xrefs);
  m.close();
}
void Parameter::write(std::string &out) const {
  Members m(out);
  m.record("name", name);
  m.optional("typeInfo", typeInfo);
  // The text needs escaping, which `text` does; `name` and `typeInfo` are records that write
  // themselves.
  if (value) text(m.add("value"), *value);
  m.close();
}

// The order differs from that in `to_json`, where it does not matter. `declaration` precedes
// `decorators` because they first differ at `l` against `o`.
void ClassDefinition::write(std::string &out) const {
  FactMembers m(out);
  m.optional_list("bases", bases);
  m.optional("container", container);
  m.record("declaration", declaration);
  if (decorators) write_texts(m.add("decorators"), *decorators);
  m.optional_list("keywords", keywords);
  m.close();
}
// The byte order separates fields that belong together: `kwonly_params`, `params`,
// `posonly_params`. A new member goes where its name sorts, not next to related ones.
void FunctionDefinition::write(std::string &out) const {
  FactMembers m(out);
  m.optional("container", container);
  m.record("declaration", declaration);
  if (decorators) write_texts(m.add("decorators"), *decorators);
  boolean(m.add("is_async"), is_async);
  m.optional_list("kwonly_params", kwonly_params);
  write_list(m.add("params"), params);
  m.optional_list("posonly_params", posonly_params);
  m.optional("returnsInfo", returnsInfo);
  m.optional("star_arg", star_arg);
  m.optional("star_kwarg", star_kwarg);
  m.close();
}
void VariableDefinition::write(std::string &out) const {
  FactMembers m(out);
  m.optional("container", container);
  m.record("declaration", declaration);
  m.optional("typeInfo", typeInfo);
  m.close();
}
void ModuleDefinition::write(std::string &out) const { one_member_fact(out, "module", module); }
void Definition::write(std::string &out) const {
  // Four names, without `imp`, in the same order as in `Definition::to_json`.
  static constexpr const char *kNames[] = {"cls", "func", "variable", "module"};
  write_union(out, kNames, value);
}

void DeclarationLocation::write(std::string &out) const {
  FactMembers m(out);
  m.record("declaration", declaration);
  m.record("file", file);
  m.record("span", span);
  m.close();
}
void DefinitionLocation::write(std::string &out) const {
  FactMembers m(out);
  m.record("definition", definition);
  m.record("file", file);
  m.record("span", span);
  m.close();
}
void DeclarationDocstring::write(std::string &out) const {
  FactMembers m(out);
  m.record("declaration", declaration);
  m.record("location", location);
  text(m.add("pretty_text"), pretty_text);
  m.close();
}
// `container` sorts before `declaration`, the reverse of the order used in `to_json`.
void ContainingTopLevelDeclaration::write(std::string &out) const {
  FactMembers m(out);
  m.record("container", container);
  m.record("declaration", declaration);
  m.close();
}
void ImportStarStatement::write(std::string &out) const {
  FactMembers m(out);
  m.record("from_name", from_name);
  m.record("into_module", into_module);
  m.close();
}
void ImportStarLocation::write(std::string &out) const {
  FactMembers m(out);
  m.record("file", file);
  m.record("import_star", import_star);
  m.record("span", span);
  m.close();
}
void XRefsViaNameByFile::write(std::string &out) const {
  FactMembers m(out);
  m.record("file", file);
  write_list(m.add("xrefs"), xrefs);
  m.close();
}
void XRefsViaNameByTarget::write(std::string &out) const {
  FactMembers m(out);
  m.record("file", file);
  write_list(m.add("spans"), spans);
  m.record("target", target);
  m.close();
}
// `callee` comes first because `e` sorts before `r`.
void CalleeToCaller::write(std::string &out) const {
  FactMembers m(out);
  m.record("callee", callee);
  m.record("caller", caller);
  m.close();
}
void Argument::write(std::string &out) const {
  Members m(out);
  m.record("lit", lit);
  m.close();
}
void CallArgument::write(std::string &out) const {
  Members m(out);
  m.optional("argument", argument);
  m.optional("label", label);
  m.record("span", span);
  m.close();
}
void FileCall::write(std::string &out) const {
  FactMembers m(out);
  // `call_args` precedes `callee_span` because the underscore (0x5F) is a smaller byte than `e`
  // (0x65). Sorting that ignored punctuation would reverse them and break the match with
  // `to_json`.
  write_list(m.add("call_args"), call_args);
  m.record("callee_span", callee_span);
  m.record("file", file);
  m.close();
}

} // namespace python

namespace python_xrefs {
void XRefDefinitionLocation::write(std::string &out) const {
  Members m(out);
  // When there is no file, `name` becomes the first member, and `Members` then writes no comma
  // before it.
  m.optional("file", file);
  m.record("name", name);
  m.close();
}
void XRef::write(std::string &out) const {
  Members m(out);
  m.record("source", source);
  m.record("target", target);
  m.close();
}
void XRefsByFile::write(std::string &out) const {
  FactMembers m(out);
  m.record("file", file);
  write_list(m.add("xrefs"), xrefs);
  m.close();
}
} // namespace python_xrefs

namespace rendered {

std::string fact_text(std::string_view key) {
  std::string out;
  // The wrapper takes 17 characters: 14 for the opening, two quotes and the closing brace. A key
  // that needs no escapes therefore fits without the buffer growing again.
  out.reserve(key.size() + 18);
  open_fact(out);
  append_json_string(out, key);
  out += '}';
  return out;
}

// Gives the text of `DeclarationLocation::write` from parts rendered earlier. Parameters ending in
// `_json` are copied as they are, so each must already be one complete JSON value.
void declaration_location(std::string &out, std::string_view declaration_json,
                          std::string_view file_json, const src::ByteSpan &span) {
  FactMembers m(out);
  m.add("declaration") += declaration_json;
  m.add("file") += file_json;
  m.record("span", span);
  m.close();
}

// The counterpart of `declaration_location` for definitions; only the first member's name differs.
void definition_location(std::string &out, std::string_view definition_json,
                         std::string_view file_json, const src::ByteSpan &span) {
  FactMembers m(out);
  m.add("definition") += definition_json;
  m.add("file") += file_json;
  m.record("span", span);
  m.close();
}

// The parameters come in the opposite order to the output, where `container` has to be first.
void containing_top_level_declaration(std::string &out, std::string_view declaration_json,
                                      std::string_view container_json) {
  FactMembers m(out);
  m.add("container") += container_json;
  m.add("declaration") += declaration_json;
  m.close();
}

void declaration_docstring(std::string &out, std::string_view declaration_json,
                           const src::ByteSpan &location, std::string_view pretty_text) {
  FactMembers m(out);
  m.add("declaration") += declaration_json;
  m.record("location", location);
  // `pretty_text` is raw text and gets quoted and escaped here, unlike `declaration_json`, which
  // is already JSON.
  append_json_string(m.add("pretty_text"), pretty_text);
  m.close();
}

// Appends one list element without a separator. A caller that writes several into one list has to
// put the commas between them.
void xref_via_name(std::string &out, std::string_view target_json, const src::ByteSpan &source) {
  Members m(out);
  m.record("source", source);
  m.add("target") += target_json;
  m.close();
}

void xref(std::string &out, std::string_view name_json, std::string_view file_json,
          const src::ByteSpan &source) {
  Members m(out);
  m.record("source", source);
  {
    // The inner object writes to the same buffer as the outer one, so it must be finished before
    // `m` is used again.
    Members target(m.add("target"));
    // An empty `file_json` stands for a target without a file: the member is left out, as an
    // absent `file` is in `XRefDefinitionLocation`.
    if (!file_json.empty()) target.add("file") += file_json;
    target.add("name") += name_json;
    target.close();
  }
  m.close();
}

// `xrefs` holds the list's elements already joined by commas and without brackets; empty text
// gives an empty list.
void xrefs_by_file(std::string &out, std::string_view file_json, std::string_view xrefs) {
  open_xrefs_by_file(out, file_json);
  out += xrefs;
  close_xrefs_by_file(out);
}

// Returns with the list, the key and the fact still open, so elements can be appended straight to
// `out`. `m.close()` is left out on purpose, and `close_xrefs_by_file` must follow once the
// elements are written.
void open_xrefs_by_file(std::string &out, std::string_view file_json) {
  FactMembers m(out);
  m.add("file") += file_json;
  m.add("xrefs") += '[';
}

// Closes, in this order, the `xrefs` list, the key object and the fact.
void close_xrefs_by_file(std::string &out) { out += "]}}"; }

// The spans are records and are written here, while the target and the file arrive as finished
// JSON.
void xrefs_via_name_by_target(std::string &out, std::string_view target_json,
                              std::string_view file_json, const std::vector<src::ByteSpan> &spans) {
  FactMembers m(out);
  m.add("file") += file_json;
  write_list(m.add("spans"), spans);
  m.add("target") += target_json;
  m.close();
}

void callee_to_caller(std::string &out, std::string_view callee, std::string_view caller) {
  FactMembers m(out);
  // `c` and `r` both refer to `out`. The names arrive as raw text, and each is wrapped in a fact
  // of its own that must be closed before the next member starts.
  std::string &c = m.add("callee");
  open_fact(c);
  append_json_string(c, callee);
  c += '}';
  std::string &r = m.add("caller");
  open_fact(r);
  append_json_string(r, caller);
  r += '}';
  m.close();
}

void file_call(std::string &out, std::string_view file_json, const src::ByteSpan &callee_span,
               const std::vector<python::CallArgument> &call_args) {
  FactMembers m(out);
  // The arguments are still records, so they write themselves; just the file is pasted in as text.
  write_list(m.add("call_args"), call_args);
  m.record("callee_span", callee_span);
  m.add("file") += file_json;
  m.close();
}

namespace {
// The SName of `name`: {"id":0,"key":{"local_name":<last component>,"parent":<SName of the
// rest>}}, the parent left out for a name without a dot.
// `plain`: the name is written as it is (`is_plain_json_text`), and so is each component.
void sname(std::string &out, std::string_view name, bool plain) {
  // Splits at the last dot, so the final component is the outermost. For `a.b` this writes `b` as
  // `local_name`, then calls itself with `a` for `parent`; `a` has no dot and ends the recursion.
  // The depth equals the number of components.
  const size_t dot = name.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? name : name.substr(dot + 1);
  out += "{\"id\":0,\"key\":{\"local_name\":{\"id\":0,\"key\":";
  // A plain name needs no escaping, so its component is copied between quotes without being
  // examined again.
  if (plain) {
    out += '"';
    out += last;
    out += '"';
  } else {
    append_json_string(out, last);
  }
  out += '}';
  if (dot != std::string_view::npos) {
    out += ",\"parent\":";
    sname(out, name.substr(0, dot), plain);
  }
  // Closes the key object and the fact opened above; the brace of the inner `local_name` fact has
  // already been written.
  out += "}}";
}
} // namespace

// Writes a fact whose key is itself the fact of the whole dotted name, followed by the split form
// as `value`. Whether the name is plain is tested once here and handed down to each component.
void name_to_sname(std::string &out, std::string_view name) {
  open_fact(out);
  write_fact(out, name);
  out += ",\"value\":";
  sname(out, name, is_plain_json_text(name));
  out += '}';
}

} // namespace rendered

namespace gencode {
// `class_` precedes `command`, and `signature` precedes `source`, by their second letters. Absent
// members are skipped, while `file` and `variant` are written in any case.
void GenCode::write(std::string &out) const {
  FactMembers m(out);
  m.optional("class_", class_);
  m.optional("command", command);
  m.record("file", file);
  m.optional("signature", signature);
  m.optional("source", source);
  number(m.add("variant"), variant);
  m.close();
}
} // namespace gencode

} // namespace torvane::fennick
