// A damaged page file is answered with 500 and a plain text, never with its broken bytes; the
// other files of the table are answered as usual. (Table: damaged_table.cpp.)

#include <gtest/gtest.h>

#include "web/page_table.hpp"

namespace ambrel::web {
namespace {

TEST(DamagedPageFile, LookUpFailsWithATextThatNamesTheFile) {
  for (const char* key : {"/index.html", "/main.js"}) {
    const auto bytes = lookup_page_file(key);
    ASSERT_FALSE(bytes.has_value()) << key;
    EXPECT_EQ(bytes.error().text,
              "The page file " + std::string(key) + " is damaged and cannot be decompressed.");
  }
}

TEST(DamagedPageFile, IsAnsweredWith500AndNoPolicy) {
  for (const char* path : {"/", "/index.html", "/main.js?v=2"}) {
    const PageResponse response = serve_page_request(path);
    EXPECT_EQ(response.status, 500) << path;
    EXPECT_EQ(response.reason, "Internal Server Error");
    EXPECT_EQ(response.content_type, "text/plain");
    EXPECT_EQ(response.body, "Internal Server Error\n");
    EXPECT_TRUE(response.headers.empty()) << path;
  }
}

TEST(DamagedPageFile, LeavesTheOtherFilesAndTheMissingOnesAsTheyAre) {
  const PageResponse intact = serve_page_request("/ok.txt");
  EXPECT_EQ(intact.status, 200);
  EXPECT_EQ(intact.body, "ok\n");
  EXPECT_EQ(serve_page_request("/missing.js").status, 404);
}

}  // namespace
}  // namespace ambrel::web
