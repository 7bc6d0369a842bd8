// The fennick conversion of one module: `convert::fennick` collects every fact of the module
// and returns the eighteen entries of its facts file. Two passes run over the module's
// statements, both in the pre-order the statement queue gives (every statement before the
// statements nested in it, siblings in source order): the first names every binding
// (`declare_statement`), the second builds the declaration facts and visits the expressions
// for their cross-references and calls (`process_statement`). Uses are resolved through the
// run's definition lookups, falling back on the module's own tables of declared and imported
// names.

#pragma once

#include "fennick_schema/facts.h"
#include "lib/report/fennick/naming.h"
#include "lib/state/state.h"
#include "util/lock.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace torvane::fennick {

// One element of the facts file's top-level array.
struct FennickEntry {
  // The schema entry: only this.
  std::optional<std::string> schema_id;
  std::string predicate;
  // The facts as JSON text, separated by commas (the inside of the "facts" array).
  std::string facts;
  std::optional<std::string> unit;
};

// The working directory that file facts are relative to, as the process has it and resolved;
// read once per report, since resolving costs a system call per path component.
struct FileFactRoot {
  std::filesystem::path cwd;
  std::optional<std::filesystem::path> canonical;
  static FileFactRoot current();
};

// The text of a module's `src.File` fact: its path relative to the working directory when it
// lies under it, "/" separators.
std::string file_fact(const std::filesystem::path &path, const FileFactRoot &root);
std::string file_fact(const std::filesystem::path &path);

// The file facts of one report: the working directory read once and each path resolved once,
// for the modules converted on every worker (most modules' definitions lie in the same few
// files). Thread-safe.
class FileFacts {
public:
  FileFacts() : root_(FileFactRoot::current()) {}
  // `file_fact` of `path` against the report's working directory.
  std::string of(const std::filesystem::path &path);

private:
  FileFactRoot root_;
  // By the path's native text.
  Mutex<std::unordered_map<std::string, std::string>> facts_;
};

namespace convert {
// The eighteen entries of the module's facts file, in file order. The module's syntax tree
// and text must still be held by the transaction (fatal otherwise). `files`, when given, is
// shared by the modules of one report.
std::vector<FennickEntry> fennick(Transaction &transaction, const Handle &handle, bool ownership,
                                  const FennickNaming &naming, FileFacts *files = nullptr);
// The same entries written over `out`, whose texts (another module's entries, or none) lend
// their room to the new ones: a worker that converts many modules reuses its buffers.
void fennick(Transaction &transaction, const Handle &handle, bool ownership,
             const FennickNaming &naming, FileFacts *files, std::vector<FennickEntry> &out);
} // namespace convert

// The annotation's display text: white space dropped, delimiters cut out as tokens, ": ",
// " | " and "await " spaced, ", " between items but not before a closing bracket.
std::string normalize_annotation(std::string_view text);

} // namespace torvane::fennick
