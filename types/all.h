// File: types/all.h
//
// Every record of the type model. Code that switches over all kinds of `Type` includes this;
// code that needs only a few records includes their own headers.

#pragma once

#include "types/annotation.h"
#include "types/callable.h"
#include "types/callee_kind.h"
#include "types/class.h"
#include "types/deprecation.h"
#include "types/dimkit.h"
#include "types/func_def_id.h"
#include "types/function.h"
#include "types/function_kind.h"
#include "types/keywords.h"
#include "types/known_class.h"
#include "types/kw_call.h"
#include "types/library/data_frame.h"
#include "types/lit_int.h"
#include "types/literal.h"
#include "types/module_type.h"
#include "types/quantified.h"
#include "types/read_only.h"
#include "types/shapes/dimension.h"
#include "types/shapes/int_tuple.h"
#include "types/shapes/shape_dsl.h"
#include "types/special_form.h"
#include "types/tparams.h"
#include "types/tuple.h"
#include "types/type.h"
#include "types/type_alias.h"
#include "types/type_records.h"
#include "types/typed_dict.h"
