// Per-parameter documentation found in a docstring, for hover and signature help. Three
// conventions are read, each by its own pass over the same dedented lines: ":param" field
// lists, colon-terminated section headers ("Args:") and dash-underlined headers
// ("Parameters" / "----------"). A name keeps the first text stored for it, so field lists
// win over colon sections, which win over underlined sections.

#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace torvane {

using ParameterDocs = std::unordered_map<std::string, std::string>;

// Takes the source text of a docstring literal, delimiters included.
ParameterDocs parse_parameter_documentation(std::string_view docstring);

// Commits an entry: joins and trims `lines`, stores the text under each of `names` not yet
// documented (nothing when the text is empty), and empties both lists.
void commit_parameter_doc(std::vector<std::string> &names, std::vector<std::string> &lines,
                          ParameterDocs &docs);

// The parameter names of an underlined-section entry line (the part before its colon).
std::vector<std::string> extract_numpydoc_param_names(std::string_view names_part);

} // namespace torvane
