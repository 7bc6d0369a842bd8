// "textDocument/signatureHelp": the signatures of the call around the cursor (the editor
// service's), with the callee's docstring as documentation of the signature and of each
// parameter it describes.

#include "lib/lsp/non_wasm/internal.h"

#include "lib/lsp/responses.h"
#include "lib/lsp/wasm/editor.h"
#include "lsp_messages/requests.h"
#include "python_model/docstring.h"
#include "python_model/parameter_docs.h"
#include "types/all.h"

namespace torvane::lsp {

namespace {

// The callee's docstring: from the executable source first, then from the interface.
std::optional<std::string> callee_docstring(ide::AtPosition &record) {
  ide::FindPreference source_first;
  source_first.prefer_pyi = false;
  source_first.import_lookup_flag = true;
  ide::FindPreference interface_first;
  // The second preference is tried when no definition found under the first carries a docstring,
  // so a callee documented just in its interface still gets documentation. Within one preference
  // the first definition with a docstring range wins.
  for (const ide::FindPreference &preference : {source_first, interface_first}) {
    const ide::Found<ide::DefinitionList> *found = record.callee_definitions(preference);
    if (const auto *list = std::get_if<ide::DefinitionList>(found)) {
      for (const ide::FindDefinitionItemWithDocstring &item : *list) {
        if (item.docstring_range) return std::string(item.module.code_at(*item.docstring_range));
      }
    }
  }
  return std::nullopt;
}

lsp_types::MarkupContent signature_markdown(std::string text) {
  return lsp_types::MarkupContent{
      lsp_types::MarkupKind{std::string(lsp_types::MarkupKind::kMarkdown)}, std::move(text)};
}

} // namespace

Result<HandlerOutcome> signature_help(RequestContext &context) {
  auto read = read_document_request<lsp_types::SignatureHelpParams>(context);
  // The read yields either a finished answer, returned as it stands, or the parameters with the
  // open document.
  if (auto *answer = std::get_if<HandlerOutcome>(&read)) return std::move(*answer);
  const auto &[params, doc] = std::get<0>(read);
  const auto &position = params.text_document_position_params;
  ide::EditorQuery t = context.transaction;
  const uint32_t offset = doc.offset(position.position);
  // Shared by the signatures and their documentation: the call is found once.
  ide::AtPosition record(t, doc.handle, offset);
  std::optional<editor::SignatureHelp> help = editor::signature_help(record);
  // With no call around the cursor the reply is JSON null, not an empty signature list.
  if (!help) return HandlerOutcome{Json(nullptr)};

  const std::optional<ide::CallInfo> &call = record.call();
  std::optional<std::string> docstring;
  if (call) docstring = callee_docstring(record);
  std::optional<ParameterDocs> parameter_docs;
  std::optional<std::string> documentation;
  if (docstring) {
    parameter_docs = parse_parameter_documentation(*docstring);
    documentation = Docstring::clean(*docstring);
  }

  lsp_types::SignatureHelp out;
  // Labels are moved out of `help` here, so they must not be read from it after this loop; the
  // active indexes are plain values and stay readable.
  for (size_t i = 0; i < help->signatures.size(); ++i) {
    editor::SignatureInformation &signature = help->signatures[i];
    lsp_types::SignatureInformation info;
    info.label = std::move(signature.label);
    if (documentation) info.documentation = signature_markdown(*documentation);
    std::optional<std::vector<Param>> names;
    // Signatures and callables are paired by index. A signature past the end of the callables
    // keeps its labels but gets no parameter documentation.
    if (call && i < call->callables.size())
      names = ide::call_params(call->callables[i], call->unbound_callee);
    // A callable whose parameters are known but empty yields an empty list; without that knowledge
    // the field stays unset.
    if (!signature.parameters.empty() || names) {
      info.parameters.emplace();
      for (size_t p = 0; p < signature.parameters.size(); ++p) {
        lsp_types::ParameterInformation parameter;
        parameter.label = std::move(signature.parameters[p].label);
        // Labels and names are matched by position: for `f(a, b)`, p = 1 looks up "b" in the
        // parsed docstring. A parameter without a name, or one the docstring does not mention,
        // keeps just its label.
        if (parameter_docs && names && p < names->size() && (*names)[p].name()) {
          auto it = parameter_docs->find(std::string((*names)[p].name()->view()));
          if (it != parameter_docs->end()) parameter.documentation = signature_markdown(it->second);
        }
        info.parameters->push_back(std::move(parameter));
      }
    }
    if (signature.active_parameter) info.active_parameter = *signature.active_parameter;
    out.signatures.push_back(std::move(info));
  }
  out.active_signature = help->active_signature;
  // The bound check comes first: with no signatures and an active index of 0, 0 < 0 is false and
  // nothing is indexed.
  if (help->active_signature < help->signatures.size() &&
      help->signatures[help->active_signature].active_parameter) {
    out.active_parameter = *help->signatures[help->active_signature].active_parameter;
  }
  return HandlerOutcome{lsp_types::to_json(out)};
}

} // namespace torvane::lsp
