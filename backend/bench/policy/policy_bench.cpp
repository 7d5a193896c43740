// The store operations' cost. The file-backed hive should cost no more than one hive file
// read per helper call, plus one atomic replace per write: compare BM_Store*/file with
// BM_HiveFileRead and BM_HiveFileReplace (each store operation makes 12 helper calls and then
// reads 12 values back; apply makes 12 writes, remove 12 deletions).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "policy/block_levels.hpp"
#include "policy/hive_file.hpp"
#include "policy/hive_sim.hpp"

namespace {

using namespace ambrel::policy;

// A fresh file in a folder of its own, removed at the end of the benchmark.
class TempHiveFile {
 public:
  TempHiveFile()
      : dir_(std::filesystem::temp_directory_path() /
             ("ambrel-bench-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++))) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~TempHiveFile() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  [[nodiscard]] std::filesystem::path file() const { return dir_ / "hkcu.reg"; }

 private:
  static inline int counter_ = 0;
  std::filesystem::path dir_;
};

enum class Backing { memory, file };

struct BenchHive {
  explicit BenchHive(Backing backing)
      : hive(backing == Backing::memory ? std::make_unique<SimulatedHive>()
                                        : std::make_unique<SimulatedHive>(temp.file())) {
    // Realistic contents: the deep block in place.
    (void)apply_block_level(*hive, BlockLevel::deep);
  }
  TempHiveFile temp;
  std::unique_ptr<SimulatedHive> hive;
};

void BM_ReadStatus(benchmark::State& state, Backing backing) {
  BenchHive bench(backing);
  for (auto _ : state) benchmark::DoNotOptimize(read_status(*bench.hive));
}

void BM_ApplyDeep(benchmark::State& state, Backing backing) {
  BenchHive bench(backing);
  for (auto _ : state) benchmark::DoNotOptimize(apply_block_level(*bench.hive, BlockLevel::deep));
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
    benchmark::DoNotOptimize(with_hive_file(bench.temp.file(), HiveFileAccess::read,
                                            [](HiveTree&, bool&) { return RegResult::success; }));
  }
}

// One locked read, then one atomic replace of the same file.
void BM_HiveFileReplace(benchmark::State& state) {
  BenchHive bench(Backing::file);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        with_hive_file(bench.temp.file(), HiveFileAccess::write, [](HiveTree&, bool& changed) {
          changed = true;
          return RegResult::success;
        }));
  }
}

BENCHMARK_CAPTURE(BM_ReadStatus, memory, Backing::memory);
BENCHMARK_CAPTURE(BM_ApplyDeep, memory, Backing::memory);
BENCHMARK_CAPTURE(BM_RemoveBlock, memory, Backing::memory);
BENCHMARK_CAPTURE(BM_ReadStatus, file, Backing::file);
BENCHMARK_CAPTURE(BM_ApplyDeep, file, Backing::file);
BENCHMARK_CAPTURE(BM_RemoveBlock, file, Backing::file);
BENCHMARK(BM_HiveFileRead);
BENCHMARK(BM_HiveFileReplace);

}  // namespace

BENCHMARK_MAIN();
