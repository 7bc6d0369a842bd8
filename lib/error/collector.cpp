#include "lib/error/collector.h"

#include "types/display.h"
#include "util/check.h"

#include <algorithm>
#include <iterator>

namespace torvane::error {

namespace {

constexpr std::string_view kIssuesPage = "https://github.com/torvane/torvane/issues/new";

std::string has_type_label(const std::string &printed) {
  return fmt::format("has type `{}`", printed);
}

} // namespace

bool is_hard_error(ErrorKind kind) {
  return default_severity(kind) != Severity::Ignore && !is_advisory(kind);
}

void ModuleErrors::cleanup() {
  if (clean) return;
  clean = true;
  // Most collectors hold one error or none when asked, and those are clean as they are; only
  // the room a list of them may have kept from growth or a bigger list moved in goes.
  if (items.size() < 2) {
    items.shrink_to_fit();
    return;
  }
  auto by_range = [](const Error &a, const Error &b) {
    if (a.range().start != b.range().start) return a.range().start < b.range().start;
    return a.range().end < b.range().end;
  };
  // Errors are mostly recorded in source order; a stable sort of a sorted list would change
  // nothing, and its buffer is not needed then.
  if (!std::is_sorted(items.begin(), items.end(), by_range))
    std::stable_sort(items.begin(), items.end(), by_range);
  // Duplicates are merged in place: the kept errors are the prefix [0, kept), which never
  // overtakes the error being read, so no second list is built.
  size_t kept = 0;
  size_t group_start = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    Error &e = items[i];
    if (kept != 0 && items[kept - 1].range() != e.range()) group_start = kept;
    Error *dup = nullptr;
    for (size_t j = group_start; j < kept; ++j) {
      if (items[j].same_diagnostic(e)) {
        dup = &items[j];
        break;
      }
    }
    if (!dup) {
      if (kept != i) items[kept] = std::move(e);
      ++kept;
      continue;
    }
    for (ErrorQuickFix &fix : e.quick_fixes_mut()) {
      const auto &have = dup->quick_fixes();
      if (std::find(have.begin(), have.end(), fix) == have.end())
        dup->add_quick_fix(std::move(fix));
    }
  }
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(kept), items.end());
  // Cleaned lists are often kept for long (a module's, a calculation's): the room left by
  // growth and by merged copies is given back, or a run on many threads holds far more.
  items.shrink_to_fit();
}

ModuleDiagnostics ModuleDiagnostics::without_ranges(std::span<const py::TextRange> ranges) const {
  if (ranges.empty()) return *this;
  std::vector<Error> out;
  for (const Error &e : *errors_) {
    bool covered = std::any_of(ranges.begin(), ranges.end(),
                               [&](py::TextRange r) { return r.contains_range(e.range()); });
    if (!covered) out.push_back(e);
  }
  return ModuleDiagnostics(std::move(out));
}

Module ErrorCollector::make_detached_module() {
  return Module::new_(ModuleName::from_str("<moved>"), ModulePath::memory("<moved>"),
                      std::make_shared<const std::string>());
}

void ErrorCollector::release() noexcept { destroy_members(); }

ErrorCollector ErrorCollector::attempt_like(const ErrorCollector &like) {
  if (!like.enabled()) return probe(like.module());
  return ErrorCollector(like.module(), like.shared_ ? like.owned_.keeping : nullptr, like.keeping_);
}

ErrorCollector ErrorCollector::folded_attempt_like(const ErrorCollector &like, ErrorKind folded) {
  if (like.keeps(folded)) return ErrorCollector(like.module(), nullptr, nullptr);
  return attempt_like(like);
}

ErrorCollector ErrorCollector::probe(const Module &module) {
  return ErrorCollector(module, nullptr, &ErrorKeeping::hard_only());
}

ErrorCollector ErrorCollector::local_attempt_like(const ErrorCollector &like) {
  if (!like.enabled()) return local_probe(like.module());
  return local(like.module(), ErrorStyle::Delayed, like.keeping_);
}

ErrorCollector ErrorCollector::local_probe(const Module &module) {
  return local(module, ErrorStyle::Delayed, &ErrorKeeping::hard_only());
}

bool ErrorCollector::keeps_all_of(const ErrorCollector &destination) const {
  if (!destination.enabled()) return true;
  if (!enabled()) return false;
  if (keeping_ == nullptr) return true;
  if (destination.keeping_ == nullptr) return false;
  return keeping_->keeps_all_of(*destination.keeping_);
}

ErrorBuilder ErrorCollector::builder(py::TextRange range, ErrorKind kind, std::string header) {
  return ErrorBuilder(*this, range, kind, std::move(header));
}

void ErrorCollector::internal_error(py::TextRange range, std::string header) {
  builder(range, ErrorKind::InternalError, std::move(header))
      .with_detail("Sorry, Torvane encountered an internal error, this is always a bug in Torvane "
                   "itself")
      .detail("Please report the bug at {}", kIssuesPage)
      .emit();
}

void ErrorCollector::push(Error e) {
  with_errors([&](ModuleErrors &mine) {
    mine.items.push_back(std::move(e));
    mine.clean = false;
  });
}

void ErrorCollector::push_unformatted(py::TextRange range, ErrorKind kind) {
  with_errors([&](ModuleErrors &mine) {
    mine.items.emplace_back(Error::Unformatted{}, *module_, range, kind);
    mine.clean = false;
  });
}

void ErrorCollector::take_items_into(std::vector<Error> &out) {
  with_errors([&](ModuleErrors &mine) {
    mine.clean = true;
    out.swap(mine.items);
  });
}

std::vector<Error> ErrorCollector::take_items() {
  std::vector<Error> out;
  take_items_into(out);
  return out;
}

void ErrorCollector::extend(ErrorCollector other) {
  if (style_ == ErrorStyle::Never) return;
  // `other` was handed over whole, so nobody else can reach it: its errors are read without its
  // lock, and a collector that received none (most) costs no more than this test.
  std::vector<Error> &items = other.errors_.get_mut().items;
  if (items.empty()) return;
  with_errors([&](ModuleErrors &mine) {
    if (mine.items.empty()) {
      mine.items = std::move(items);
    } else {
      mine.items.insert(mine.items.end(), std::make_move_iterator(items.begin()),
                        std::make_move_iterator(items.end()));
    }
    mine.clean = false;
  });
}

void ErrorCollector::extend_from(ErrorCollector &other) {
  if (style_ == ErrorStyle::Never) return;
  std::vector<Error> copies = other.with_errors([](ModuleErrors &theirs) { return theirs.items; });
  if (copies.empty()) return;
  with_errors([&](ModuleErrors &mine) {
    for (Error &e : copies) mine.items.push_back(std::move(e));
    mine.clean = false;
  });
}

bool ErrorCollector::is_empty() {
  return with_errors([](ModuleErrors &mine) { return mine.items.empty(); });
}

size_t ErrorCollector::len() {
  return with_errors([](ModuleErrors &mine) {
    mine.cleanup();
    return mine.items.size();
  });
}

bool ErrorCollector::has_hard() {
  return with_errors([](ModuleErrors &mine) {
    mine.cleanup();
    return std::any_of(mine.items.begin(), mine.items.end(),
                       [](const Error &e) { return is_hard_error(e.error_kind()); });
  });
}

size_t ErrorCollector::len_hard() {
  return with_errors([](ModuleErrors &mine) {
    mine.cleanup();
    return static_cast<size_t>(
        std::count_if(mine.items.begin(), mine.items.end(),
                      [](const Error &e) { return is_hard_error(e.error_kind()); }));
  });
}

ModuleDiagnostics ErrorCollector::finish() && {
  ModuleErrors errors;
  errors.items = take_items();
  std::erase_if(errors.items, [](const Error &e) { return e.is_unformatted(); });
  errors.clean = false;
  // Cleaning also gives back the slack of the recording and merging: the list is kept for as
  // long as the module's step.
  errors.cleanup();
  return ModuleDiagnostics(std::move(errors.items));
}

ErrorBuilder ErrorBuilder::with_detail(std::string detail) && {
  if (enabled_) details_.push_back(std::move(detail));
  return std::move(*this);
}

ErrorBuilder ErrorBuilder::with_details(std::vector<std::string> details) && {
  if (enabled_)
    for (std::string &d : details) details_.push_back(std::move(d));
  return std::move(*this);
}

ErrorBuilder ErrorBuilder::with_annotation(py::TextRange range, std::string label) && {
  if (enabled_) annotations_.emplace_back(range, std::move(label));
  return std::move(*this);
}

ErrorBuilder ErrorBuilder::with_quick_fix(ErrorQuickFix fix) && {
  if (enabled_) quick_fixes_.push_back(std::move(fix));
  return std::move(*this);
}

ErrorBuilder ErrorBuilder::with_context(std::function<ErrorContext()> producer) && {
  if (!enabled_) return std::move(*this);
  if (!producer) {
    context_.reset();
    return std::move(*this);
  }
  context_ = producer();
  return std::move(*this);
}

ErrorBuilder ErrorBuilder::with_errors_as_details(ErrorCollector other) && {
  std::vector<Error> items = other.take_items();
  if (!enabled_) return std::move(*this);
  if (std::any_of(items.begin(), items.end(), [](const Error &e) { return e.is_unformatted(); }))
    skipped_ = true;
  ModuleErrors cleaned{false, std::move(items)};
  cleaned.cleanup();
  for (const Error &e : cleaned.items) details_.push_back(e.msg_header());
  return std::move(*this);
}

ErrorBuilder ErrorBuilder::with_headers_of(std::span<const Error> read) && {
  if (!enabled_) return std::move(*this);
  for (const Error &e : read) {
    if (e.is_unformatted()) skipped_ = true;
    details_.push_back(e.msg_header());
  }
  return std::move(*this);
}

ErrorBuilder ErrorBuilder::without_deprecated_tag() && {
  deprecated_tag_allowed_ = false;
  return std::move(*this);
}

ErrorBuilder::~ErrorBuilder() {
  TORVANE_DCHECK(!pending_,
                 "an error of kind `{}` (\"{}\") was built but neither emitted nor discarded",
                 to_name(kind_), header_);
}

void ErrorBuilder::discard() && { pending_.settle(); }

void ErrorBuilder::emit() && {
  pending_.settle();
  if (!enabled_) return;
  const ErrorKind final_kind = context_ ? context_->kind() : kind_;
  if (!collector_->keeps(final_kind)) {
    collector_->push_unformatted(range_, final_kind);
    return;
  }
  TORVANE_CHECK(!skipped_,
                "an error begun as `{}` ends as `{}`, which is kept, but a text of it was not "
                "formatted",
                to_name(kind_), to_name(final_kind));
  ErrorKind kind = kind_;
  std::string header = std::move(header_);
  std::vector<std::pair<py::TextRange, std::string>> annotations;
  if (context_) {
    kind = context_->kind();
    details_.insert(details_.begin(), std::move(header));
    header = context_->format();
    if (const auto *u = std::get_if<ErrorContext::UnaryOp>(&context_->value)) {
      annotations.emplace_back(u->operand_range, has_type_label(display_string(u->operand)));
    } else {
      const ErrorContext::BinaryOp *b = std::get_if<ErrorContext::BinaryOp>(&context_->value);
      if (!b) b = std::get_if<ErrorContext::InplaceBinaryOp>(&context_->value);
      if (b) {
        TypeDisplayContext ctx({&b->left, &b->right});
        annotations.emplace_back(b->left_range, has_type_label(ctx.display_string(b->left)));
        annotations.emplace_back(b->right_range, has_type_label(ctx.display_string(b->right)));
      }
    }
  }
  for (auto &a : annotations_) annotations.push_back(std::move(a));
  Error e = Error::new_(collector_->module(), range_, std::move(header), std::move(details_), kind);
  for (auto &[range, label] : annotations)
    e.add_secondary_annotation(SecondaryAnnotation{range, std::move(label)});
  for (ErrorQuickFix &fix : quick_fixes_) e.add_quick_fix(std::move(fix));
  if (!deprecated_tag_allowed_) e.set_deprecated_tag(false);
  collector_->push(std::move(e));
}

Error CollectedDiagnostic::into_error() const {
  Error e = *error;
  e.set_severity(severity);
  e.set_baseline_status(baseline_status);
  return e;
}

void BorrowedCollectedErrors::into_owned(CollectedErrors &out) const {
  auto copy = [](const std::vector<CollectedDiagnostic> &from, std::vector<Error> &to) {
    to.reserve(to.size() + from.size());
    for (const CollectedDiagnostic &d : from) to.push_back(d.into_error());
  };
  copy(shown, out.shown);
  copy(hints, out.hints);
  copy(reveal_types, out.reveal_types);
  copy(suppressed, out.suppressed);
  copy(disabled, out.disabled);
}

void BorrowedCollectedErrors::append(BorrowedCollectedErrors other) {
  auto move = [](std::vector<CollectedDiagnostic> &from, std::vector<CollectedDiagnostic> &to) {
    to.insert(to.end(), from.begin(), from.end());
  };
  move(other.shown, shown);
  move(other.hints, hints);
  move(other.reveal_types, reveal_types);
  move(other.suppressed, suppressed);
  move(other.disabled, disabled);
}

} // namespace torvane::error
