// Serving the page: one answer of the page origin, decompression and header included.

#include <benchmark/benchmark.h>

#include "web/page_table.hpp"
#include "web/page_table_data.hpp"

namespace {

using namespace ambrel::web;

void serve_document(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(serve_page_request("/index.html"));
}
BENCHMARK(serve_document);

void serve_each_file(benchmark::State& state) {
  for (auto _ : state) {
    for (const char* path : {"/", "/main.css", "/main.js"}) {
      benchmark::DoNotOptimize(serve_page_request(path));
    }
  }
}
BENCHMARK(serve_each_file);

// The table's totals, reported once: page text and stored bytes.
void table_size(benchmark::State& state) {
  std::size_t stored = 0;
  std::size_t text = 0;
  for (auto _ : state) {
    stored = 0;
    text = 0;
    for (const StoredPageFile& file : generated_page_table().files) {
      stored += file.data.size();
      text += file.original_size;
    }
    benchmark::DoNotOptimize(stored);
  }
  state.counters["page_text_bytes"] = static_cast<double>(text);
  state.counters["stored_bytes"] = static_cast<double>(stored);
  state.counters["stored_ratio"] =
      text == 0 ? 0.0 : static_cast<double>(stored) / static_cast<double>(text);
}
BENCHMARK(table_size)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
