// PNG reading and writing: height maps, textures with their texts and custom
// mip levels, screenshots, and damaged or oversized files.
#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/util.h"
#include "gfx/image.h"
#include "gfx/png.h"
#include "support/test_support.h"

namespace {

// What encode turns into PNG bytes. The defaults describe one 8-bit RGB pixel, so a test sets only
// what differs; data has no default and must hold height rows of equal length.
struct png_desc {
    int width = 1, height = 1, depth = 8, colour = PNG_COLOR_TYPE_RGB;
    std::vector<uint8_t> data;  // packed rows as libpng takes them
    std::vector<png_color> palette;
    std::vector<uint8_t> transparency;  // palette alphas
    std::string text_before, text_after;
};

// Encodes a PNG in memory with libpng, text chunks before and after the image.
std::string encode(const png_desc &desc) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, so a failed encode releases its structs and
    // returns an empty string, not the bytes gathered so far.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep d, png_size_t n) {
            static_cast<std::string *>(png_get_io_ptr(p))->append((const char *)d, n);
        },
        [](png_structp) {});
    png_set_IHDR(png, info, desc.width, desc.height, desc.depth, desc.colour, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!desc.palette.empty()) png_set_PLTE(png, info, desc.palette.data(), (int)desc.palette.size());
    if (!desc.transparency.empty())
        png_set_tRNS(png, info, desc.transparency.data(), (int)desc.transparency.size(), nullptr);
    png_text before{};
    if (!desc.text_before.empty()) {
        before.compression = PNG_TEXT_COMPRESSION_NONE;
        before.key = const_cast<char *>("Comment");
        before.text = const_cast<char *>(desc.text_before.c_str());
        png_set_text(png, info, &before, 1);
    }
    // Writes the header chunks with the text set so far, which puts text_before ahead of the
    // image. libpng marks that text as written, so png_write_end adds only text_after.
    png_write_info(png, info);
    // The row length follows from the data: 64 x 96 RGB gives 18432 / 96 = 192 bytes. The height
    // must not be zero and must divide the size evenly.
    size_t row = desc.data.size() / desc.height;
    for (int y = 0; y < desc.height; y++) png_write_row(png, desc.data.data() + y * row);
    if (!desc.text_after.empty()) {
        png_text after{};
        after.compression = PNG_TEXT_COMPRESSION_NONE;
        after.key = const_cast<char *>("Comment");
        after.text = const_cast<char *>(desc.text_after.c_str());
        png_set_text(png, info, &after, 1);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Reads a texture on construction and frees both buffers on destruction, so an ASSERT that leaves
// a test early leaks nothing. Use it in place: a copy would free the same buffers again.
struct texture_read {
    uint8_t *pixels = nullptr;
    char *info = nullptr;
    int width = 0, height = 0, bpp = 0, ok = 0;
    explicit texture_read(const std::string &path) {
        ok = read_png_with_info(path.c_str(), IMAGE_TEXTURE_MAX_AREA, &pixels, &width, &height, &bpp, &info);
    }
    ~texture_read() {
        std::free(pixels);
        std::free(info);
    }
};

using rvtest::console_text;

// Builds one PNG chunk by hand, for a file whose header does not match its data. The length in
// front counts the body alone, so an empty IEND has length 0 but takes 12 bytes.
std::string chunk(const char *type, const std::string &body) {
    std::string c;
    uint32_t n = (uint32_t)body.size();
    c += (char)(n >> 24), c += (char)(n >> 16), c += (char)(n >> 8), c += (char)n;
    c += type;
    c += body;
    // The checksum covers type and body but not the length. The second crc32 call continues from
    // the first, and an empty body leaves the value unchanged.
    uint32_t crc = crc32(0, (const Bytef *)type, 4);
    crc = crc32(crc, (const Bytef *)body.data(), (uInt)body.size());
    c += (char)(crc >> 24), c += (char)(crc >> 16), c += (char)(crc >> 8), c += (char)crc;
    return c;
}

}  // namespace

TEST(PngHeightMap, SixteenBitRoundTripAndEightBitWidening) {
    rvtest::temp_dir dir;
    // The values lie on both sides of the byte boundary, so swapped bytes would show: 1 would come
    // back as 256 and 255 as 65280.
    const uint16_t samples[6] = {0, 1, 255, 256, 65534, 65535};
    std::string path = dir.file("terrain.png");
    ASSERT_EQ(write_png_gray16(path.c_str(), samples, 3, 2), 1);
    uint16_t *back = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(read_png_gray16(path.c_str(), IMAGE_TEXTURE_MAX_AREA, &back, &w, &h), 1);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(std::vector<uint16_t>(back, back + 6), std::vector<uint16_t>(samples, samples + 6));
    std::free(back);

    // 8-bit grey widens to v * 257; RGB is reduced to grey first.
    png_desc grey;
    grey.width = 3;
    grey.colour = PNG_COLOR_TYPE_GRAY;
    grey.data = {0, 128, 255};
    ASSERT_TRUE(rvtest::write_file(dir.file("grey.png"), encode(grey)));
    ASSERT_EQ(read_png_gray16(dir.file("grey.png").c_str(), IMAGE_TEXTURE_MAX_AREA, &back, &w, &h), 1);
    // Multiplying by 257 repeats the byte in both halves: 128 becomes 128 * 257 = 32896, and 255
    // reaches exactly 65535.
    EXPECT_EQ(std::vector<uint16_t>(back, back + 3), (std::vector<uint16_t>{0, 32896, 65535}));
    std::free(back);

    png_desc rgb;
    rgb.width = 2;
    // Black and white come out the same however the grey conversion weighs the three channels, so
    // the test does not pin those weights.
    rgb.data = {255, 255, 255, 0, 0, 0};
    ASSERT_TRUE(rvtest::write_file(dir.file("rgb.png"), encode(rgb)));
    ASSERT_EQ(read_png_gray16(dir.file("rgb.png").c_str(), IMAGE_TEXTURE_MAX_AREA, &back, &w, &h), 1);
    EXPECT_EQ(std::vector<uint16_t>(back, back + 2), (std::vector<uint16_t>{65535, 0}));
    std::free(back);
}

TEST(PngTexture, PixelSizesByColourType) {
    rvtest::temp_dir dir;
    png_desc palette;
    palette.width = 2;
    palette.colour = PNG_COLOR_TYPE_PALETTE;
    palette.palette = {{255, 0, 0}, {0, 0, 255}};
    palette.transparency = {0, 255};
    palette.data = {0, 1};
    ASSERT_TRUE(rvtest::write_file(dir.file("pal.png"), encode(palette)));
    texture_read pal(dir.file("pal.png"));
    ASSERT_EQ(pal.ok, 1);
    EXPECT_EQ(pal.bpp, 4);
    // Level 0 fills 2 x 1 x 4 = 8 bytes, so the next level starts at byte 8. Its alpha is the mean
    // of 0 and 255 rounded down, 127, while the clear red pixel adds nothing to its colour.
    EXPECT_EQ(std::vector<uint8_t>(pal.pixels, pal.pixels + 8), (std::vector<uint8_t>{255, 0, 0, 0, 0, 0, 255, 255}));
    // The 1 x 1 level keeps the visible pixel's colour.
    EXPECT_EQ(std::vector<uint8_t>(pal.pixels + 8, pal.pixels + 12), (std::vector<uint8_t>{0, 0, 255, 127}));
    EXPECT_EQ(pal.info, nullptr);

    png_desc grey;
    grey.width = 2;
    grey.colour = PNG_COLOR_TYPE_GRAY;
    grey.data = {10, 200};
    ASSERT_TRUE(rvtest::write_file(dir.file("grey.png"), encode(grey)));
    texture_read g(dir.file("grey.png"));
    ASSERT_EQ(g.ok, 1);
    EXPECT_EQ(g.bpp, 3);
    EXPECT_EQ(std::vector<uint8_t>(g.pixels, g.pixels + 6), (std::vector<uint8_t>{10, 10, 10, 200, 200, 200}));

    png_desc deep;
    deep.colour = PNG_COLOR_TYPE_RGB_ALPHA;
    deep.depth = 16;
    deep.data = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xff, 0xff};
    ASSERT_TRUE(rvtest::write_file(dir.file("deep.png"), encode(deep)));
    texture_read d(dir.file("deep.png"));
    ASSERT_EQ(d.ok, 1);
    EXPECT_EQ(d.bpp, 4);
    EXPECT_EQ(std::vector<uint8_t>(d.pixels, d.pixels + 4), (std::vector<uint8_t>{0x12, 0x56, 0x9a, 0xff}));
}

TEST(PngTexture, TextsJoinInFileOrderWithTheInfoFile) {
    rvtest::temp_dir dir;
    png_desc desc;
    desc.data = {1, 2, 3};
    // The tag is split over the two text chunks, so it becomes whole only if they are joined in
    // order with nothing between them.
    desc.text_before = "a[mip_max";
    desc.text_after = "_alpha]b";
    std::string path = dir.file("t.png");
    ASSERT_TRUE(rvtest::write_file(path, encode(desc)));
    // The side file is named after the whole picture name, t.png.info, and its content follows the
    // chunk texts without a separator.
    ASSERT_TRUE(rvtest::write_file(path + ".info", "c\n[compress]"));
    texture_read t(path);
    ASSERT_EQ(t.ok, 1);
    ASSERT_NE(t.info, nullptr);
    EXPECT_STREQ(t.info, "a[mip_max_alpha]bc\n[compress]");
}

TEST(PngTexture, MaxAlphaTagChangesTheChain) {
    rvtest::temp_dir dir;
    png_desc desc;
    desc.width = 2;
    desc.height = 2;
    desc.colour = PNG_COLOR_TYPE_RGB_ALPHA;
    desc.data = {9, 9, 9, 255, 9, 9, 9, 0, 9, 9, 9, 0, 9, 9, 9, 0};
    ASSERT_TRUE(rvtest::write_file(dir.file("plain.png"), encode(desc)));
    desc.text_before = "[mip_max_alpha]";
    ASSERT_TRUE(rvtest::write_file(dir.file("max.png"), encode(desc)));
    texture_read plain(dir.file("plain.png")), max(dir.file("max.png"));
    ASSERT_TRUE(plain.ok && max.ok);
    // Level 0 takes 2 x 2 x 4 = 16 bytes, so byte 19 is the alpha of the 1 x 1 level. Averaging
    // gives 255 / 4 = 63 rounded down; with the tag the largest alpha, 255, survives.
    EXPECT_EQ(plain.pixels[16 + 3], 63);
    EXPECT_EQ(max.pixels[16 + 3], 255);
}

TEST(PngTexture, CustomMipLevelsComeFromThePicture) {
    rvtest::temp_dir dir;
    // 64 x 96: level 0 on top, level 1 (32 x 32) below at the left, level 2
    // (16 x 16) to its right, the smaller levels stacked below level 2.
    // Every pixel's red holds its level, green its row, blue its column.
    png_desc desc;
    desc.width = 64;
    desc.height = 96;
    desc.data.assign(64 * 96 * 3, 0);
    struct place {
        int row, col, w, h;
    } levels[7];
    int w = 64, d = 64, r = 0, c = 0;
    for (int k = 0; k < 7; k++) {
        levels[k] = {r, c, w, d};
        for (int y = 0; y < d; y++)
            for (int x = 0; x < w; x++) {
                uint8_t *p = &desc.data[((r + y) * 64 + c + x) * 3];
                p[0] = (uint8_t)(k * 30 + 10), p[1] = (uint8_t)y, p[2] = (uint8_t)x;
            }
        // Goes down while there is room below, otherwise to the right. Level 0 ends at row 64, so
        // level 1 starts there; level 1 ends at row 96, so level 2 stays on row 64 and moves to
        // column 32.
        if (r + d < 96)
            r += d;
        else
            c += w;
        w /= 2, d /= 2;
    }
    EXPECT_EQ(levels[1].row, 64);
    EXPECT_EQ(levels[2].col, 32);
    EXPECT_EQ(levels[3].row, 80);
    desc.text_after = "[mip_custom]";
    ASSERT_TRUE(rvtest::write_file(dir.file("custom.png"), encode(desc)));
    texture_read t(dir.file("custom.png"));
    ASSERT_EQ(t.ok, 1);
    EXPECT_EQ(t.width, 64);
    EXPECT_EQ(t.height, 64);
    // The reader packs the levels back to back, without the gaps of the picture: level 1 starts at
    // byte 64 * 64 * 3 = 12288.
    const uint8_t *level = t.pixels;
    w = 64, d = 64;
    for (int k = 0; k < 7; k++) {
        for (int y = 0; y < d; y++)
            for (int x = 0; x < w; x++) {
                const uint8_t *p = level + (y * w + x) * 3;
                ASSERT_EQ(p[0], k * 30 + 10) << "level " << k;
                ASSERT_EQ(p[1], y);
                ASSERT_EQ(p[2], x);
            }
        level += w * d * 3;
        w /= 2, d /= 2;
    }

    // A height that is not 3/2 of a level warns and keeps the picture whole.
    desc.height = 100;
    // desc still carries the [mip_custom] tag. The flat value makes averaged levels 50 as well, so
    // the last byte of the chain, in its 1 x 1 level, can be predicted below.
    desc.data.assign(64 * 100 * 3, 50);
    ASSERT_TRUE(rvtest::write_file(dir.file("bad.png"), encode(desc)));
    texture_read bad(dir.file("bad.png"));
    ASSERT_EQ(bad.ok, 1);
    EXPECT_EQ(bad.height, 100);
    EXPECT_NE(console_text().find("Warning: Invalid height for custom MIP map in '" + dir.file("bad.png") + "'"),
              std::string::npos);
    EXPECT_EQ(bad.pixels[mip_chain_bytes(64, 100, 3) - 1], 50);  // the chain was computed
}

TEST(PngFiles, DamagedAndOversizedFilesFail) {
    rvtest::temp_dir dir;
    png_desc desc;
    desc.width = 64;
    desc.height = 64;
    desc.data.resize(64 * 64 * 3);
    // Varied bytes keep the compressed image large, so a file cut in half ends inside the image
    // data and not in a header.
    for (size_t i = 0; i < desc.data.size(); i++) desc.data[i] = (uint8_t)(i * 7919 >> 3);
    std::string whole = encode(desc);
    ASSERT_TRUE(rvtest::write_file(dir.file("cut.png"), whole.substr(0, whole.size() / 2)));
    ASSERT_TRUE(rvtest::write_file(dir.file("sig.png"), whole.substr(0, 8)));
    ASSERT_TRUE(rvtest::write_file(dir.file("not.png"), "P6\n1 1\n255\nabc"));

    // A header of 40000 x 40000 followed by a little image data.
    std::string ihdr;
    for (uint32_t v : {40000u, 40000u})
        ihdr += (char)(v >> 24), ihdr += (char)(v >> 16), ihdr += (char)(v >> 8), ihdr += (char)v;
    // The explicit length is needed because the string holds zero bytes. Two 4-byte sides and
    // these five bytes make the 13 that a PNG header must have.
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    // Signature and checksums are valid, so they give no reason to stop before the size, 1.6
    // billion pixels, is read.
    std::string huge = whole.substr(0, 8) + chunk("IHDR", ihdr) +
                       chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + chunk("IEND", "");
    ASSERT_TRUE(rvtest::write_file(dir.file("huge.png"), huge));

    for (const char *name : {"cut.png", "sig.png", "not.png", "huge.png", "missing.png"}) {
        texture_read t(dir.file(name));
        EXPECT_EQ(t.ok, 0) << name;
        EXPECT_EQ(t.pixels, nullptr) << name;
        uint16_t *samples = nullptr;
        int w, h;
        EXPECT_EQ(read_png_gray16(dir.file(name).c_str(), IMAGE_TEXTURE_MAX_AREA, &samples, &w, &h), 0) << name;
    }
}

TEST(PngFiles, HeadersOverTheCallersAreaAreRefusedByName) {
    // Whole, valid pictures of one-bit grey zeros (a few KB each): a picture
    // within the caller's area decodes; one over it, or with a side over the
    // largest, is refused at its header with a console line naming it.
    enum reader { TEXTURE, FONT, HEIGHTS };
    // The large field is 16785409 pixels, more than the 4096 x 4096 = 16777216 that pass as a
    // texture, so its decoding shows that the limit comes from the caller.
    const int64_t small_field = 257 * 257, large_field = 4097 * 4097;
    // The areas are tested on both sides of the limit: 257 x 257 just fits, one more column or row
    // does not. The picture one pixel high tests the side limit instead.
    struct row {
        reader how;
        int64_t area;  // the caller's bound (fonts always take the texture bound)
        int width, height;
        bool decodes;
    } cases[] = {
        {TEXTURE, IMAGE_TEXTURE_MAX_AREA, 4096, 4096, true},
        {TEXTURE, IMAGE_TEXTURE_MAX_AREA, 4097, 4096, false},
        {TEXTURE, IMAGE_TEXTURE_MAX_AREA, 4096, 4097, false},
        {TEXTURE, IMAGE_TEXTURE_MAX_AREA, 16384, 16384, false},
        {TEXTURE, IMAGE_TEXTURE_MAX_AREA, IMAGE_MAX_SIDE + 1, 1, false},
        {FONT, IMAGE_TEXTURE_MAX_AREA, 4096, 4096, true},
        {FONT, IMAGE_TEXTURE_MAX_AREA, 4097, 4096, false},
        {FONT, IMAGE_TEXTURE_MAX_AREA, 16384, 16384, false},
        {HEIGHTS, small_field, 257, 257, true},
        {HEIGHTS, small_field, 258, 257, false},
        {HEIGHTS, small_field, 257, 258, false},
        {HEIGHTS, small_field, 16384, 16384, false},
        {HEIGHTS, large_field, 4097, 4097, true},
        {HEIGHTS, large_field, 4098, 4097, false},
    };
    rvtest::temp_dir dir;
    for (const row &c : cases) {
        // Indexed by the reader enum, so the names must keep its order.
        static const char *const reader_names[] = {"texture", "font", "heights"};
        std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " as " + reader_names[c.how] +
                           " within " + std::to_string(c.area);
        png_desc desc;
        desc.width = c.width;
        desc.height = c.height;
        desc.depth = 1;
        desc.colour = PNG_COLOR_TYPE_GRAY;
        // Eight pixels share a byte and rows are padded to whole bytes: 4097 pixels take (4097 +
        // 7) / 8 = 513 bytes.
        desc.data.assign((size_t)(c.width + 7) / 8 * c.height, 0);
        std::string path = dir.file("picture.png");
        ASSERT_TRUE(rvtest::write_file(path, encode(desc))) << what;
        // The cases share one path and some sizes return with another reader, so a refusal left
        // over from an earlier case would match.
        console_clear();
        uint8_t *pixels = nullptr;
        uint16_t *samples = nullptr;
        int w = 0, h = 0, bpp = 0, ok = 0;
        // A reader fills either pixels or samples; the other stays null, which free accepts at the
        // end.
        switch (c.how) {
        case TEXTURE: ok = read_png_with_info(path.c_str(), c.area, &pixels, &w, &h, &bpp, nullptr); break;
        case FONT: ok = image_load_rgba(path.c_str(), &pixels, &w, &h); break;
        case HEIGHTS: ok = read_png_gray16(path.c_str(), c.area, &samples, &w, &h); break;
        }
        EXPECT_EQ(ok, c.decodes ? 1 : 0) << what;
        const std::string refusal =
            "Picture '" + path + "' is too large (" + std::to_string(c.width) + "x" + std::to_string(c.height) + ")";
        EXPECT_EQ(console_text().find(refusal) != std::string::npos, !c.decodes) << what << "\n" << console_text();
        if (ok) {
            EXPECT_EQ(w, c.width) << what;
            EXPECT_EQ(h, c.height) << what;
        } else {
            EXPECT_EQ(pixels, nullptr) << what;
            EXPECT_EQ(samples, nullptr) << what;
        }
        std::free(pixels);
        std::free(samples);
    }
}

TEST(PngFiles, ScreenshotsTurnRightSideUpAndFailedWritesReport) {
    rvtest::temp_dir dir;
    // Bottom row black (first in memory), top row white.
    const uint8_t pixels[12] = {0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255};
    // The input is in the order of glReadPixels, bottom row first, while a PNG starts at the top,
    // so the writer has to reverse the rows.
    ASSERT_EQ(write_png_rgb8(dir.file("shot.png").c_str(), pixels, 2, 2), 1);
    texture_read t(dir.file("shot.png"));
    ASSERT_EQ(t.ok, 1);
    EXPECT_EQ(std::vector<uint8_t>(t.pixels, t.pixels + 6), std::vector<uint8_t>(6, 255));
    EXPECT_EQ(std::vector<uint8_t>(t.pixels + 6, t.pixels + 12), std::vector<uint8_t>(6, 0));

    const uint16_t samples[4] = {1, 2, 3, 4};
    // A file stands where the folder would have to be.
    EXPECT_EQ(write_png_gray16(dir.file("shot.png/t.png").c_str(), samples, 2, 2), 0);
    // A full device makes the write fail, and that is reported.
    if (rvtest::file_exists("/dev/full")) {
        // This device can be opened but has no space for writes. So small a file may wait in a
        // buffer, and then the failure shows only when it is flushed or closed.
        EXPECT_EQ(write_png_gray16("/dev/full", samples, 2, 2), 0);
    }
}

TEST(PngFiles, RgbaForFontsWidensAndFallsBackToPredictiveImages) {
    rvtest::temp_dir dir;
    png_desc desc;
    desc.width = 2;
    desc.data = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(rvtest::write_file(dir.file("rgb.png"), encode(desc)));
    uint8_t *px = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(image_load_rgba(dir.file("rgb.png").c_str(), &px, &w, &h), 1);
    EXPECT_EQ(std::vector<uint8_t>(px, px + 8), (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));
    std::free(px);
    // The name ends in .png but the content is no PNG, so the loader must go by content. For this
    // single pixel the expected colour is the three stored bytes.
    ASSERT_TRUE(rvtest::write_file(dir.file("d.png"), std::string("D6\n1 1\n\x05\x06\x07", 10)));
    ASSERT_EQ(image_load_rgba(dir.file("d.png").c_str(), &px, &w, &h), 1);
    EXPECT_EQ(std::vector<uint8_t>(px, px + 4), (std::vector<uint8_t>{5, 6, 7, 255}));
    std::free(px);
    ASSERT_TRUE(rvtest::write_file(dir.file("p.png"), "P6\n1 1\n255\nabc"));
    EXPECT_EQ(image_load_rgba(dir.file("p.png").c_str(), &px, &w, &h), 0);
}

TEST(PngFiles, RgbaWriterKeepsRowOrderAndAlpha) {
    rvtest::temp_dir dir;
    // Top row first: an opaque red pixel and a clear white one, then a half-clear grey row.
    const uint8_t pixels[16] = {255, 0, 0, 255, 255, 255, 255, 0, 90, 90, 90, 128, 10, 20, 30, 40};
    // The folder "a" does not exist in the fresh directory, so the writer has to create it.
    ASSERT_EQ(write_png_rgba8(dir.file("a/b.png").c_str(), pixels, 2, 2), 1);
    uint8_t *px = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(image_load_rgba(dir.file("a/b.png").c_str(), &px, &w, &h), 1);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    // The rows are not reversed as write_png_rgb8 reverses them, and the clear white pixel keeps
    // its colour although its alpha is 0.
    EXPECT_EQ(std::vector<uint8_t>(px, px + 16), std::vector<uint8_t>(pixels, pixels + 16));
    std::free(px);
    EXPECT_EQ(write_png_rgba8(dir.file("a/b.png/c.png").c_str(), pixels, 2, 2), 0);
}
