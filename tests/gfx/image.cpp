// Image readers and mip chains: decoding, header checks and the 2 x 2 rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "core/stream.h"
#include "gfx/image.h"
#include "support/test_support.h"

namespace {

struct decoded {
    uint8_t *pixels = nullptr;
    int width = -7, height = -7;
    ~decoded() { std::free(pixels); }
};

// Writes the bytes to a file and reads it with the reader given.
template <typename Reader>
void read_bytes(const std::string &bytes, decoded &out, Reader reader) {
    rvtest::temp_dir dir;
    std::string path = dir.file("image");
    ASSERT_TRUE(rvtest::write_file(path, bytes));
    data_stream *s = stream_open(path.c_str(), "rb");
    ASSERT_NE(s, nullptr);
    out.pixels = reader(s, &out.width, &out.height);
    stream_close(s);
}

void read_any(const std::string &bytes, decoded &out) {
    read_bytes(bytes, out,
               [](data_stream *s, int *w, int *h) { return image_read_stream(s, IMAGE_TEXTURE_MAX_AREA, w, h); });
}

// The same through a gzip-compressed file, whose decompressed length is not
// known before it has been read.
template <typename Reader>
void read_gzipped(const std::string &bytes, decoded &out, Reader reader) {
    rvtest::temp_dir dir;
    std::string path = dir.file("image");
    gzFile gz = gzopen((path + ".gz").c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(gzwrite(gz, bytes.data(), (unsigned)bytes.size()), (int)bytes.size());
    gzclose(gz);
    data_stream *s = stream_open(path.c_str(), "rb");
    ASSERT_NE(s, nullptr);
    out.pixels = reader(s, &out.width, &out.height);
    stream_close(s);
}

std::string d6(int w, int h, std::vector<uint8_t> residuals, const char *magic = "D6") {
    std::string s = std::string(magic) + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
    s.append(residuals.begin(), residuals.end());
    return s;
}

}  // namespace

TEST(MipChain, SizesCountEveryLevelDownToOnePixel) {
    EXPECT_EQ(mip_chain_bytes(8, 2, 3), 3u * (16 + 4 + 2 + 1));
    EXPECT_EQ(mip_chain_bytes(1, 1, 4), 4u);
    EXPECT_EQ(mip_chain_texels(256, 64), 16384u + 4096 + 1024 + 256 + 64 + 16 + 4 + 2 + 1);
    EXPECT_EQ(mip_chain_texels(3, 3), 9u + 1);
}

TEST(MipChain, RgbaBlocksWeighColourByAlpha) {
    struct row {
        uint8_t alpha[4];
        int options;
        uint8_t want[4];
    } cases[] = {
        // Only the first pixel is visible: its colour wins, alpha is the mean or the maximum.
        {{255, 0, 0, 0}, 0, {200, 0, 40, 63}},
        {{255, 0, 0, 0}, MIP_MAX_ALPHA, {200, 0, 40, 255}},
        // All opaque and all transparent: plain means.
        {{255, 255, 255, 255}, 0, {125, 25, 40, 255}},
        {{0, 0, 0, 0}, 0, {125, 25, 40, 0}},
    };
    const uint8_t colours[4][3] = {{200, 0, 40}, {100, 0, 40}, {100, 100, 40}, {100, 0, 40}};
    for (const row &c : cases) {
        uint8_t block[5 * 4] = {};
        for (int i = 0; i < 4; i++) {
            // 2 x 2 layout: pixels 0 1 on the top row, 2 3 below.
            std::memcpy(block + 4 * i, colours[i], 3);
            block[4 * i + 3] = c.alpha[i];
        }
        mip_level_down(block, 2, 2, 4, c.options);
        EXPECT_EQ(std::vector<uint8_t>(block + 16, block + 20), std::vector<uint8_t>(c.want, c.want + 4))
            << "alphas " << int(c.alpha[0]) << "," << int(c.alpha[1]) << " options " << c.options;
    }
}

TEST(MipChain, OddSidesAndOnePixelLines) {
    // 3 x 3 grey: level 1 is the mean of the top-left 2 x 2 only.
    uint8_t grey[10] = {10, 20, 250, 30, 40, 250, 250, 250, 250, 0};
    mip_chain_build(grey, 3, 3, 1, 0);
    EXPECT_EQ(grey[9], 25);

    // 2 x 1 RGBA: the pair with alphas 255 and 0 keeps the visible colour.
    uint8_t pair[12] = {255, 0, 0, 255, 0, 0, 255, 0, 9, 9, 9, 9};
    mip_chain_rgba(pair, 2, 1);
    EXPECT_EQ(std::vector<uint8_t>(pair + 8, pair + 12), (std::vector<uint8_t>{255, 0, 0, 127}));

    // 1 x 1: nothing written past the only pixel.
    uint8_t one[8] = {1, 2, 3, 4, 77, 77, 77, 77};
    mip_chain_rgba(one, 1, 1);
    EXPECT_EQ(one[4], 77);

    // 4 x 1 RGB ends in the plain mean of the 2 x 1 level.
    uint8_t line[3 * 7] = {0, 0, 0, 100, 100, 100, 200, 200, 200, 255, 255, 255};
    mip_chain_rgb(line, 4, 1);
    EXPECT_EQ(line[12], 50);
    EXPECT_EQ(line[15], 227);
    EXPECT_EQ(line[18], (50 + 227) / 2);
}

TEST(PredictiveImage, DecodesFromNeighbours) {
    struct row {
        const char *what;
        std::vector<uint8_t> residuals;
        std::vector<uint8_t> red;  // red of the four pixels
    } cases[] = {
        {"all zero is black", std::vector<uint8_t>(12, 0), {0, 0, 0, 0}},
        {"first pixel copied along row and column", {10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {10, 10, 10, 10}},
        {"interior prediction clamps", {0, 0, 0, 200, 0, 0, 200, 0, 0, 0, 0, 0}, {0, 200, 200, 255}},
        {"residuals wrap modulo 256", {250, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0}, {250, 4, 250, 4}},
    };
    for (const row &c : cases) {
        decoded img;
        read_any(d6(2, 2, c.residuals), img);
        ASSERT_NE(img.pixels, nullptr) << c.what;
        EXPECT_EQ(img.width, 2);
        EXPECT_EQ(img.height, 2);
        std::vector<uint8_t> red;
        for (int i = 0; i < 4; i++) red.push_back(img.pixels[3 * i]);
        EXPECT_EQ(red, c.red) << c.what;
    }
}

TEST(PredictiveImage, ChannelCountsAndComments) {
    // A D7 read at 3 bytes drops alpha; a D6 read at 4 bytes gets alpha 255.
    std::string d7 = "D7\n# made by hand\n 1 # the width\n1\n";
    d7 += std::string("\x11\x22\x33\x44", 4);
    {
        decoded img;
        read_bytes(d7, img, [](data_stream *s, int *w, int *h) {
            char magic[16];
            stream_scanf(s, "%15s", magic);
            return read_predictive_image(magic, s, 3, IMAGE_TEXTURE_MAX_AREA, w, h);
        });
        ASSERT_NE(img.pixels, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(img.pixels, img.pixels + 3), (std::vector<uint8_t>{0x11, 0x22, 0x33}));
    }
    {
        decoded img;
        read_bytes(d6(1, 1, {7, 8, 9}), img, [](data_stream *s, int *w, int *h) {
            char magic[16];
            stream_scanf(s, "%15s", magic);
            return read_predictive_image(magic, s, 4, IMAGE_TEXTURE_MAX_AREA, w, h);
        });
        ASSERT_NE(img.pixels, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(img.pixels, img.pixels + 4), (std::vector<uint8_t>{7, 8, 9, 255}));
    }
}

TEST(Pnm, ScalesSamplesAndReadsComments) {
    decoded ppm;
    read_any(std::string("P6\n2 1\n15\n") + std::string("\x0f\x07\x00\x0f\x0f\x0f", 6), ppm);
    ASSERT_NE(ppm.pixels, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(ppm.pixels, ppm.pixels + 6), (std::vector<uint8_t>{255, 119, 0, 255, 255, 255}));
    EXPECT_EQ(ppm.pixels[6], (255 + 255) / 2);  // the 1 x 1 level follows

    decoded text;
    read_any("P3 2 1 255 # samples follow\n1 2 3\n# between samples\n4 5 x\n", text);
    ASSERT_NE(text.pixels, nullptr);
    // The last sample is no number and counts as -1, stored as 255.
    EXPECT_EQ(std::vector<uint8_t>(text.pixels, text.pixels + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 255}));

    decoded pgm;
    read_bytes("P5\n3\n# a comment between width and height\n1\n255\n\x01\x02\x03", pgm,
               [](data_stream *s, int *w, int *h) { return read_pgm(s, IMAGE_TEXTURE_MAX_AREA, w, h); });
    ASSERT_NE(pgm.pixels, nullptr);
    EXPECT_EQ(pgm.width, 3);
    EXPECT_EQ(pgm.height, 1);
    EXPECT_EQ(std::vector<uint8_t>(pgm.pixels, pgm.pixels + 3), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(Pnm, ShortPicturesDecodeTheSamePlainOrGzipped) {
    // Once the block is allocated a picture always decodes: missing binary
    // samples are 0, missing residual bytes count as 255, missing text samples
    // as -1 (stored as 255). The gzip-packed copy gives the same block.
    struct row {
        const char *what;
        std::string bytes;
        bool grey;
        int width, height;
        std::vector<uint8_t> level0;
    } cases[] = {
        {"short P6",
         std::string("P6\n2 2\n255\n") + std::string(5, '\xff'),
         false,
         2,
         2,
         {255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0}},
        {"P6 with its header only", "P6 2 1 255\n", false, 2, 1, {0, 0, 0, 0, 0, 0}},
        {"P6 without its separator byte", "P6 1 1 255", false, 1, 1, {0, 0, 0}},
        {"short P6 of maximum 15",
         std::string("P6 1 2 15\n") + std::string("\x0f\x07", 2),
         false,
         1,
         2,
         {255, 119, 0, 0, 0, 0}},
        {"short P5", "P5 3 3 255\n\x09", true, 3, 3, {9, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"P3 ending before its last sample",
         "P3 2 1 255 # samples follow\n1 2 3\n# between samples\n4 5\n",
         false,
         2,
         1,
         {1, 2, 3, 4, 5, 255}},
        {"P3 with its header only", "P3 1 1 255", false, 1, 1, {255, 255, 255}},
        {"P2 ending before its last sample", "P2 2 2 255 1 2 3", true, 2, 2, {1, 2, 3, 255}},
        {"P2 stuck on a non-number", "P2 2 2 255 1 x 3", true, 2, 2, {1, 255, 255, 255}},
        // Red 5 given; the rest is prediction plus 255 (the dropped alpha too).
        {"short D7", d6(2, 2, {5, 0, 0}, "D7"), false, 2, 2, {5, 0, 0, 4, 255, 255, 4, 255, 255, 2, 254, 254}},
        {"D6 with its header only",
         "D6 2 2\n",
         false,
         2,
         2,
         {255, 255, 255, 254, 254, 254, 254, 254, 254, 252, 252, 252}},
        {"D6 without its separator byte", "D6 1 1", false, 1, 1, {255, 255, 255}},
    };
    auto any = [](data_stream *s, int *w, int *h) { return image_read_stream(s, IMAGE_TEXTURE_MAX_AREA, w, h); };
    auto pgm = [](data_stream *s, int *w, int *h) { return read_pgm(s, IMAGE_TEXTURE_MAX_AREA, w, h); };
    for (const row &c : cases) {
        decoded plain, packed;
        if (c.grey) {
            read_bytes(c.bytes, plain, pgm);
            read_gzipped(c.bytes, packed, pgm);
        } else {
            read_bytes(c.bytes, plain, any);
            read_gzipped(c.bytes, packed, any);
        }
        ASSERT_NE(plain.pixels, nullptr) << c.what;
        ASSERT_NE(packed.pixels, nullptr) << c.what << ", gzipped";
        EXPECT_EQ(plain.width, c.width) << c.what;
        EXPECT_EQ(plain.height, c.height) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(plain.pixels, plain.pixels + c.level0.size()), c.level0) << c.what;
        EXPECT_EQ(packed.width, c.width) << c.what << ", gzipped";
        EXPECT_EQ(packed.height, c.height) << c.what << ", gzipped";
        // The whole block, mip chain included, is the plain one's.
        size_t bytes = c.grey ? (size_t)c.width * c.height : mip_chain_bytes(c.width, c.height, 3);
        EXPECT_EQ(std::vector<uint8_t>(packed.pixels, packed.pixels + bytes),
                  std::vector<uint8_t>(plain.pixels, plain.pixels + bytes))
            << c.what << ", gzipped";
    }
}

TEST(Pnm, ShortGzipDataLeavesZerosAndMissingResidualsCountAs255) {
    // Behind gzip the length shows only once the data has been inflated: a
    // picture longer than what is inflated ahead that ends early keeps zeros
    // for its missing samples, or 255 for its missing residuals.
    decoded ppm;
    read_gzipped(std::string("P6\n64 64\n255\n") + std::string(3000, '\xff'), ppm,
                 [](data_stream *s, int *w, int *h) { return image_read_stream(s, IMAGE_TEXTURE_MAX_AREA, w, h); });
    ASSERT_NE(ppm.pixels, nullptr);
    for (int i = 0; i < 3000; i++) ASSERT_EQ(ppm.pixels[i], 255) << "byte " << i;
    for (int i = 3000; i < 64 * 64 * 3; i++) ASSERT_EQ(ppm.pixels[i], 0) << "byte " << i;

    decoded pgm;
    read_gzipped("P5 64 64 255\n" + std::string(2000, '\x09'), pgm,
                 [](data_stream *s, int *w, int *h) { return read_pgm(s, IMAGE_TEXTURE_MAX_AREA, w, h); });
    ASSERT_NE(pgm.pixels, nullptr);
    EXPECT_EQ(pgm.pixels[1999], 9);
    for (int i = 2000; i < 64 * 64; i++) ASSERT_EQ(pgm.pixels[i], 0) << "byte " << i;

    decoded d;
    read_gzipped(d6(400, 2, std::vector<uint8_t>(1200, 0)), d,
                 [](data_stream *s, int *w, int *h) { return image_read_stream(s, IMAGE_TEXTURE_MAX_AREA, w, h); });
    ASSERT_NE(d.pixels, nullptr);
    EXPECT_EQ(d.pixels[0], 0);          // the first row, all given, is black
    EXPECT_EQ(d.pixels[400 * 3], 255);  // the second row's first red: 0 above plus 255
}

TEST(Pnm, TextSamplesFarAboveTheMaximumAreCapped) {
    decoded img;
    read_any("P3 1 1 15 2147483647 16 -5", img);
    ASSERT_NE(img.pixels, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(img.pixels, img.pixels + 3), (std::vector<uint8_t>{255, 255, 251}));
}

TEST(Pnm, HeadersOverTheCallersAreaAreRefused) {
    // The caller's largest area bounds the block: a header over it is refused
    // before anything is allocated, plain or gzipped; one within it decodes
    // whatever its data holds.
    struct row {
        const char *bytes;
        bool grey;
        int64_t area;
        int width, height;  // 0 and 0: refused
    } cases[] = {
        {"P3 16384 16384 255", false, 129 * 129, 0, 0},
        {"P6 16384 16384 255\n", false, IMAGE_TEXTURE_MAX_AREA, 0, 0},
        {"D6 16384 16384\n", false, IMAGE_TEXTURE_MAX_AREA, 0, 0},
        {"D7 4097 4096\n", false, IMAGE_TEXTURE_MAX_AREA, 0, 0},
        {"P5 16384 16384 255\n", true, IMAGE_TEXTURE_MAX_AREA, 0, 0},
        {"P2 3 2 255 1 2 3 4 5 6", true, 9, 3, 2},
        {"D6 5 5\n", false, 9, 0, 0},
        {"P6 10 1 255\n", false, 9, 0, 0},
        {"P2 3 3 255 1 2 3 4 5 6 7 8 9", true, 9, 3, 3},
        {"P6 2 2 255\n", false, 4, 2, 2},  // within the area, no data: decodes to black
    };
    for (const row &c : cases) {
        for (bool gzipped : {false, true}) {
            decoded img;
            auto reader = [&c](data_stream *s, int *w, int *h) {
                return c.grey ? read_pgm(s, c.area, w, h) : image_read_stream(s, c.area, w, h);
            };
            if (gzipped)
                read_gzipped(c.bytes, img, reader);
            else
                read_bytes(c.bytes, img, reader);
            std::string what = std::string(c.bytes) + (gzipped ? ", gzipped" : "");
            EXPECT_EQ(img.pixels != nullptr, c.width > 0) << what;
            if (img.pixels) {
                EXPECT_EQ(img.width, c.width) << what;
                EXPECT_EQ(img.height, c.height) << what;
            }
        }
    }
}

TEST(ImageHeaders, BadHeadersAreRefusedBeforeAllocation) {
    const char *cases[] = {
        "P6\n4\n",                 // height missing
        "D6\n4\n",                 // height missing
        "P6\n4 -1 255\n",          // negative height
        "P6\n4 4 0\n",             // maximum 0 would divide by zero
        "P6\n0 4 255\n",           // empty image
        "D7\n100000 100000\n",     // sides beyond the cap
        "D6\n65536 65536\n",       // 32-bit size arithmetic would wrap to 0
        "P6\n2147483647 3 255\n",  // width times height times 3 overflows
        "P4\n1 1\n",               // no reader for this kind
        "",                        // no magic word at all
    };
    for (const char *bytes : cases) {
        decoded img;
        read_any(bytes, img);
        EXPECT_EQ(img.pixels, nullptr) << "header: " << bytes;
    }
    for (const char *bytes : {"P5\n4\n", "P5 4 4 0\n", "P6 1 1 255\n", "P5 20000 20000 255\n"}) {
        decoded img;
        read_bytes(bytes, img,
                   [](data_stream *s, int *w, int *h) { return read_pgm(s, IMAGE_TEXTURE_MAX_AREA, w, h); });
        EXPECT_EQ(img.pixels, nullptr) << "header: " << bytes;
    }
}

TEST(ImageHeaders, GeneratedSamplesDecode) {
    // The generator's D6 encoder and this decoder agree on the picture.
    data_stream *s = stream_open((rvtest::data_dir() + "textures/noise-violet.d6").c_str(), "rb");
    ASSERT_NE(s, nullptr);
    int w = 0, h = 0;
    uint8_t *px = image_read_stream(s, IMAGE_TEXTURE_MAX_AREA, &w, &h);
    stream_close(s);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 32);
    // Noise of a violet hue: blue above green everywhere.
    for (int i = 0; i < w * h; i++) ASSERT_GT(px[3 * i + 2], px[3 * i + 1]) << "pixel " << i;
    std::free(px);
}
