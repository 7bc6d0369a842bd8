// What one component of a module name means inside one directory: a stub file, a source
// file, a regular package, a pkgutil-style namespace package, a namespace portion or a
// compiled module (`FindResult`), and the fixed order in which the candidates are probed
// (`find_one_part_in_root`). Every file-system question goes through the shared
// `DirEntryCache`.
//
// Probe order for a name N in a root R (init files "__init__.pyi" first, unless the style
// asks for executables):
//   1. R/N as a package: its init files. A package is returned whichever init file it has.
//   2. R/N.pyi, R/N.py: a file of the other style than the one asked for is passed over.
//   3. R/N.pyc, .pyx, .pyd, .so, .dll: compiled modules (never under the `Interface` style).
//   4. Compiled files with a platform tag (N.cpython-312-darwin.so), from one scan of R.
//   5. R/N without an init file: a namespace portion, only when nothing else matched.
// Every candidate that was looked for and not found is appended to `probed`, in this order.

#pragma once

#include "build_system/dir_entry_cache.h"
#include "python_model/module_name.h"
#include "python_model/module_path.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvane {

enum class FindResultKind : uint8_t {
  // A single-file interface module, N.pyi.
  StubFile,
  // A single-file executable module, N.py.
  SourceFile,
  // A directory holding "__init__.py" or "__init__.pyi".
  RegularPackage,
  // A regular package whose init file extends `__path__`; the first portion holds the init.
  PkgutilNamespacePackage,
  // One or more directories of that name without an init file.
  NamespacePackage,
  // A compiled extension or bytecode file; it has no module path.
  CompiledModule,
};

std::string_view find_result_kind_name(FindResultKind kind);

struct FindResult {
  FindResultKind kind = FindResultKind::StubFile;
  // The file (StubFile, SourceFile, CompiledModule) or the init file (both package kinds);
  // empty for a NamespacePackage.
  std::filesystem::path file;
  // RegularPackage: the package directory alone. PkgutilNamespacePackage and
  // NamespacePackage: the portion directories, never empty. Empty for the file kinds.
  std::vector<std::filesystem::path> dirs;

  static FindResult stub_file(std::filesystem::path p) {
    return {FindResultKind::StubFile, std::move(p), {}};
  }
  static FindResult source_file(std::filesystem::path p) {
    return {FindResultKind::SourceFile, std::move(p), {}};
  }
  static FindResult compiled_module(std::filesystem::path p) {
    return {FindResultKind::CompiledModule, std::move(p), {}};
  }
  static FindResult regular_package(std::filesystem::path init, std::filesystem::path dir);
  static FindResult pkgutil_namespace_package(std::filesystem::path init,
                                              std::vector<std::filesystem::path> portions);
  static FindResult namespace_package(std::vector<std::filesystem::path> portions);

  bool is(FindResultKind k) const { return kind == k; }
  // RegularPackage only.
  const std::filesystem::path &package_dir() const;

  // Where the module's text comes from: the file, the init file, or (namespace package) the
  // first portion directory; nothing for a compiled module.
  std::optional<ModulePath> module_path() const;

  // Whether this is a stub package marked partial by its "py.typed": a package tests its
  // directory (the init file's directory for pkgutil style), a namespace package each portion
  // in order; files are never partial.
  bool stub_package_is_partial(DirEntryCache &cache, FileSystemStats *stats) const;

  friend bool operator==(const FindResult &, const FindResult &) = default;
  // StubFile("a/b.pyi"), NamespacePackage(["x", "y"]), ...
  std::string debug() const;
};

// Searches one component `name` in `root` (see the file comment). `probed`, when given,
// receives every candidate path that was looked for and not found.
std::optional<FindResult> find_one_part_in_root(std::string_view name,
                                                const std::filesystem::path &root,
                                                std::optional<ModuleStyle> style,
                                                std::vector<std::filesystem::path> *probed,
                                                DirEntryCache &cache, FileSystemStats *stats);

// The module a compiled file provides: foo.so, foo.pyc, foo.cpython-312-darwin.so,
// foo.abi3.so and foo.cp312-win_amd64.pyd all give "foo"; foo.cpython-312.pyc and foo.a.b.so
// give nothing. The name may be empty (".so").
std::optional<std::string_view> compiled_module_name(std::string_view file_name);

// Whether a "py.typed" file sits in the module's package chain: for a package, its directory
// and the k-1 enclosing directories (k the number of components of `module`); for a file of a
// dotted module, the k-1 directories from the file's own; never for a top-level file or a
// namespace package.
bool package_has_py_typed(ModuleName module, const FindResult &result, DirEntryCache &cache);

} // namespace torvane
