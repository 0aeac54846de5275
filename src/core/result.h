// Result<T>: a value or an Error, with a TRY macro to hand errors up.
#pragma once

#include <tl/expected.hpp>

#include "core/error.h"

namespace norrin::core {

template <class T>
using Result = tl::expected<T, Error>;
using Status = Result<void>;

inline tl::unexpected<Error> Err(Error e) { return tl::unexpected<Error>(std::move(e)); }
inline tl::unexpected<Error> Err(const ErrorValue& v) { return tl::unexpected<Error>(Error(v)); }
inline Status Ok() { return {}; }

}  // namespace norrin::core

// Evaluates expr (a Result); on error returns it from the enclosing function.
#define NORRIN_CONCAT_(a, b) a##b
#define NORRIN_CONCAT(a, b) NORRIN_CONCAT_(a, b)
#define TRY_STATUS(expr)                                                   \
  do {                                                                     \
    auto&& norrin_try_r_ = (expr);                                         \
    if (!norrin_try_r_) return ::norrin::core::Err(norrin_try_r_.error()); \
  } while (0)
// TRY_ASSIGN(auto x, expr): declares x from a Result or returns its error.
#define TRY_ASSIGN(decl, expr) TRY_ASSIGN_IMPL_(NORRIN_CONCAT(norrin_try_, __LINE__), decl, expr)
#define TRY_ASSIGN_IMPL_(tmp, decl, expr)                       \
  auto tmp = (expr);                                            \
  if (!tmp) return ::norrin::core::Err(std::move(tmp).error()); \
  decl = std::move(*tmp)
