// The records of the fennick code-index schema, in the schema's own modules `python`,
// `python_xrefs`, `src`, `digest` and `gencode` (unrelated to the checker's `Module` or
// `TypeInfo`). A fact is {"id": 0, "key": ...}; a plain record is an object of its fields; a
// union is an object with one member named after its alternative. Every record turns into a
// JSON value whose objects list their members in byte order of their names (nlohmann's
// objects are ordered maps); optional fields without a value are left out. The seventeen
// predicate records know their versioned predicate name (`FENNICK_name`).

#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace torvane::fennick {

using Json = nlohmann::json;

// {"id": 0, "key": key}.
Json fact(Json key);
// The same fact with a text key, written as JSON text.
void write_fact(std::string &out, std::string_view key);

namespace src {
struct File {
  std::string key;
  Json to_json() const { return fact(key); }
  void write(std::string &out) const { write_fact(out, key); }
};
struct ByteSpan {
  uint32_t start = 0;
  uint32_t length = 0;
  Json to_json() const;
  void write(std::string &out) const;
  friend bool operator==(const ByteSpan &, const ByteSpan &) = default;
};
struct FileLanguage {
  File file;
  uint64_t language = 7;
  static std::string FENNICK_name() { return "src.FileLanguage.1"; }
  Json to_json() const;
  void write(std::string &out) const;
};
struct FileLines {
  File file;
  std::vector<uint64_t> lengths;
  bool endsInNewline = false;
  bool hasUnicodeOrTabs = false;
  static std::string FENNICK_name() { return "src.FileLines.1"; }
  Json to_json() const;
  void write(std::string &out) const;
};
} // namespace src

namespace digest {
struct Digest {
  std::string hash;
  uint64_t size = 0;
  Json to_json() const;
  void write(std::string &out) const;
};
struct FileDigest {
  src::File file;
  Digest digest;
  static std::string FENNICK_name() { return "digest.FileDigest.1"; }
  Json to_json() const;
  void write(std::string &out) const;
};
} // namespace digest

namespace python {

struct Name {
  std::string key;
  static std::string FENNICK_name() { return "python.Name.4"; }
  Json to_json() const { return fact(key); }
  void write(std::string &out) const { write_fact(out, key); }
};

struct SName;
struct SName_key {
  Name local_name;
  std::shared_ptr<const SName> parent;
  Json to_json() const;
  void write(std::string &out) const;
};
struct SName {
  SName_key key;
  Json to_json() const { return fact(key.to_json()); }
  void write(std::string &out) const;
};

struct NameToSName {
  Name key;
  SName value;
  static NameToSName new_(std::string name, SName_key value);
  static std::string FENNICK_name() { return "python.NameToSName.4"; }
  Json to_json() const;
  void write(std::string &out) const;
};

struct Module {
  Name name;
  static std::string FENNICK_name() { return "python.Module.4"; }
  Json to_json() const;
  void write(std::string &out) const;
};

struct ClassDeclaration {
  Name name;
  std::optional<std::vector<Name>> bases;
  Json to_json() const;
  void write(std::string &out) const;
};
struct FunctionDeclaration {
  Name name;
  Json to_json() const;
  void write(std::string &out) const;
};
struct VariableDeclaration {
  Name name;
  Json to_json() const;
  void write(std::string &out) const;
};
struct ImportStatement {
  Name from_name;
  Name as_name;
  Json to_json() const;
  void write(std::string &out) const;
};

// Alternatives 0 to 4: "cls", "func", "variable", "imp", "module".
struct Declaration {
  std::variant<ClassDeclaration, FunctionDeclaration, VariableDeclaration, ImportStatement, Module>
      value;
  Json to_json() const;
  void write(std::string &out) const;
};
// Alternatives 0 to 2: "module", "cls", "func".
struct DeclarationContainer {
  std::variant<Module, ClassDeclaration, FunctionDeclaration> value;
  Json to_json() const;
  void write(std::string &out) const;
  // The name the container holds.
  const std::string &name() const;
  bool is_function() const { return value.index() == 2; }
};

struct DisplayType {
  std::string key;
  Json to_json() const { return fact(key); }
  void write(std::string &out) const { write_fact(out, key); }
};
struct XRefViaName {
  Name target;
  src::ByteSpan source;
  Json to_json() const;
  void write(std::string &out) const;
};
struct TypeInfo {
  DisplayType displayType;
  std::vector<XRefViaName> xrefs;
  Json to_json() const;
  void write(std::string &out) const;
};
struct Parameter {
  Name name;
  std::optional<TypeInfo> typeInfo;
  std::optional<std::string> value;
  Json to_json() const;
  void write(std::string &out) const;
};

struct ClassDefinition {
  ClassDeclaration declaration;
  std::optional<std::vector<ClassDeclaration>> bases;
  std::optional<std::vector<Parameter>> keywords;
  std::optional<std::vector<std::string>> decorators;
  std::optional<DeclarationContainer> container;
  Json to_json() const;
  void write(std::string &out) const;
};
struct FunctionDefinition {
  FunctionDeclaration declaration;
  bool is_async = false;
  std::optional<TypeInfo> returnsInfo;
  std::vector<Parameter> params;
  std::optional<std::vector<Parameter>> posonly_params;
  std::optional<std::vector<Parameter>> kwonly_params;
  std::optional<Parameter> star_arg;
  std::optional<Parameter> star_kwarg;
  std::optional<std::vector<std::string>> decorators;
  std::optional<DeclarationContainer> container;
  Json to_json() const;
  void write(std::string &out) const;
};
struct VariableDefinition {
  VariableDeclaration declaration;
  std::optional<TypeInfo> typeInfo;
  std::optional<DeclarationContainer> container;
  Json to_json() const;
  void write(std::string &out) const;
};
struct ModuleDefinition {
  Module module;
  Json to_json() const;
  void write(std::string &out) const;
};
// Alternatives 0 to 3: "cls", "func", "variable", "module".
struct Definition {
  std::variant<ClassDefinition, FunctionDefinition, VariableDefinition, ModuleDefinition> value;
  Json to_json() const;
  void write(std::string &out) const;
};

struct DeclarationLocation {
  Declaration declaration;
  src::File file;
  src::ByteSpan span;
  static std::string FENNICK_name() { return "python.DeclarationLocation.4"; }
  Json to_json() const;
  void write(std::string &out) const;
};
struct DefinitionLocation {
  Definition definition;
  src::File file;
  src::ByteSpan span;
  static std::string FENNICK_name() { return "python.DefinitionLocation.4"; }
  Json to_json() const;
  void write(std::string &out) const;
};
struct DeclarationDocstring {
  Declaration declaration;
  src::ByteSpan location;
  std::string pretty_text;
  static std::string FENNICK_name() { return "python.DeclarationDocstring.4"; }
  Json to_json() const;
  void write(std::string &out) const;
};
struct ContainingTopLevelDeclaration {
  Declaration declaration;
  Declaration container;
  static std::string FENNICK_name() { return "python.ContainingTopLevelDeclaration.4"; }
  Json to_json() const;
  void write(std::string &out) const;
};
struct ImportStarStatement {
  Name from_name;
  Module into_module;
  Json to_json() const;
  void write(std::string &out) const;
};
struct ImportStarLocation {
  ImportStarStatement import_star;
  src::File file;
  src::ByteSpan span;
  static std::string FENNICK_name() { return "python.ImportStarLocation.4"; }
  Json to_json() const;
  void write(std::string &out) const;
};

struct XRefsViaNameByFile {
  src::File file;
  std::vector<XRefViaName> xrefs;
  static std::string FENNICK_name() { return "python.XRefsViaNameByFile.4"; }
  Json to_json() const;
  void write(std::string &out) const;
};
struct XRefsViaNameByTarget {
  Name target;
  src::File file;
  std::vector<src::ByteSpan> spans;
  static std::string FENNICK_name() { return "python.XRefsViaNameByTarget.4"; }
  Json to_json() const;
  void write(std::string &out) const;
};
struct CalleeToCaller {
  Name callee;
  Name caller;
  static std::string FENNICK_name() { return "python.CalleeToCaller.4"; }
  Json to_json() const;
  void write(std::string &out) const;
};
struct StringLiteral {
  std::string key;
  Json to_json() const { return fact(key); }
  void write(std::string &out) const { write_fact(out, key); }
};
// The one alternative: "lit".
struct Argument {
  StringLiteral lit;
  Json to_json() const;
  void write(std::string &out) const;
};
struct CallArgument {
  std::optional<Name> label;
  src::ByteSpan span;
  std::optional<Argument> argument;
  Json to_json() const;
  void write(std::string &out) const;
};
struct FileCall {
  src::File file;
  src::ByteSpan callee_span;
  std::vector<CallArgument> call_args;
  static std::string FENNICK_name() { return "python.FileCall.4"; }
  Json to_json() const;
  void write(std::string &out) const;
};

} // namespace python

namespace python_xrefs {
struct XRefDefinitionLocation {
  python::Name name;
  std::optional<src::File> file;
  Json to_json() const;
  void write(std::string &out) const;
};
struct XRef {
  XRefDefinitionLocation target;
  src::ByteSpan source;
  Json to_json() const;
  void write(std::string &out) const;
};
struct XRefsByFile {
  src::File file;
  std::vector<XRef> xrefs;
  static std::string FENNICK_name() { return "python.xrefs.XRefsByFile.1"; }
  Json to_json() const;
  void write(std::string &out) const;
};
} // namespace python_xrefs

namespace gencode {
struct GenCodeCommand {
  std::string key;
  Json to_json() const { return fact(key); }
  void write(std::string &out) const { write_fact(out, key); }
};
struct GenCodeClass {
  std::string key;
  Json to_json() const { return fact(key); }
  void write(std::string &out) const { write_fact(out, key); }
};
struct GenCodeSignature {
  std::string key;
  static GenCodeSignature new_(std::string signature) {
    return GenCodeSignature{std::move(signature)};
  }
  Json to_json() const { return fact(key); }
  void write(std::string &out) const { write_fact(out, key); }
};
struct GenCode {
  src::File file;
  uint64_t variant = 0;
  std::optional<src::File> source;
  std::optional<GenCodeCommand> command;
  std::optional<GenCodeClass> class_;
  std::optional<GenCodeSignature> signature;
  static std::string FENNICK_name() { return "gencode.GenCode.1"; }
  Json to_json() const;
  void write(std::string &out) const;
};
} // namespace gencode

// The facts that a conversion writes most often, written from parts it has already rendered as
// JSON text (`*_json`: a fact reference such as `fact_text` gives, or a record's `write`), so
// that a name or a declaration that several facts share is escaped once. Each gives the same
// bytes as the record's own `write`.
namespace rendered {
// {"id":0,"key":"<key>"}: the reference form of a text-keyed record (`python::Name`,
// `src::File`).
std::string fact_text(std::string_view key);
void declaration_location(std::string &out, std::string_view declaration_json,
                          std::string_view file_json, const src::ByteSpan &span);
void definition_location(std::string &out, std::string_view definition_json,
                         std::string_view file_json, const src::ByteSpan &span);
void containing_top_level_declaration(std::string &out, std::string_view declaration_json,
                                      std::string_view container_json);
void declaration_docstring(std::string &out, std::string_view declaration_json,
                           const src::ByteSpan &location, std::string_view pretty_text);
// An element of `python::XRefsViaNameByFile`'s "xrefs".
void xref_via_name(std::string &out, std::string_view target_json, const src::ByteSpan &source);
// An element of `python_xrefs::XRefsByFile`'s "xrefs"; `file_json` empty when it has no file.
void xref(std::string &out, std::string_view name_json, std::string_view file_json,
          const src::ByteSpan &source);
// `python::XRefsViaNameByFile` and `python_xrefs::XRefsByFile` (the same members): `xrefs` is
// the inside of the array, elements separated by commas.
void xrefs_by_file(std::string &out, std::string_view file_json, std::string_view xrefs);
// The same fact in two halves around its elements, for a list of them that is written in
// place: the members up to the opening of "xrefs", then the closing of the array and the fact.
void open_xrefs_by_file(std::string &out, std::string_view file_json);
void close_xrefs_by_file(std::string &out);
void xrefs_via_name_by_target(std::string &out, std::string_view target_json,
                              std::string_view file_json, const std::vector<src::ByteSpan> &spans);
void callee_to_caller(std::string &out, std::string_view callee, std::string_view caller);
void file_call(std::string &out, std::string_view file_json, const src::ByteSpan &callee_span,
               const std::vector<python::CallArgument> &call_args);
// `python::NameToSName` of a dotted name: its SName has one level per component.
void name_to_sname(std::string &out, std::string_view name);
} // namespace rendered

// The fact schema version these predicates belong to.
inline constexpr const char *kSchemaId = "f329796272b9314200433ac342cbc15c";

} // namespace torvane::fennick
