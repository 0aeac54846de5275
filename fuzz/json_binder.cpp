// Request bodies through the binder with every kind of field, loose and strict: no crash, and
// what binds is what the rules promise (finite numbers, minimums, list lengths).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_bind.h"

namespace {

void Check(bool ok) {
  // A trap stops the process in any build type, and the fuzzer records the input as a crash.
  if (!ok) __builtin_trap();
}

struct Item {
  std::string name;
  int64_t qty = 0;
  bool on = false;
  double price = 0;
  std::optional<double> total;
  std::optional<int64_t> cents;
  std::vector<int64_t> ids;
  std::string nested_note;
  std::vector<int64_t> row_counts;
};

// Touches each field kind once; the result counts only when the binder has seen no error at the
// end.
bool Bind(std::string_view body, bool strict, Item& it) {
  norrin::core::Binder b(body, strict);
  b.String("name", it.name)
      .Int("qty", it.qty, norrin::core::Min(1))
      .Bool("on", it.on)
      .Number("price", it.price, norrin::core::Min(0))
      .NullableNumber("total", it.total)
      .NullableInt("cents", it.cents)
      .IntList("ids", it.ids, norrin::core::Min(1))
      .Object("meta", [&](norrin::core::Binder& m) { m.String("note", it.nested_note); })
      .ObjectList("rows", [&](norrin::core::Binder& r) {
        int64_t n = 0;
        r.Int("count", n, norrin::core::RequiredMin(0));
        // Pushed even when Int has refused the row. The caller reads row_counts only after Bind
        // returned true, so such a value is not checked.
        it.row_counts.push_back(n);
      });
  return b.ok();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  (void)norrin::core::ParseJson(body);
  for (bool strict : {false, true}) {
    // A new Item for each mode, so values bound loosely cannot leak into the strict pass.
    Item it;
    if (!Bind(body, strict, it)) continue;
    Check(std::isfinite(it.price) && it.price >= 0);
    Check(!it.total || std::isfinite(*it.total));
    // Zero is the value qty starts with; any other value has to meet Min(1).
    Check(it.qty == 0 || it.qty >= 1);
    for (int64_t n : it.row_counts) Check(n >= 0);
  }
  return 0;
}
