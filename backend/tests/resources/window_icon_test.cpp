// The compiled-in window icon and the images of the Windows icon file, decoded with libpng.

#include "config/window_icon.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Goes from the highest byte down, so the first byte ends up least significant: 0x20, 0x01 at
// width 2 gives 0x0120. A range past the end makes at() throw, hence the size checks in
// ico_images.
std::uint32_t little_endian(const Bytes& bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes.at(at + i);
  return value;
}

// The stored bytes of each image of an ICO file, in directory order; nullopt when the
// directory does not describe the file.
std::optional<std::vector<Bytes>> ico_images(const Bytes& ico) {
  // The size test comes first so that the header reads cannot throw. A file that could not be
  // opened arrives here as zero bytes and is refused too.
  if (ico.size() < 6 || little_endian(ico, 0, 2) != 0 || little_endian(ico, 2, 2) != 1) {
    return std::nullopt;
  }
  const std::size_t count = little_endian(ico, 4, 2);
  std::vector<Bytes> images;
  for (std::size_t i = 0; i < count; ++i) {
    // Entries of 16 bytes follow the 6-byte header, so the third one starts at 6 + 32 = 38.
    const std::size_t entry = 6 + 16 * i;
    if (entry + 16 > ico.size()) return std::nullopt;
    const std::size_t size = little_endian(ico, entry + 8, 4);
    const std::size_t offset = little_endian(ico, entry + 12, 4);
    // Testing offset first keeps the subtraction from wrapping. In a 100-byte file, offset 90 with
    // size 20 is refused because 20 > 10.
    if (offset > ico.size() || size > ico.size() - offset) return std::nullopt;
    images.emplace_back(ico.begin() + static_cast<std::ptrdiff_t>(offset),
                        ico.begin() + static_cast<std::ptrdiff_t>(offset + size));
  }
  return images;
}

struct Picture {
  std::size_t width = 0;
  std::size_t height = 0;
  Bytes rgba;  // straight alpha, rows top to bottom

  // Coordinates are not range-checked. At width 32, pixel (1, 2) starts at byte 4 * (2 * 32 + 1) =
  // 260.
  std::array<std::uint8_t, 4> pixel(std::size_t x, std::size_t y) const {
    const std::size_t at = 4 * (y * width + x);
    return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
  }
  // The pixel at a point given as a fraction of the side, so one table serves every size.
  std::array<std::uint8_t, 4> pixel_at(double fx, double fy) const {
    // The cast truncates, so fractions must stay below 1: 0.611 of 32 is 19.55, column 19, while
    // 1.0 would land one past the edge.
    return pixel(static_cast<std::size_t>(fx * static_cast<double>(width)),
                 static_cast<std::size_t>(fy * static_cast<double>(height)));
  }
};

// Decodes PNG bytes to 8-bit RGBA; nullopt when they are not a PNG libpng can read.
std::optional<Picture> decode_png(const Bytes& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
  // Must be set before the buffer is allocated, since PNG_IMAGE_SIZE works from the format as well
  // as the sides.
  image.format = PNG_FORMAT_RGBA;
  Picture picture{image.width, image.height, Bytes(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return picture;
}

// An unreadable file and a bad directory both become an empty list, so callers check the count
// before they index.
std::vector<Bytes> committed_ico_images() {
  auto images = ico_images(read_file(AMBREL_ICONS_DIR "/icon.ico"));
  return images.value_or(std::vector<Bytes>{});
}

TEST(WindowIcon, IsTheIconGroupsFirstImagePixelForPixel) {
  const auto images = committed_ico_images();
  ASSERT_FALSE(images.empty()) << "icon.ico has no readable directory";
  const auto first = decode_png(images.front());
  ASSERT_TRUE(first.has_value()) << "the first image of icon.ico is not a PNG";
  ASSERT_EQ(first->width, 32u);
  ASSERT_EQ(first->height, 32u);

  const auto compiled = ambrel::config::default_window_icon_rgba();
  ASSERT_EQ(first->rgba.size(), compiled.size());
  for (std::size_t at = 0; at < compiled.size(); ++at) {
    // Turns the byte index back into a position: 265 is channel 1 of pixel 66, which is column 2
    // of row 2. This relies on the width of 32 asserted above.
    ASSERT_EQ(compiled[at], first->rgba[at])
        << "pixel (" << at / 4 % 32 << ", " << at / 4 / 32 << ") channel " << at % 4;
  }
}

// Alpha is ignored. The tolerance holds for each channel separately: with 24, a wanted red of 16
// accepts 0 to 40.
bool near(const std::array<std::uint8_t, 4>& pixel, std::array<int, 3> colour, int tolerance) {
  for (std::size_t c = 0; c < 3; ++c) {
    if (std::abs(pixel[c] - colour[c]) > tolerance) return false;
  }
  return true;
}

TEST(IconFile, HoldsSixOpaqueImagesOfTheArtworkInOrder) {
  // File order, not size order: the 32 px image leads because the compiled-in icon is compared
  // with the first image.
  constexpr std::array<std::size_t, 6> sides{32, 16, 24, 48, 64, 256};
  const auto images = committed_ico_images();
  ASSERT_EQ(images.size(), sides.size());

  constexpr std::array<int, 3> white{255, 255, 255};
  constexpr std::array<int, 3> badge_green{0x10, 0xb9, 0x81};
  for (std::size_t i = 0; i < sides.size(); ++i) {
    SCOPED_TRACE("image " + std::to_string(i + 1) + ", " + std::to_string(sides[i]) + " px");
    const auto picture = decode_png(images[i]);
    ASSERT_TRUE(picture.has_value()) << "not stored as PNG";
    ASSERT_EQ(picture->width, sides[i]);
    ASSERT_EQ(picture->height, sides[i]);

    // Starts at the first alpha byte and steps one pixel at a time.
    for (std::size_t at = 3; at < picture->rgba.size(); at += 4) {
      ASSERT_EQ(picture->rgba[at], 255) << "transparent pixel " << at / 4;
    }
    const std::size_t last = sides[i] - 1;
    const std::array<std::array<std::size_t, 2>, 4> corners{
        {{0, 0}, {last, 0}, {0, last}, {last, last}}};
    for (const auto& [x, y] : corners) {
      EXPECT_TRUE(near(picture->pixel(x, y), white, 0)) << "corner " << x << ", " << y;
    }
    // The top of the badge, clear of the tick, and the shield's left side.
    EXPECT_TRUE(near(picture->pixel_at(0.611, 0.472), badge_green, 24));
    // The limit of 384 on the sum means an average channel below 128, so any dark colour passes,
    // whatever its hue.
    const auto outline = picture->pixel_at(0.153, 0.333);
    EXPECT_LT(outline[0] + outline[1] + outline[2], 3 * 128) << "no dark outline on the left";
  }
}

}  // namespace
