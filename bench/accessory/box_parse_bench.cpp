// The box list parser on its largest inputs: 200 sizes, and a list at the 16 KiB limit.
#include <benchmark/benchmark.h>

#include <string>

#include "accessory/box_parse.h"

namespace norrin::accessory {
namespace {

constexpr const char* kHead = "内六角杯头螺丝 ";
constexpr const char* kTail = "整盒总价29.90元";

// n sizes, one per line, each padded with blanks to item_bytes.
std::string List(int n, size_t item_bytes) {
  std::string out;
  for (int i = 1; i <= n; ++i) {
    std::string item = "M3×";
    item += std::to_string(i);
    std::string count = " ";
    count.append(std::to_string(i % 97 + 1)).append("颗");
    if (item.size() + count.size() < item_bytes)
      item.append(item_bytes - item.size() - count.size(), ' ');
    out += item + count + "，\n";
  }
  return out;
}

// The list between a leading product name and a closing price line.
std::string Wrap(const std::string& list) {
  std::string out(kHead);
  out.append(list).append(kTail);
  return out;
}

void Run(benchmark::State& state, const std::string& lines) {
  BoxPlan plan;
  plan.input.name = "内六角杯头螺丝";
  plan.input.lines = lines;
  for (auto _ : state) {
    plan.rows.clear();
    plan.total_qty = 0;
    plan.total_cents.reset();
    core::Status st = parseBox(plan);
    if (!st) state.SkipWithError(st.error().message().c_str());
    benchmark::DoNotOptimize(plan.rows.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * lines.size()));
  state.counters["bytes"] = static_cast<double>(lines.size());
}

void BM_ParseBox200Sizes(benchmark::State& state) { Run(state, kHead + List(200, 0) + kTail); }
BENCHMARK(BM_ParseBox200Sizes)->Unit(benchmark::kMicrosecond);

void BM_ParseBox16KiB(benchmark::State& state) {
  const size_t fixed = std::string(kHead).size() + std::string(kTail).size();
  const size_t per_item = (16384 - fixed) / 200 - std::string("，\n").size();
  Run(state, Wrap(List(200, per_item)));
}
BENCHMARK(BM_ParseBox16KiB)->Unit(benchmark::kMicrosecond);

void BM_ParseBoxEachForm(benchmark::State& state) {
  std::string lines = "M3×1";
  for (int i = 2; i <= 200; ++i) lines.append("、").append(std::to_string(i));
  lines += " 各 50 颗，共计10000颗，整盒 29.90 元";
  Run(state, lines);
}
BENCHMARK(BM_ParseBoxEachForm)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace norrin::accessory
