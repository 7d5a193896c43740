// ambrel-embed-pages: turns a page folder into the C++ source of a page-file table.
//
//   ambrel-embed-pages --root DIR --output FILE [--no-policy] [--uncompressed] FILE...
//
// The output is replaced only when its content changes, so an unchanged table is not
// compiled again. Exits 1 with a message on standard error when anything fails.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "config/app_settings.hpp"
#include "page_embedder.hpp"

namespace fs = std::filesystem;
using ambrel::tools::embed_page_files;
using ambrel::tools::table_source;

namespace {

struct Arguments {
  fs::path root;
  fs::path output;
  bool policy_configured = !ambrel::config::settings::content_security_policy.empty();
  bool compress = true;
  std::vector<fs::path> files;
};

std::optional<Arguments> parse_arguments(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--root" || arg == "--output") && i + 1 < argc) {
      (arg == "--root" ? args.root : args.output) = argv[++i];
    } else if (arg == "--no-policy") {
      args.policy_configured = false;
    } else if (arg == "--uncompressed") {
      args.compress = false;
    } else if (arg.starts_with("--")) {
      return std::nullopt;
    } else {
      args.files.emplace_back(arg);
    }
  }
  if (args.root.empty() || args.output.empty()) return std::nullopt;
  return args;
}

bool same_content(const fs::path& file, const std::string& content) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  const std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return old == content;
}

// Writes beside the target, then renames, so a failed run never leaves a torn table.
bool write_if_changed(const fs::path& file, const std::string& content) {
  if (same_content(file, content)) return true;
  const fs::path temporary = file.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out.flush()) return false;
  }
  std::error_code error;
  fs::rename(temporary, file, error);
  return !error;
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = parse_arguments(argc, argv);
  if (!args) {
    std::cerr << "usage: ambrel-embed-pages --root DIR --output FILE [--no-policy] "
                 "[--uncompressed] FILE...\n";
    return 1;
  }
  const auto result =
      embed_page_files(args->root, args->files, args->policy_configured, args->compress);
  if (!result.table) {
    std::cerr << "ambrel-embed-pages: " << result.error << "\n";
    return 1;
  }
  if (!write_if_changed(args->output, table_source(*result.table))) {
    std::cerr << "ambrel-embed-pages: could not write " << args->output.string() << "\n";
    return 1;
  }
  return 0;
}
