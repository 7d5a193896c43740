// Wine's reg.exe as an independent reader and writer of the simulated hive's file: what we
// write imports into Wine's registry unchanged, and what Wine exports loads into our hive.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hive/reg_encoding.hpp"
#include "hive/reg_file.hpp"
#include "hive/sim/simulated_hive.hpp"
#include "hive/unique_key.hpp"
#include "text/utf16_text.hpp"
#include "value_data.hpp"

namespace ambrel::hive::sim {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::counting_bytes;
using testing::text_data;

// Both tests keep their .reg files and the Wine prefix here and use the same AmbrelInterop key, so
// two runs sharing this directory would disturb each other.
const fs::path kWork = AMBREL_WINE_WORK_DIR;
// The build's runner: it boots the prefix on first use and starts Wine as every Wine test does.
const std::string kWineRun = "'" AMBREL_WINE_RUN "'";

// The status stays -1 when the pipe cannot be opened or the shell does not exit normally, so a
// check against 0 fails in those cases too.
struct Outcome {
  int status = -1;
  std::string output;
};

// Runs a shell command with no input and returns its exit status and standard output.
Outcome run(const std::string& command) {
  Outcome outcome;
  FILE* pipe = ::popen((command + " </dev/null 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return outcome;
  char chunk[4096];
  // Reading stops when fread returns 0. The pipe is drained before pclose, so a command with more
  // output than the pipe holds can still finish.
  while (const std::size_t count = std::fread(chunk, 1, sizeof chunk, pipe)) {
    outcome.output.append(chunk, count);
  }
  const int status = ::pclose(pipe);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

std::string windows_path(const fs::path& path) {
  std::string text = "Z:" + path.string();
  for (char& c : text) c = c == '/' ? '\\' : c;
  return "'" + text + "'";
}

// Values of every kind the store can meet, named in the order Wine lists them.
const std::vector<HiveValue>& sample_values() {
  // The order matters, because the parsed export is compared with this vector as a whole. The
  // length 8 for d_multi counts both written NULs; without it the string would end at "one". The
  // a_dword bytes are little-endian and read back as 0x12345678.
  static const std::vector<HiveValue> values = {
      {u"a_dword", ValueType::dword, {0x78, 0x56, 0x34, 0x12}},
      {u"b_sz", ValueType::sz, text_data(u"false")},
      {u"c_expand", ValueType::expand_sz, text_data(u"%APPDATA%\\x")},
      {u"d_multi", ValueType::multi_sz, text_data(std::u16string(u"one\0two\0", 8))},
      {u"e_binary", ValueType::binary, {0xDE, 0xAD, 0xBE}},
      {u"f_big_endian", ValueType::dword_big_endian, {0, 0, 0, 1}},
      {u"g_qword", ValueType::qword, {1, 2, 3, 4, 5, 6, 7, 8}},
      {u"j_long", ValueType::binary, counting_bytes(200)},
      {u"k_Ωμέγα \"q\" \\", ValueType::sz, text_data(u"a\\b\"c Grüße")},
  };
  return values;
}

// Shapes that only the long hex form holds. Wine's export writes them in the short forms
// (dropping bytes), so they are checked through reg query alone.
const std::vector<HiveValue>& odd_values() {
  // One is a dword with eight bytes instead of four, the other a string of a single UTF-16 unit
  // with no terminator.
  static const std::vector<HiveValue> values = {
      {u"h_dword8", ValueType::dword, {1, 0, 0, 0, 0, 0, 0, 0}},
      {u"i_sz_no_nul", ValueType::sz, {u'1', 0}},
  };
  return values;
}

class WineInterop : public ::testing::Test {
 protected:
  // Runs once before the tests. WINEPREFIX must be set before the first Wine command, since every
  // child process inherits it.
  static void SetUpTestSuite() {
    if (run("command -v wine").status != 0) return;
    fs::create_directories(kWork);
    ::setenv("WINEPREFIX", (kWork / "wineprefix").c_str(), 1);
    // Output goes to /dev/null because a process left running by the boot could otherwise hold the
    // pipe open and keep run() waiting for end of file.
    booted_ = run(kWineRun + " cmd /c exit >/dev/null 2>&1").status == 0;
  }
  static void TearDownTestSuite() {
    if (booted_) (void)run("wineserver -k");
  }
  // A machine without Wine skips the tests, while a prefix that fails to boot is a failure. The
  // skip returns at once, so booted_ is not checked then.
  void SetUp() override {
    if (run("command -v wine").status != 0) GTEST_SKIP() << "wine is not installed; skipped";
    ASSERT_TRUE(booted_) << "the Wine prefix did not boot";
  }

  static Outcome wine_reg(const std::string& arguments) {
    return run(kWineRun + " reg " + arguments);
  }

  // Static because each test gets its own fixture object, while the boot happens once for the
  // suite.
  static inline bool booted_ = false;
};

// Returns the text from the key line up to, but not including, the next blank line, or nothing if
// the key is absent. With no blank line after it, the huge count is clamped by substr and the rest
// of the text is returned.
std::u16string section_of(const std::u16string& text, std::u16string_view key_line) {
  const auto start = text.find(key_line);
  if (start == std::u16string::npos) return {};
  const auto end = text.find(u"\r\n\r\n", start);
  return text.substr(start, end - start);
}

TEST_F(WineInterop, WhatWeWriteImportsIntoWineUnchanged) {
  const fs::path ours = kWork / "ours.reg";
  // A file left by an earlier run would be loaded into the new hive and mix its values with these.
  fs::remove(ours);
  {
    SimulatedHive hive(ours);
    auto key = create_key(hive, u"Software\\AmbrelInterop\\FromUs");
    ASSERT_TRUE(key);
    for (const auto& value : sample_values()) {
      ASSERT_EQ(hive.set_value(key->get(), value.name, value.type, value.data), RegResult::success);
    }
    EXPECT_EQ(key->close(), RegResult::success);
    // The odd values get their own subkey, so they stay out of the value and section comparisons
    // on FromUs below, yet the recursive query still lists them.
    key = create_key(hive, u"Software\\AmbrelInterop\\FromUs\\Odd");
    ASSERT_TRUE(key);
    for (const auto& value : odd_values()) {
      ASSERT_EQ(hive.set_value(key->get(), value.name, value.type, value.data), RegResult::success);
    }
    EXPECT_EQ(key->close(), RegResult::success);
  }
  (void)wine_reg("delete 'HKCU\\Software\\AmbrelInterop' /f");
  // The key is deleted first because an import merges into what exists. That delete's status is
  // ignored, as the key may not be there yet.
  ASSERT_EQ(wine_reg("import " + windows_path(ours)).status, 0);

  // reg query shows each kind with its data (Wine 8 prints REG_QWORD data as "(null)").
  const std::string listing = wine_reg("query 'HKCU\\Software\\AmbrelInterop\\FromUs' /s").output;
  for (const char* line :
       {"a_dword    REG_DWORD    0x12345678", "b_sz    REG_SZ    false",
        "c_expand    REG_EXPAND_SZ    %APPDATA%\\x", "d_multi    REG_MULTI_SZ    one\\0two",
        "e_binary    REG_BINARY    DEADBE", "f_big_endian    REG_DWORD_BIG_ENDIAN",
        "g_qword    REG_QWORD", "h_dword8    REG_DWORD    0x1", "i_sz_no_nul    REG_SZ    1"}) {
    EXPECT_NE(listing.find(line), std::string::npos) << line << "\nin:\n" << listing;
  }

  // Wine's own export of the imported key holds the same bytes, in the very text we write.
  const fs::path theirs = kWork / "exported.reg";
  ASSERT_EQ(
      wine_reg("export 'HKCU\\Software\\AmbrelInterop\\FromUs' " + windows_path(theirs) + " /y")
          .status,
      0);
  std::ifstream in_theirs(theirs, std::ios::binary), in_ours(ours, std::ios::binary);
  const Bytes their_bytes(std::istreambuf_iterator<char>(in_theirs), {});
  const Bytes our_bytes(std::istreambuf_iterator<char>(in_ours), {});
  const auto parsed = parse_reg_file(their_bytes);
  ASSERT_TRUE(parsed) << parsed.error().text;
  const HiveKey* key = parsed->find_key({u"Software", u"AmbrelInterop", u"FromUs"});
  ASSERT_NE(key, nullptr);
  // Compares names, types, bytes and order in one step.
  EXPECT_EQ(key->values, sample_values());

  const std::u16string key_line = u"[HKEY_CURRENT_USER\\Software\\AmbrelInterop\\FromUs]";
  // The first two bytes are the UTF-16 byte order mark, which is not part of the text.
  const auto their_section =
      section_of(utf16le_text(Bytes(their_bytes.begin() + 2, their_bytes.end())), key_line);
  const auto our_section =
      section_of(utf16le_text(Bytes(our_bytes.begin() + 2, our_bytes.end())), key_line);
  // Two missing sections would both be empty and compare equal, so ours must be shown to exist.
  EXPECT_FALSE(our_section.empty());
  EXPECT_EQ(our_section, their_section);
}

TEST_F(WineInterop, WhatWineExportsLoadsIntoOurHive) {
  const std::string key = "'HKCU\\Software\\AmbrelInterop\\FromWine'";
  (void)wine_reg("delete 'HKCU\\Software\\AmbrelInterop' /f");
  // The data is decimal: 42 is expected back as the bytes 42, 0, 0, 0.
  ASSERT_EQ(wine_reg("add " + key + " /v Dword /t REG_DWORD /d 42 /f").status, 0);
  ASSERT_EQ(wine_reg("add " + key + " /v Text /t REG_SZ /d 'a\\b\"c' /f").status, 0);
  ASSERT_EQ(wine_reg("add " + key + " /v Expand /t REG_EXPAND_SZ /d '%TEMP%' /f").status, 0);
  // The shell passes a backslash and a zero, which reg takes as the separator between strings,
  // giving "a" and "b".
  ASSERT_EQ(wine_reg("add " + key + " /v Multi /t REG_MULTI_SZ /d 'a\\0b' /f").status, 0);
  std::string blob;  // long enough that Wine continues the line
  // Writes two hex digits per byte, high half first: 0x2E becomes "2e", so 47 bytes give 94
  // digits.
  for (const std::uint8_t byte : counting_bytes(47)) {
    constexpr char digits[] = "0123456789abcdef";
    blob += digits[byte >> 4];
    blob += digits[byte & 0xF];
  }
  ASSERT_EQ(wine_reg("add " + key + " /v Blob /t REG_BINARY /d " + blob + " /f").status, 0);
  // Sets the key's default value, which is looked up below under the empty name.
  ASSERT_EQ(wine_reg("add " + key + " /ve /t REG_SZ /d Default /f").status, 0);
  const fs::path exported = kWork / "from-wine.reg";
  ASSERT_EQ(
      wine_reg("export 'HKCU\\Software\\AmbrelInterop' " + windows_path(exported) + " /y").status,
      0);

  // Names differ in case from those added, such as TEXT for Text, as does the key path opened
  // below, so the lookups must ignore case.
  const std::vector<HiveValue> expected = {
      {u"dword", ValueType::dword, {42, 0, 0, 0}},
      {u"TEXT", ValueType::sz, text_data(u"a\\b\"c")},
      {u"expand", ValueType::expand_sz, text_data(u"%TEMP%")},
      {u"multi", ValueType::multi_sz, text_data(std::u16string(u"a\0b\0", 4))},
      {u"blob", ValueType::binary, counting_bytes(47)},
      {u"", ValueType::sz, text_data(u"Default")},
  };
  SimulatedHive hive(exported);
  auto opened = open_key(hive, u"software\\ambrelinterop\\fromwine", KeyAccess::read);
  ASSERT_TRUE(opened);
  for (const auto& value : expected) {
    SCOPED_TRACE(text::utf16le_bytes_to_utf8(utf16le_bytes(value.name)));
    Bytes buffer(1024);
    // Passes the buffer's capacity in and brings the data's length back; the buffer is then cut to
    // it so that the comparison covers exactly the returned bytes.
    auto size = static_cast<std::uint32_t>(buffer.size());
    ValueType type{};
    ASSERT_EQ(hive.query_value(opened->get(), value.name, type, buffer.data(), size),
              RegResult::success);
    buffer.resize(size);
    EXPECT_EQ(type, value.type);
    EXPECT_EQ(buffer, value.data);
  }
  EXPECT_EQ(opened->close(), RegResult::success);
}

}  // namespace
}  // namespace ambrel::hive::sim
