// File: fennick_schema/facts.cpp

#include "fennick_schema/facts.h"

namespace torvane::fennick {

namespace {

template <class T> Json list(const std::vector<T> &items) {
  Json out = Json::array();
  for (const T &item : items) out.push_back(item.to_json());
  return out;
}

template <class T> void optional_member(Json &object, const char *name, const std::optional<T> &v) {
  if (v) object[name] = v->to_json();
}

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

Json fact(Json key) {
  Json out = Json::object();
  out["id"] = 0;
  out["key"] = std::move(key);
  return out;
}

namespace src {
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

Json SName_key::to_json() const {
  Json out{{"local_name", local_name.to_json()}};
  if (parent) out["parent"] = parent->to_json();
  return out;
}

NameToSName NameToSName::new_(std::string name, SName_key value) {
  return NameToSName{Name{std::move(name)}, SName{std::move(value)}};
}

Json NameToSName::to_json() const {
  Json out = fact(key.to_json());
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
Json ImportStatement::to_json() const {
  return fact(Json{{"from_name", from_name.to_json()}, {"as_name", as_name.to_json()}});
}

Json Declaration::to_json() const {
  static constexpr const char *kNames[] = {"cls", "func", "variable", "imp", "module"};
  return std::visit(
      [&](const auto &v) {
        return Json{{kNames[value.index()], v.to_json()}};
      },
      value);
}

Json DeclarationContainer::to_json() const {
  static constexpr const char *kNames[] = {"module", "cls", "func"};
  return std::visit(
      [&](const auto &v) {
        return Json{{kNames[value.index()], v.to_json()}};
      },
      value);
}

const std::string &DeclarationContainer::name() const {
  return std::visit([](const auto &v) -> const std::string & { return v.name.key; }, value);
}

Json XRefViaName::to_json() const {
  return Json{{"target", target.to_json()}, {"source", source.to_json()}};
}
Json TypeInfo::to_json() const {
  return Json{{"displayType", displayType.to_json()}, {"xrefs", list(xrefs)}};
}
Json Parameter::to_json() const {
  Json out{{"name", name.to_json()}};
  optional_member(out, "typeInfo", typeInfo);
  if (value) out["value"] = *value;
  return out;
}

Json ClassDefinition::to_json() const {
  Json key{{"declaration", declaration.to_json()}};
  optional_list(key, "bases", bases);
  optional_list(key, "keywords", keywords);
  if (decorators) key["decorators"] = texts(*decorators);
  optional_member(key, "container", container);
  return fact(std::move(key));
}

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
  optional_member(key, "class_", class_);
  optional_member(key, "signature", signature);
  return fact(std::move(key));
}
} // namespace gencode

} // namespace torvane::fennick
