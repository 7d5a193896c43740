// The store operations' cost. Outside an operation each helper call on the file-backed hive is
// a transaction of its own (BM_*/file); inside one, as the command handler and ambrelctl run
// them, a whole operation is one read and one atomic replace: compare BM_ApplyDeepOperation
// with BM_HiveFileReplace. Parsing and serialising grow as n log n in sibling keys.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "hive/reg_file.hpp"
#include "hive/sim/hive_file.hpp"
#include "hive/sim/simulated_hive.hpp"
#include "policy/block_levels.hpp"
#include "policy/store_operation.hpp"
#include "temp_folder.hpp"

namespace {

using namespace ambrel::policy;
using namespace ambrel::hive;
using namespace ambrel::hive::sim;

enum class Backing { memory, file };

struct BenchHive {
  explicit BenchHive(Backing backing)
      : hive(backing == Backing::memory ? std::make_unique<SimulatedHive>()
                                        : std::make_unique<SimulatedHive>(temp / "hkcu.reg")) {
    // Realistic contents: the deep block in place.
    (void)apply_block_level(*hive, BlockLevel::deep);
  }
  ambrel::test_support::TempFolder temp{"ambrel-bench"};
  std::unique_ptr<SimulatedHive> hive;
};

void BM_ReadStatus(benchmark::State& state, Backing backing) {
  BenchHive bench(backing);
  for (auto _ : state) benchmark::DoNotOptimize(read_status(*bench.hive));
}

// From the standard block, so that every run changes values (a level already in force
// writes nothing).
void BM_ApplyDeep(benchmark::State& state, Backing backing) {
  BenchHive bench(backing);
  for (auto _ : state) {
    state.PauseTiming();
    (void)apply_block_level(*bench.hive, BlockLevel::standard);
    state.ResumeTiming();
    benchmark::DoNotOptimize(apply_block_level(*bench.hive, BlockLevel::deep));
  }
}

void BM_RemoveBlock(benchmark::State& state, Backing backing) {
  BenchHive bench(backing);
  for (auto _ : state) {
    state.PauseTiming();
    (void)apply_block_level(*bench.hive, BlockLevel::deep);
    state.ResumeTiming();
    benchmark::DoNotOptimize(remove_block(*bench.hive));
  }
}

// One locked read of the hive file holding the deep block.
void BM_HiveFileRead(benchmark::State& state) {
  BenchHive bench(Backing::file);
  for (auto _ : state) {
    HiveFile file(bench.temp / "hkcu.reg", MissingFolders::refuse);
    (void)file.lock(false, operation_wait);
    benchmark::DoNotOptimize(file.load());
  }
}

// One locked read, then one atomic replace of the same file: the floor of any operation
// that changes the hive.
void BM_HiveFileReplace(benchmark::State& state) {
  BenchHive bench(Backing::file);
  for (auto _ : state) {
    HiveFile file(bench.temp / "hkcu.reg", MissingFolders::refuse);
    (void)file.lock(true, operation_wait);
    const auto tree = file.load();
    benchmark::DoNotOptimize(file.replace(*tree));
  }
}

// apply_block_level("deep") as the command handler runs it, from the standard block: one
// operation, one transaction.
void BM_ApplyDeepOperation(benchmark::State& state) {
  BenchHive bench(Backing::file);
  for (auto _ : state) {
    state.PauseTiming();
    (void)apply_block_level(*bench.hive, BlockLevel::standard);
    state.ResumeTiming();
    benchmark::DoNotOptimize(run_store_operation(
        *bench.hive, [&] { return apply_block_level(*bench.hive, BlockLevel::deep); }));
  }
}

// A hive of `count` sibling keys under one key, each with one value: the shape that made
// reading quadratic.
HiveTree sibling_hive(std::int64_t count) {
  HiveTree tree;
  for (std::int64_t i = 0; i < count; ++i) {
    std::u16string name = u"Key";
    for (const char c : std::to_string(i)) name += static_cast<char16_t>(c);
    tree.create_key({u"Software", u"Siblings", name})
        .set_value(u"Value", ValueType::dword, {1, 0, 0, 0});
  }
  return tree;
}

void BM_ParseSiblingKeys(benchmark::State& state) {
  const auto bytes = write_reg_file(sibling_hive(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(parse_reg_file(bytes));
  state.SetComplexityN(state.range(0));
}

void BM_SerialiseSiblingKeys(benchmark::State& state) {
  const auto tree = sibling_hive(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(write_reg_file(tree));
  state.SetComplexityN(state.range(0));
}

BENCHMARK_CAPTURE(BM_ReadStatus, memory, Backing::memory);
BENCHMARK_CAPTURE(BM_ApplyDeep, memory, Backing::memory);
BENCHMARK_CAPTURE(BM_RemoveBlock, memory, Backing::memory);
BENCHMARK_CAPTURE(BM_ReadStatus, file, Backing::file);
BENCHMARK_CAPTURE(BM_ApplyDeep, file, Backing::file);
BENCHMARK_CAPTURE(BM_RemoveBlock, file, Backing::file);
BENCHMARK(BM_HiveFileRead);
BENCHMARK(BM_HiveFileReplace);
BENCHMARK(BM_ApplyDeepOperation);
BENCHMARK(BM_ParseSiblingKeys)
    ->Arg(2000)
    ->Arg(8000)
    ->Arg(32000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);
BENCHMARK(BM_SerialiseSiblingKeys)
    ->Arg(2000)
    ->Arg(8000)
    ->Arg(32000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

}  // namespace

BENCHMARK_MAIN();
