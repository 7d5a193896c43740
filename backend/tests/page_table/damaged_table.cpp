// A page-file table whose document and script are damaged: their stored bytes are no Brotli
// stream, and as stored bytes they have the wrong size, so they fail under either encoding.
// One intact file beside them shows that the damage stays with the damaged files.
#include "web/page_table_data.hpp"

namespace ambrel::web {
namespace {

constexpr unsigned char damaged[] = {0xde, 0xad, 0xbe, 0xef, 0x00, 0xff};
constexpr unsigned char intact[] = {'o', 'k', '\n'};

#ifdef AMBREL_DAMAGED_TABLE_BROTLI
constexpr PageEncoding encoding = PageEncoding::brotli;
// "ok\n" as a Brotli stream.
constexpr unsigned char intact_stored[] = {0x0b, 0x01, 0x80, 0x6f, 0x6b, 0x0a, 0x03};
#else
constexpr PageEncoding encoding = PageEncoding::identity;
constexpr auto& intact_stored = intact;
#endif

constexpr StoredPageFile files[] = {
    {"/index.html", damaged, 64},
    {"/main.js", damaged, 64},
    {"/ok.txt", intact_stored, sizeof intact},
};

}  // namespace

const PageTableData& generated_page_table() {
  static constexpr PageTableData table{files, {}, {}, encoding};
  return table;
}

}  // namespace ambrel::web
