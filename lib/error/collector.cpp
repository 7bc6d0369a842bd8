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

// The error a builder emits: with a context, the context's headline leads, the builder's
// header becomes the first detail, and the context's kind is the error's.
Error built_error(const Module &module, py::TextRange range, std::string header,
                  std::vector<std::string> details,
                  std::vector<std::pair<py::TextRange, std::string>> own_annotations,
                  std::vector<ErrorQuickFix> quick_fixes, const ErrorContext *context,
                  ErrorKind kind, bool deprecated_tag_allowed) {
  std::vector<std::pair<py::TextRange, std::string>> annotations;
  if (context) {
    kind = context->kind();
    details.insert(details.begin(), std::move(header));
    header = context->format();
    if (const auto *u = std::get_if<ErrorContext::UnaryOp>(&context->value)) {
      annotations.emplace_back(u->operand_range, has_type_label(display_string(u->operand)));
    } else {
      const ErrorContext::BinaryOp *b = std::get_if<ErrorContext::BinaryOp>(&context->value);
      if (!b) b = std::get_if<ErrorContext::InplaceBinaryOp>(&context->value);
      if (b) {
        TypeDisplayContext ctx({&b->left, &b->right});
        annotations.emplace_back(b->left_range, has_type_label(ctx.display_string(b->left)));
        annotations.emplace_back(b->right_range, has_type_label(ctx.display_string(b->right)));
      }
    }
  }
  for (auto &a : own_annotations) annotations.push_back(std::move(a));
  Error e = Error::new_(module, range, std::move(header), std::move(details), kind);
  for (auto &[r, label] : annotations)
    e.add_secondary_annotation(SecondaryAnnotation{r, std::move(label)});
  for (ErrorQuickFix &fix : quick_fixes) e.add_quick_fix(std::move(fix));
  if (!deprecated_tag_allowed) e.set_deprecated_tag(false);
  return e;
}

// Runs a deferred headline's producer: returns the headline and puts its detail, if any,
// before `details`.
std::string made_headline(const std::function<DeferredHeadline()> &make,
                          std::vector<std::string> &details) {
  DeferredHeadline made = make();
  if (made.first_detail) details.insert(details.begin(), std::move(*made.first_detail));
  return std::move(made.header);
}

bool by_range(py::TextRange a, py::TextRange b) {
  if (a.start != b.start) return a.start < b.start;
  return a.end < b.end;
}

// The errors of `list` as `Error`s in the order they stand, each record without a message
// made into the `Error` it stands for (of `module`), except those of kinds `dropping` turns off;
// `list` is left empty, its storage given back.
std::vector<Error> interleave(ModuleErrors &list, const Module &module,
                              const ErrorKeeping *dropping) {
  std::vector<Error> out;
  out.reserve(list.items.size() + list.unkept.size());
  size_t u = 0;
  auto records_up_to = [&](size_t i) {
    for (; u < list.unkept.size() && list.unkept[u].at <= i; ++u) {
      const UnkeptError &r = list.unkept[u];
      if (dropping != nullptr && !dropping->keeps(r.kind)) continue;
      out.emplace_back(Error::Unformatted{}, module, r.range, r.kind);
    }
  };
  for (size_t i = 0; i < list.items.size(); ++i) {
    records_up_to(i);
    out.push_back(std::move(list.items[i]));
  }
  records_up_to(list.items.size());
  list.items = {};
  list.unkept = {};
  return out;
}

// The inverse of `interleave` for a list of `Error`s: each one recorded without a message of
// `module` (just as a collector makes one: nothing merged into it) goes back to being a record.
void split_into(std::vector<Error> &all, const Module &module, ModuleErrors &out) {
  out.unkept.clear();
  size_t kept = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    Error &e = all[i];
    if (e.is_unformatted() && e == Error(Error::Unformatted{}, module, e.range(), e.error_kind())) {
      out.unkept.push_back(UnkeptError{e.range(), e.error_kind(), static_cast<uint32_t>(kept)});
      continue;
    }
    if (kept != i) all[kept] = std::move(e);
    ++kept;
  }
  all.erase(all.begin() + static_cast<std::ptrdiff_t>(kept), all.end());
  if (!out.unkept.empty()) all.shrink_to_fit();
  out.items = std::move(all);
}

} // namespace

bool is_hard_error(ErrorKind kind) {
  return default_severity(kind) != Severity::Ignore && !is_advisory(kind);
}

void ModuleErrors::cleanup() {
  if (clean) return;
  TORVANE_DCHECK(unkept.empty(),
                 "a list with records without messages is cleaned by its collector");
  clean = true;
  // Most collectors hold one error or none when asked, and those are clean as they are; only
  // the room a list of them may have kept from growth or a bigger list moved in goes.
  if (items.size() < 2) {
    items.shrink_to_fit();
    return;
  }
  auto by_error_range = [](const Error &a, const Error &b) {
    return by_range(a.range(), b.range());
  };
  // Errors are mostly recorded in source order; a stable sort of a sorted list would change
  // nothing, and its buffer is not needed then.
  if (!std::is_sorted(items.begin(), items.end(), by_error_range))
    std::stable_sort(items.begin(), items.end(), by_error_range);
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
    bool covered = e.error_kind() != ErrorKind::InactiveCode &&
                   std::any_of(ranges.begin(), ranges.end(),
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

void ErrorCollector::clean(ModuleErrors &list) const {
  if (list.clean) return;
  if (list.unkept.empty()) return list.cleanup();
  if (!list.items.empty()) {
    // Both kinds of error: cleaned as one list of `Error`s, which keeps every rule of
    // `cleanup` (a record without a message duplicates any error of its range and kind, and
    // which of them is first decides what stays), then parted again.
    ModuleErrors whole{false, interleave(list, *module_, nullptr)};
    whole.cleanup();
    split_into(whole.items, *module_, list);
    list.clean = true;
    return;
  }
  // Records only (all of this module, of their kind's severity): one per range and kind, the
  // first, in the order `cleanup` sorts by.
  list.clean = true;
  std::vector<UnkeptError> &records = list.unkept;
  auto by_record_range = [](const UnkeptError &a, const UnkeptError &b) {
    return by_range(a.range, b.range);
  };
  if (!std::is_sorted(records.begin(), records.end(), by_record_range))
    std::stable_sort(records.begin(), records.end(), by_record_range);
  size_t kept = 0;
  size_t group_start = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    const UnkeptError r = records[i];
    if (kept != 0 && records[kept - 1].range != r.range) group_start = kept;
    bool dup = false;
    for (size_t j = group_start; j < kept && !dup; ++j) dup = records[j].kind == r.kind;
    if (!dup) records[kept++] = r;
  }
  records.erase(records.begin() + static_cast<std::ptrdiff_t>(kept), records.end());
  records.shrink_to_fit();
}

void ErrorCollector::append_list(ModuleErrors &to, ModuleErrors &from) {
  if (to.empty()) {
    to.items = std::move(from.items);
    to.unkept = std::move(from.unkept);
  } else {
    // `from`'s records stand among its own errors, all after those of `to`. Most hand-overs
    // are a few records and no error: one growth for them, none for the errors.
    const auto base = static_cast<uint32_t>(to.items.size());
    if (!from.items.empty())
      to.items.insert(to.items.end(), std::make_move_iterator(from.items.begin()),
                      std::make_move_iterator(from.items.end()));
    const size_t first = to.unkept.size();
    to.unkept.insert(to.unkept.end(), from.unkept.begin(), from.unkept.end());
    for (size_t i = first; i < to.unkept.size(); ++i) to.unkept[i].at += base;
  }
  to.clean = false;
  from.items.clear();
  from.unkept.clear();
}

void ErrorCollector::hand_over(ModuleErrors &to, ModuleErrors &from) const {
  if (drops_turned_off_) {
    // Most hand-overs are a few records of kinds turned off: nothing is left to append.
    std::erase_if(from.unkept, [&](const UnkeptError &r) { return !keeping_->keeps(r.kind); });
    if (from.empty()) return;
  }
  append_list(to, from);
}

void ErrorCollector::take_batch(ModuleErrors &batch, const Module &to) {
  make_deferred();
  with_errors([&](ModuleErrors &mine) {
    batch.items.swap(mine.items);
    batch.unkept.swap(mine.unkept);
    batch.clean = mine.clean;
    mine.clean = true;
  });
  if (!batch.unkept.empty() && !(*module_ == to))
    batch.items = interleave(batch, *module_, nullptr);
}

void ErrorCollector::put_back(ModuleErrors &batch) {
  with_errors([&](ModuleErrors &mine) {
    if (!mine.empty()) append_list(batch, mine);
    mine.items.swap(batch.items);
    mine.unkept.swap(batch.unkept);
    mine.clean = false;
  });
}

// An attempt is made, filled, read and handed over by the calculation that made it, on its
// thread. When `like` is local it is one thread's too, and its module is borrowed from what
// outlives every calculation of the module: the attempt borrows the same, with no lock, no
// handle to copy and none to drop. Only an attempt of a shared collector owns its module.
//
// Most attempts fail and are dropped, or stand for one that does (a hint candidate inside an
// overload's attempt): a local attempt defers the headlines given as producers, so that only
// those read are made.
// NOTE: a collector that is not the only value a function returns is moved on return, which
// costs more than most attempts do: the deferring ones are made by a function of one return.
ErrorCollector ErrorCollector::attempt_like(const ErrorCollector &like) {
  if (!like.shared_) {
    if (!like.enabled()) return local_probe(*like.module_);
    return deferring_local(*like.module_, like.keeping_);
  }
  if (!like.enabled()) return ErrorCollector(like.module(), nullptr, &ErrorKeeping::hard_only());
  return ErrorCollector(like.module(), like.owned_.keeping, like.keeping_);
}

ErrorCollector ErrorCollector::folded_attempt_like(const ErrorCollector &like, ErrorKind folded) {
  if (!like.keeps(folded)) return attempt_like(like);
  if (!like.shared_) {
    // Only the closest of the attempts that fail is read back, and only when none matches:
    // the others' headlines need not be made.
    return deferring_local(*like.module_, nullptr);
  }
  return ErrorCollector(like.module(), nullptr, nullptr);
}

ErrorCollector ErrorCollector::probe(const Module &module) { return local_probe(module); }

ErrorCollector ErrorCollector::local_attempt_like(const ErrorCollector &like) {
  if (!like.enabled()) return local_probe(like.module());
  if (!like.shared_) return attempt_like(like);
  return deferring_local(like.module(), like.keeping_);
}

// A probe's errors are only tested, never read: it defers as an attempt does.
ErrorCollector ErrorCollector::local_probe(const Module &module) {
  return deferring_local(module, &ErrorKeeping::hard_only());
}

ErrorCollector ErrorCollector::deferring_local(const Module &module, const ErrorKeeping *keeping) {
  ErrorCollector out(&module, ErrorStyle::Delayed, keeping);
  out.defers_ = true;
  return out;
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

ErrorBuilder ErrorCollector::builder_deferred(py::TextRange range, ErrorKind kind,
                                              std::function<DeferredHeadline()> make_header) {
  ErrorBuilder b(*this, range, kind, std::string());
  if (b.enabled_) b.make_header_ = std::move(make_header);
  return b;
}

bool ErrorCollector::can_defer(py::TextRange range) {
  if (!defers_ || shared_ || !errors_.get_mut().empty()) return false;
  return std::none_of(deferred_.begin(), deferred_.end(),
                      [&](const DeferredError &d) { return d.range == range; });
}

void ErrorCollector::make_deferred_slow() {
  std::vector<DeferredError> pending = std::move(deferred_);
  deferred_ = {};
  ModuleErrors &mine = errors_.get_mut();
  mine.items.reserve(mine.items.size() + pending.size());
  for (DeferredError &d : pending) {
    std::string header = made_headline(d.header, d.details);
    mine.items.push_back(built_error(*module_, d.range, std::move(header), std::move(d.details),
                                     std::move(d.annotations), std::move(d.quick_fixes),
                                     d.context ? &*d.context : nullptr, d.kind,
                                     d.deprecated_tag_allowed));
  }
  mine.clean = false;
}

void ErrorCollector::internal_error(py::TextRange range, std::string header) {
  builder(range, ErrorKind::InternalError, std::move(header))
      .with_detail("Sorry, Torvane encountered an internal error, this is always a bug in Torvane "
                   "itself")
      .detail("Please report the bug at {}", kIssuesPage)
      .emit();
}

void ErrorCollector::push(Error e) {
  make_deferred();
  with_errors([&](ModuleErrors &mine) {
    mine.items.push_back(std::move(e));
    mine.clean = false;
  });
}

void ErrorCollector::push_unformatted(py::TextRange range, ErrorKind kind) {
  make_deferred();
  with_errors([&](ModuleErrors &mine) {
    mine.unkept.push_back(UnkeptError{range, kind, static_cast<uint32_t>(mine.items.size())});
    mine.clean = false;
  });
}

void ErrorCollector::take_items_into(std::vector<Error> &out, bool for_gathering) {
  make_deferred();
  with_errors([&](ModuleErrors &mine) {
    mine.clean = true;
    const ErrorKeeping *dropping = for_gathering ? keeping_ : nullptr;
    // At the end of a solve every record is mostly of a kind turned off: the errors are taken
    // as they stand, with nothing to put among them.
    if (dropping != nullptr &&
        std::none_of(mine.unkept.begin(), mine.unkept.end(),
                     [&](const UnkeptError &r) { return dropping->keeps(r.kind); }))
      mine.unkept = {};
    if (mine.unkept.empty()) return out.swap(mine.items);
    out = interleave(mine, *module_, dropping);
  });
}

std::vector<Error> ErrorCollector::take_items() {
  std::vector<Error> out;
  take_items_into(out, false);
  return out;
}

void ErrorCollector::extend(ErrorCollector &&other) {
  if (other.shared_) {
    // Only a move leaves a shared collector recording nothing.
    ErrorCollector taken(std::move(other));
    append_errors_of(taken);
    return;
  }
  append_errors_of(other);
  // As a move leaves a local collector: nothing recorded, nothing deferred.
  ModuleErrors &theirs = other.errors_.get_mut();
  if (theirs.holds_storage()) {
    theirs.items = {};
    theirs.unkept = {};
  }
  theirs.clean = true;
  if (other.deferred_.data() != nullptr) other.deferred_ = {};
}

void ErrorCollector::append_errors_of(ErrorCollector &other) {
  if (style_ == ErrorStyle::Never) return;
  if (!other.deferred_.empty() && takes_deferred_of(other)) return;
  other.make_deferred();
  // `other` was handed over whole, so nobody else can reach it: its errors are read without its
  // lock, and a collector that received none (most) costs no more than this test.
  ModuleErrors &theirs = other.errors_.get_mut();
  if (!theirs.empty()) append_lists_of(theirs, other.module());
}

// The errors stand in the order they would be made in, and no two share a range, so cleaning
// would merge none of them: kept deferred, they read as they would if made now.
bool ErrorCollector::takes_deferred_of(ErrorCollector &other) {
  if (!defers_ || shared_ || !errors_.get_mut().empty() || other.module_ != module_) return false;
  for (const DeferredError &d : other.deferred_) {
    if (!can_defer(d.range)) return false;
  }
  if (deferred_.empty()) {
    deferred_.swap(other.deferred_);
    return true;
  }
  deferred_.insert(deferred_.end(), std::make_move_iterator(other.deferred_.begin()),
                   std::make_move_iterator(other.deferred_.end()));
  other.deferred_.clear();
  return true;
}

void ErrorCollector::append_lists_of(ModuleErrors &theirs, const Module &from) {
  if (theirs.empty()) return;
  make_deferred();
  // Records without messages name their module only by the collector holding them.
  if (!theirs.unkept.empty() && !(from == module()))
    theirs.items = interleave(theirs, from, nullptr);
  with_errors([&](ModuleErrors &mine) { append_list(mine, theirs); });
}

void ErrorCollector::extend_from(ErrorCollector &other) {
  if (style_ == ErrorStyle::Never) return;
  other.make_deferred();
  ModuleErrors copies = other.with_errors([](ModuleErrors &theirs) {
    return ModuleErrors{false, theirs.items, theirs.unkept};
  });
  append_lists_of(copies, other.module());
}

// Most counts are of a calculation's or an attempt's collector that recorded nothing: one of a
// single thread is answered at once, with nothing to lock, clean or scan.
bool ErrorCollector::is_empty() {
  if (!shared_) return errors_.get_mut().empty() && deferred_.empty();
  return with_errors([](ModuleErrors &mine) { return mine.empty(); });
}

// Deferred errors stand alone, each of its own range: cleaning would keep them all, and only
// put them in order.
void ErrorCollector::clean_deferred() {
  auto by_deferred_range = [](const DeferredError &a, const DeferredError &b) {
    return by_range(a.range, b.range);
  };
  if (!std::is_sorted(deferred_.begin(), deferred_.end(), by_deferred_range))
    std::sort(deferred_.begin(), deferred_.end(), by_deferred_range);
}

size_t ErrorCollector::len() {
  if (!deferred_.empty()) {
    clean_deferred();
    return deferred_.size();
  }
  if (!shared_ && errors_.get_mut().empty()) return 0;
  return with_errors([&](ModuleErrors &mine) {
    clean(mine);
    return mine.items.size() + mine.unkept.size();
  });
}

namespace {

size_t count_hard(const ModuleErrors &list) {
  auto hard = [](ErrorKind kind) { return is_hard_error(kind) ? 1 : 0; };
  size_t n = 0;
  for (const Error &e : list.items) n += hard(e.error_kind());
  for (const UnkeptError &r : list.unkept) n += hard(r.kind);
  return n;
}

} // namespace

bool ErrorCollector::has_hard() {
  if (!deferred_.empty()) {
    clean_deferred();
    return std::any_of(deferred_.begin(), deferred_.end(),
                       [](const DeferredError &d) { return is_hard_error(d.kind); });
  }
  if (!shared_ && errors_.get_mut().empty()) return false;
  return with_errors([&](ModuleErrors &mine) {
    clean(mine);
    return std::any_of(mine.items.begin(), mine.items.end(),
                       [](const Error &e) { return is_hard_error(e.error_kind()); }) ||
           std::any_of(mine.unkept.begin(), mine.unkept.end(),
                       [](const UnkeptError &r) { return is_hard_error(r.kind); });
  });
}

size_t ErrorCollector::len_hard() {
  if (!deferred_.empty()) {
    clean_deferred();
    return static_cast<size_t>(
        std::count_if(deferred_.begin(), deferred_.end(),
                      [](const DeferredError &d) { return is_hard_error(d.kind); }));
  }
  if (!shared_ && errors_.get_mut().empty()) return 0;
  return with_errors([&](ModuleErrors &mine) {
    clean(mine);
    return count_hard(mine);
  });
}

ModuleDiagnostics ErrorCollector::finish() && {
  make_deferred();
  ModuleErrors errors;
  // Nobody sees the records without messages after solving: they are left out before cleaning.
  with_errors([&](ModuleErrors &mine) {
    errors.items.swap(mine.items);
    mine.unkept = {};
    mine.clean = true;
  });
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
  if (make_header_) {
    if (collector_->can_defer(range_)) {
      collector_->deferred_.push_back(DeferredError{
          range_, final_kind, std::move(make_header_), std::move(details_), std::move(annotations_),
          std::move(quick_fixes_), std::move(context_), deprecated_tag_allowed_});
      return;
    }
    header_ = made_headline(make_header_, details_);
  }
  collector_->push(built_error(collector_->module(), range_, std::move(header_),
                               std::move(details_), std::move(annotations_),
                               std::move(quick_fixes_), context_ ? &*context_ : nullptr, kind_,
                               deprecated_tag_allowed_));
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
