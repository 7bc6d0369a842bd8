// Function definitions: the solve steps of the function families, and the type a `def` gives
// its name, with `@overload` chains assembled and checked at their last definition and
// properties finished.

#include "lib/alt/function/function_solve.h"
#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/class/class_facts.h"
#include "lib/solver/subset.h"
#include "types/normalize.h"
#include "types/quantified_ops.h"
#include "types/type_ops.h"

#include <algorithm>

#include <fmt/format.h>

namespace torvane::alt {

namespace {

using binding::BindingKind;

// One definition of an overload chain.
struct ChainElement {
  // Its range is where the overload checks report, so a message lands on the offending definition
  // and not on the whole chain.
  ShortIdentifier id;
  // The type after decorators have run. It need not be a function any more, which
  // extract_signatures has to cope with.
  Type ty;
  // Taken from the undecorated function, so flags such as staticmethod or final stay readable even
  // when a decorator has replaced the type with something that has no function metadata.
  FuncMetadata metadata;
};

// Threads the builder through recursion, because with_detail is called on an rvalue builder and
// its result becomes the next argument. Details keep their order, and an empty list returns the
// builder unchanged.
error::ErrorBuilder with_details(error::ErrorBuilder b, const std::vector<std::string> &details,
                                 size_t i) {
  if (i == details.size()) return b;
  return with_details(std::move(b).with_detail(details[i]), details, i + 1);
}

// Used for chains of two or more overloads that have no implementation. `@final` and `@override`
// belong on the first overload here, so the first loop starts at index 1 and leaves the first one
// alone.
void check_decorators_no_implementation(const std::vector<ChainElement> &chain,
                                        error::ErrorCollector &errors) {
  for (size_t i = 1; i < chain.size(); ++i) {
    const FuncFlags &f = chain[i].metadata.flags;
    if (f.has_final_decoration) {
      errors.add(chain[i].id.range, ErrorKind::InvalidOverload,
                 "If an overloaded function has no implementation, `@final` should be applied to "
                 "the first overload only.");
    }
    if (f.is_override) {
      errors.add(chain[i].id.range, ErrorKind::InvalidOverload,
                 "If an overloaded function has no implementation, `@override` should be applied "
                 "to the first overload only.");
    }
  }
  // Without an implementation no overload is the reference: in a chain that mixes a decorator
  // with its absence, every overload disagrees with another one.
  size_t statics = 0, classmethods = 0;
  for (const ChainElement &e : chain) {
    statics += e.metadata.flags.is_staticmethod ? 1 : 0;
    classmethods += e.metadata.flags.is_classmethod ? 1 : 0;
  }
  // A count of zero or of the full chain is consistent; anything between is mixed. With three
  // overloads of which two are static, statics is 2, so all three are reported, including the two
  // that carry the decorator.
  const bool mixed_static = statics != 0 && statics != chain.size();
  const bool mixed_class = classmethods != 0 && classmethods != chain.size();
  for (const ChainElement &e : chain) {
    if (mixed_static) {
      errors.add(e.id.range, ErrorKind::InvalidOverload,
                 "If `@staticmethod` is present on one overload, all overloads must have that "
                 "decorator.");
    }
    if (mixed_class) {
      errors.add(e.id.range, ErrorKind::InvalidOverload,
                 "If `@classmethod` is present on one overload, all overloads must have that "
                 "decorator.");
    }
  }
}

// Produces exactly one signature per chain element, in the same order. check_signature_consistency
// pairs sigs[i] with chain[i], so a branch that skipped an element would attach later errors to
// the wrong definition.
std::vector<OverloadType> extract_signatures(AnswersSolver &s,
                                             const std::vector<ChainElement> &chain,
                                             error::ErrorCollector &errors) {
  std::vector<OverloadType> out;
  for (const ChainElement &e : chain) {
    const Type &t = e.ty;
    if (const auto *f = t.get_if<TypeKind::Function>()) {
      // A function type already carries its own metadata and is kept whole. The callable branches
      // below have none, so they borrow the metadata saved in the chain element.
      out.emplace_back(*f);
    } else if (const auto *fa = t.get_if<TypeKind::Forall>();
               fa != nullptr && fa->body.kind() == Forallable::Kind::Function) {
      out.emplace_back(Forall<Function>{fa->tparams, fa->body.function()});
    } else if (fa != nullptr && fa->body.kind() == Forallable::Kind::Callable) {
      // The pointer declared in the previous condition is still in scope here, so a generic
      // callable keeps its type parameters while being wrapped as a function.
      out.emplace_back(Forall<Function>{fa->tparams, Function(fa->body.callable(), e.metadata)});
    } else if (const auto *c = t.get_if<TypeKind::Callable>()) {
      out.emplace_back(Function(*c, e.metadata));
    } else if (t.is(TypeKind::Any)) {
      // A decorator that yields Any still counts as an overload, with a signature that takes
      // arbitrary arguments. The error style is preserved, and the other styles become implicit
      // Any.
      Type any = t.any_style() == AnyStyle::Error ? Type::any_error() : Type::any_implicit();
      out.emplace_back(Function(Callable::ellipsis(std::move(any)), e.metadata));
    } else {
      errors.add(
          e.id.range, ErrorKind::InvalidOverload,
          fmt::format("`{}` has type `{}` after decorator application, which is not callable",
                      e.metadata.kind.function_name(), s.solver().for_display(t)));
      // After the error a permissive placeholder is still added, which keeps the result aligned
      // with the chain and lets the overload be built.
      out.emplace_back(Function(Callable::ellipsis(Type::any_error()), e.metadata));
    }
  }
  return out;
}

// The signature of an implementation's decorated type, with its own type parameters.
std::optional<std::pair<Callable, Arc<TParams>>> implementation_signature(const Type &t) {
  // A null parameter list means the signature has no type parameters of its own. The caller has to
  // test it before iterating.
  if (const auto *c = t.get_if<TypeKind::Callable>()) return std::make_pair(*c, Arc<TParams>());
  if (const auto *f = t.get_if<TypeKind::Function>()) {
    return std::make_pair(f->signature, Arc<TParams>());
  }
  if (const auto *fa = t.get_if<TypeKind::Forall>()) {
    if (fa->body.kind() == Forallable::Kind::Function) {
      return std::make_pair(fa->body.function().signature, fa->tparams);
    }
    if (fa->body.kind() == Forallable::Kind::Callable) {
      return std::make_pair(fa->body.callable(), fa->tparams);
    }
  }
  // An overload with a single signature can serve as the implementation's signature. With several
  // there is no one signature to compare against, so the result is nullopt and the consistency
  // check is skipped.
  if (const auto *ov = t.get_if<TypeKind::Overload>(); ov && ov->signatures.size() == 1) {
    const OverloadType &o = ov->signatures.front();
    if (o.kind() == OverloadType::Kind::Function) {
      return std::make_pair(o.function().signature, Arc<TParams>());
    }
    return std::make_pair(o.forall().body.signature, o.forall().tparams);
  }
  return std::nullopt;
}

// Recognises the class by name together with module, either as the type itself or as the callback
// class recorded in a function's metadata.
bool is_single_dispatch(const Type &t) {
  auto named = [](const ClassType &ct) {
    return ct.cls().name().view() == "_SingleDispatchCallable" &&
           (ct.cls().module_name().as_str() == "functools" ||
            ct.cls().module_name().as_str() == "singledispatch");
  };
  if (const auto *ct = t.get_if<TypeKind::ClassType>()) return named(*ct);
  if (const FuncMetadata *md = toplevel_func_metadata(t)) {
    if (const ClassType *cb = md->kind.callback_class()) return named(*cb);
  }
  return false;
}

// Compares each overload with the implementation in four steps: parameters, type variable
// solutions, a written return type, and defaults. The steps report separately, so one overload can
// receive several errors.
void check_signature_consistency(AnswersSolver &s, const Type &impl_ty,
                                 const UndecoratedFunction &u,
                                 const std::vector<OverloadType> &sigs,
                                 const std::vector<ChainElement> &chain, bool impl_return_inferred,
                                 error::ErrorCollector &errors) {
  // The decorated type here is a dispatcher object and not the written function, so its signature
  // says nothing about the overloads.
  if (is_single_dispatch(impl_ty)) return;
  std::optional<std::pair<Callable, Arc<TParams>>> impl = implementation_signature(impl_ty);
  if (!impl) return;
  // Methods lose their first parameter on both sides before comparison, class methods included, so
  // differing receiver annotations cause no mismatch. Static methods and functions outside a class
  // have no receiver to drop.
  const bool drop_receiver = u.defining_cls && !u.metadata.flags.is_staticmethod;
  // Type parameters of the enclosing class can appear in both signatures, so they are added to the
  // list of the overload and to that of the implementation.
  std::vector<Quantified> class_tparams;
  if (u.defining_cls) {
    Arc<TParams> ct = alt::class_tparams(s, *u.defining_cls, NullTParams::Keep);
    class_tparams.assign(ct->begin(), ct->end());
  }
  auto strip = [&](Callable c) {
    if (!drop_receiver) return c;
    std::optional<Callable> stripped = c.strip_first_param();
    // If no first parameter can be stripped, the signature is compared as it is.
    return stripped ? std::move(*stripped) : c;
  };
  Callable impl_sig = strip(impl->first);
  // The implementation's evaluated defaults by parameter name.
  std::vector<std::pair<Name, Type>> defaults;
  // Star parameters and unnamed ones are left out, since the entries are looked up later by
  // parameter name.
  if (impl_sig.params.is_list_like()) {
    for (const Param &p : impl_sig.params.param_list().items()) {
      if (p.kind() == Param::Kind::Varargs || p.kind() == Param::Kind::Kwargs || !p.name()) {
        continue;
      }
      if (const DefaultValue *dv = p.default_value()) defaults.emplace_back(*p.name(), dv->ty);
    }
  }
  const ModuleName current = s.module().name();
  // The list is rebuilt for each overload from the class parameters, so one overload's own type
  // parameters do not leak into the next comparison.
  for (size_t i = 0; i < sigs.size() && i < chain.size(); ++i) {
    const OverloadType &o = sigs[i];
    const Function &of = o.kind() == OverloadType::Kind::Function ? o.function() : o.forall().body;
    Callable over_sig = strip(of.signature);
    // The overload's type parameters stand for what their restrictions allow.
    std::vector<Quantified> over_tparams = class_tparams;
    if (o.kind() == OverloadType::Kind::Forall) {
      for (const Quantified &q : *o.forall().tparams) over_tparams.push_back(q);
    }
    Type over_t = Type::make<TypeKind::Callable>(over_sig);
    subst_mut_fn(over_t, [&](const Quantified &q) -> std::optional<Type> {
      for (const Quantified &x : over_tparams) {
        if (x == q)
          return restriction_as_type(q.restriction, q.kind, s.stdlib(), s.solver().heap());
      }
      // A quantified type outside the collected list gets no replacement.
      return std::nullopt;
    });
    // The implementation's are solved against it.
    std::vector<Quantified> impl_tparams = class_tparams;
    if (impl->second) {
      for (const Quantified &q : *impl->second) impl_tparams.push_back(q);
    }
    // Fresh variables are made in every iteration, so what one overload makes them stand for does
    // not restrict the next. An implementation taking T can thus match an int overload and then a
    // str overload.
    auto [vars, impl_t] = s.solver().fresh_quantified(
        impl_tparams, Type::make<TypeKind::Callable>(impl_sig), s.uniques());
    const py::TextRange r = chain[i].id.range;
    {
      // These copies have both return types set to Any, so this comparison judges parameters alone
      // and a wrong return type is not reported as a parameter mismatch. The originals keep their
      // returns for the messages and for the later return check.
      Callable got = impl_t.get<TypeKind::Callable>();
      Callable want = over_t.get<TypeKind::Callable>();
      got.ret = Type::any_implicit();
      want.ret = Type::any_implicit();
      // The implementation is on the left: it must be usable wherever the overload's signature is
      // promised. An overload taking int is covered by an implementation taking int or str, but
      // not the other way round.
      Subset subset(s.solver(), TypeOrder(s.queries()));
      if (!subset
               .is_subset_eq(Type::make<TypeKind::Callable>(got),
                             Type::make<TypeKind::Callable>(want))
               .is_ok()) {
        error::TypeCheckKind kind{error::TypeCheckKind::OverloadImplementation{
            over_t.get<TypeKind::Callable>(), impl_t.get<TypeKind::Callable>()}};
        errors.add(r, ErrorKind::InconsistentOverload, kind.format_error(impl_t, over_t, current));
      }
    }
    // This has to follow the parameter comparison, which constrains the fresh variables, and
    // precede the return check, which reads the same implementation type. Variables that could not
    // be specialised validly come back as errors and become details of one message.
    std::vector<TypeVarSpecializationError> spec =
        s.solver().finish_quantified(QuantifiedHandle{vars}, false);
    if (!spec.empty()) {
      std::vector<std::string> details;
      for (const TypeVarSpecializationError &e : spec) {
        details.push_back(e.to_error_msg(s.solver(), current));
      }
      with_details(errors.builder(r, ErrorKind::InconsistentOverload,
                                  fmt::format("Overload signature `{}` is not consistent with "
                                              "implementation signature `{}`",
                                              s.solver().for_display(over_t),
                                              s.solver().for_display(impl_t))),
                   details, 0)
          .emit();
    }
    // An inferred return type states no intent; only a written one has to cover the overloads.
    if (!impl_return_inferred) {
      const Type &over_ret = over_t.get<TypeKind::Callable>().ret;
      // Implicit literals are widened in the implementation's return type before the comparison.
      Type impl_ret = promote_implicit_literals(impl_t.get<TypeKind::Callable>().ret, s.stdlib());
      Subset subset(s.solver(), TypeOrder(s.queries()));
      // The direction is reversed compared with the parameters: the overload's return must fit
      // into the implementation's. Overloads returning int and str both fit a written return of
      // int or str, while a written int rejects the str overload.
      if (!subset.is_subset_eq(over_ret, impl_ret).is_ok()) {
        error::TypeCheckKind kind{error::TypeCheckKind::OverloadReturn{over_ret}};
        errors.add(r, ErrorKind::InconsistentOverload,
                   kind.format_error(over_ret, impl_ret, current));
      }
    }
    if (over_sig.params.is_list_like()) {
      for (const Param &p : over_sig.params.param_list().items()) {
        // A required parameter is passed by the caller, so the implementation's default cannot
        // stand in for it.
        if (!p.name() || !p.has_required() || p.required().is_required()) continue;
        auto it = std::find_if(defaults.begin(), defaults.end(),
                               [&](const auto &d) { return d.first == *p.name(); });
        if (it == defaults.end()) continue;
        Type impl_default = std::move(it->second);
        defaults.erase(it);
        if (p.default_value() != nullptr) continue;
        Subset subset(s.solver(), TypeOrder(s.queries()));
        if (!subset.is_subset_eq(impl_default, p.ty()).is_ok()) {
          error::TypeCheckKind kind{
              error::TypeCheckKind::OverloadDefault{std::string(p.name()->view())}};
          errors.add(r, ErrorKind::InconsistentOverloadDefault,
                     kind.format_error(impl_default, p.ty(), current));
        }
      }
    }
  }
}

} // namespace

AnswerOf<binding::KeyDecoratedFunction> solve_key(AnswersSolver &s,
                                                  Idx<binding::KeyDecoratedFunction>,
                                                  const binding::BindingDecoratedFunction &b,
                                                  py::TextRange range,
                                                  error::ErrorCollector &errors) {
  return solve_decorated_function(s, b, range, errors);
}

// Answers from the binding alone, without asking the solver for another answer.
AnswerOf<binding::KeyUndecoratedFunctionRange>
solve_key(AnswersSolver &, Idx<binding::KeyUndecoratedFunctionRange>,
          const binding::BindingUndecoratedFunctionRange &b, py::TextRange,
          error::ErrorCollector &) {
  return UndecoratedFunctionRangeAnswer{b.id};
}

// Combines two answers: the undecorated function supplies identifier and flags, the decorated one
// supplies the type. The binding must be a function binding. Steps run in order: contiguity,
// overload assembly, then property and protocol finishing on whatever type resulted.
TypeInfo solve_function_binding(AnswersSolver &s, Idx<binding::Key>, const binding::Binding &b,
                                py::TextRange, error::ErrorCollector &errors) {
  const Idx<binding::KeyDecoratedFunction> decorated_idx = b.function_decorated();
  const binding::BindingDecoratedFunction &dec = s.bindings().get(decorated_idx);
  const UndecoratedFunction &u = *s.get_idx(dec.undecorated_idx);
  Type t = *s.get_idx(decorated_idx);
  const FuncFlags &flags = u.metadata.flags;
  // This is reported without stopping, so the chain below is still assembled.
  if (!dec.is_contiguous) {
    errors.add(u.identifier.range, ErrorKind::InvalidOverload,
               "@overload signatures must be immediately followed by another @overload or the "
               "implementation");
  }

  // The definitions of the same name before this one, newest first: each yields its
  // element, or ends the walk by returning false.
  auto walk = [&](FunctionRef<bool(const binding::BindingDecoratedFunction &,
                                   const UndecoratedFunction &, Idx<binding::KeyDecoratedFunction>)>
                      visit) {
    // Forwarding bindings are followed until a real one is reached. A name rebound to something
    // other than a function ends the walk, so definitions before that point do not join the chain.
    binding::OptIdx<binding::Key> pred = b.function_pred();
    while (pred) {
      const binding::Binding *pb = &s.bindings().get(*pred);
      while (pb->kind() == BindingKind::Forward || pb->kind() == BindingKind::PromoteForward ||
             pb->kind() == BindingKind::ForwardToFirstUse) {
        pb = &s.bindings().get(pb->key_idx());
      }
      if (pb->kind() != BindingKind::Function) return;
      const Idx<binding::KeyDecoratedFunction> pidx = pb->function_decorated();
      const binding::BindingDecoratedFunction &pdec = s.bindings().get(pidx);
      const UndecoratedFunction &pu = *s.get_idx(pdec.undecorated_idx);
      if (!visit(pdec, pu, pidx)) return;
      pred = pb->function_pred();
    }
  };
  auto element = [&](const UndecoratedFunction &fu, Idx<binding::KeyDecoratedFunction> k) {
    // The type comes from the decorated answer but the metadata from the undecorated one.
    return ChainElement{fu.identifier, *s.get_idx(k), fu.metadata};
  };

  // Interface modules hold declarations without bodies, so a missing implementation is not an
  // error there and ellipsis bodies do not make protocol members abstract.
  const bool interface = s.module().path().style() == ModuleStyle::Interface;
  // An overload that has a successor keeps this plain decorated type. For two overloads and an
  // implementation, the first two definitions answer with their own types, and the third collects
  // both and answers with the overload.
  Type answer = t;
  if (flags.is_overload) {
    // No definition follows, so this last overload has to build the chain itself, without an
    // implementation.
    if (!dec.successor) {
      std::vector<ChainElement> chain{ChainElement{u.identifier, t, u.metadata}};
      std::optional<ShortIdentifier> impl_before;
      walk([&](const binding::BindingDecoratedFunction &, const UndecoratedFunction &pu,
               Idx<binding::KeyDecoratedFunction> pidx) {
        if (!pu.metadata.flags.is_overload) {
          // An ordinary definition ahead of the overloads ends the chain. It is remembered so that
          // the error can point at it and name the wrong order.
          impl_before = pu.identifier;
          return false;
        }
        chain.push_back(element(pu, pidx));
        return true;
      });
      // The walk delivers the newest definition first. Reversing restores source order, which
      // makes front() the first declaration, as the decorator checks and the shared metadata
      // expect.
      std::reverse(chain.begin(), chain.end());
      // The exemptions are read from the last overload's flags. Protocol members, abstract methods
      // and type checking blocks may declare overloads without an implementation.
      if (!interface && !flags.is_in_protocol_class && !flags.is_in_type_checking_block &&
          !flags.is_abstract_method) {
        if (impl_before) {
          errors.add(impl_before->range, ErrorKind::InvalidOverload,
                     "@overload declarations must come before function implementation");
        } else if (flags.body_kind == BodyKind::Ellipsis || flags.body_kind == BodyKind::Trivial) {
          errors.add(chain.front().id.range, ErrorKind::InvalidOverload,
                     "Overloaded function must have an implementation");
        } else {
          errors.add(u.identifier.range, ErrorKind::InvalidOverload,
                     "@overload decorator should not be used on function implementation");
        }
      }
      // A single overload is reported and keeps its decorated type as the answer, since it is not
      // wrapped in an overload.
      if (chain.size() == 1) {
        errors.add(chain.front().id.range, ErrorKind::InvalidOverload,
                   "Overloaded function needs at least two @overload declarations");
      } else {
        check_decorators_no_implementation(chain, errors);
        FuncMetadata shared = chain.front().metadata;
        // The shared metadata starts as the first overload's. Its deprecation is cleared, or one
        // deprecated signature would mark the whole function as deprecated.
        shared.flags.deprecation = {};
        // The first overload wins if it has this metadata; otherwise the first later one in source
        // order supplies it for the whole function.
        if (!shared.flags.dataclass_transform_metadata) {
          for (const ChainElement &e : chain) {
            if (e.metadata.flags.dataclass_transform_metadata) {
              shared.flags.dataclass_transform_metadata =
                  e.metadata.flags.dataclass_transform_metadata;
              break;
            }
          }
        }
        answer = Overload(extract_signatures(s, chain, errors), std::move(shared)).to_type();
      }
    }
  } else {
    // Stays empty for an ordinary function with no overloads before it. The checks then have
    // nothing to report and the answer remains the decorated type.
    std::vector<ChainElement> chain;
    walk([&](const binding::BindingDecoratedFunction &, const UndecoratedFunction &pu,
             Idx<binding::KeyDecoratedFunction> pidx) {
      if (!pu.metadata.flags.is_overload) return false;
      chain.push_back(element(pu, pidx));
      return true;
    });
    std::reverse(chain.begin(), chain.end());
    // The implementation counts too. If it alone is static above two plain overloads, any_static
    // is true and both overloads are reported while the implementation is not.
    bool any_static = flags.is_staticmethod, any_class = flags.is_classmethod;
    for (const ChainElement &e : chain) {
      any_static = any_static || e.metadata.flags.is_staticmethod;
      any_class = any_class || e.metadata.flags.is_classmethod;
    }
    const char *static_msg = "If `@staticmethod` is present on any overload or the "
                             "implementation, it should be on every overload and the "
                             "implementation.";
    const char *class_msg = "If `@classmethod` is present on any overload or the "
                            "implementation, it should be on every overload and the "
                            "implementation.";
    for (const ChainElement &e : chain) {
      const py::TextRange r = e.id.range;
      // With an implementation present, these two decorators belong there, so even the first
      // overload is reported, unlike in a chain without one.
      if (e.metadata.flags.has_final_decoration) {
        errors.add(r, ErrorKind::InvalidOverload,
                   "`@final` should only be applied to the implementation of an overloaded "
                   "function.");
      }
      if (e.metadata.flags.is_override) {
        errors.add(r, ErrorKind::InvalidOverload,
                   "`@override` should only be applied to the implementation of an overloaded "
                   "function.");
      }
      if (e.metadata.flags.is_staticmethod != any_static) {
        errors.add(r, ErrorKind::InvalidOverload, static_msg);
      }
      if (e.metadata.flags.is_classmethod != any_class) {
        errors.add(r, ErrorKind::InvalidOverload, class_msg);
      }
    }
    if (!chain.empty()) {
      if (flags.is_staticmethod != any_static) {
        errors.add(u.identifier.range, ErrorKind::InvalidOverload, static_msg);
      }
      if (flags.is_classmethod != any_class) {
        errors.add(u.identifier.range, ErrorKind::InvalidOverload, class_msg);
      }
    }
    if (chain.size() == 1) {
      errors.add(chain.front().id.range, ErrorKind::InvalidOverload,
                 "Overloaded function needs at least two @overload declarations");
      // The lone overload's declared type is used instead of the implementation's, so callers see
      // the signature that was written for them.
      answer = chain.front().ty;
    } else if (chain.size() >= 2) {
      // Here the shared metadata comes from the implementation, deprecation included. The
      // dataclass transform is the exception: the first overload that has one replaces the
      // implementation's.
      FuncMetadata shared = u.metadata;
      for (const ChainElement &e : chain) {
        if (e.metadata.flags.dataclass_transform_metadata) {
          shared.flags.dataclass_transform_metadata = e.metadata.flags.dataclass_transform_metadata;
          break;
        }
      }
      std::vector<OverloadType> sigs = extract_signatures(s, chain, errors);
      // Must run before sigs is moved into the overload. It receives the decorated implementation
      // type and whether the return was inferred, which turns the return check off.
      check_signature_consistency(s, t, u, sigs, chain,
                                  s.bindings().get(dec.undecorated_idx).is_return_inferred, errors);
      answer = Overload(std::move(sigs), std::move(shared)).to_type();
    }
  }

  // Finishing: deleters, protocol stubs and property accessors.
  if (flags.property_metadata && flags.property_metadata->role == PropertyRole::DeleterDecorator) {
    PropertyMetadata pm = *flags.property_metadata;
    answer = pm.setter ? *pm.setter : pm.getter;
    // The accessors are kept without their property metadata: the property is rebuilt around
    // the last one, now with a deleter.
    if (FuncMetadata *md = toplevel_func_metadata_mut(answer)) {
      md->flags.property_metadata = Box<PropertyMetadata>(PropertyMetadata::from_components(
          pm.setter ? PropertyRole::Setter : PropertyRole::Getter, pm.getter, pm.setter, true));
    }
  }
  // A protocol method with a stub body counts as abstract. The flag is set before the accessor
  // copy is taken below, so the copy carries it as well.
  if ((flags.body_kind == BodyKind::Ellipsis || flags.body_kind == BodyKind::Trivial) &&
      !interface && flags.is_in_protocol_class) {
    if (FuncMetadata *md = toplevel_func_metadata_mut(answer)) md->flags.is_abstract_method = true;
  }
  if (const FuncMetadata *md = toplevel_func_metadata(answer); md && md->flags.property_metadata) {
    const PropertyRole role = md->flags.property_metadata->role;
    if (role == PropertyRole::Getter || role == PropertyRole::Setter) {
      // The accessor stored inside the property metadata is a copy of the finished answer with
      // that metadata removed; otherwise the property would contain a nested property. Copying at
      // this point also picks up an overload assembled above.
      Type plain = answer;
      if (FuncMetadata *pmd = toplevel_func_metadata_mut(plain)) pmd->flags.property_metadata = {};
      FuncMetadata *amd = toplevel_func_metadata_mut(answer);
      // Only the accessor matching the role is replaced. For a setter, the getter already recorded
      // in the metadata stays as it was.
      if (role == PropertyRole::Getter) {
        amd->flags.property_metadata->getter = std::move(plain);
      } else {
        amd->flags.property_metadata->setter = std::move(plain);
      }
    }
  }
  return TypeInfo(std::move(answer));
}

} // namespace torvane::alt
