// The sample-data generator: every family of assets has one writer, called in
// a fixed order by main(); all of them are deterministic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Each writes its files under root (which ends in "/"); 1 on success.
int gen_core_data(const std::string &root);     // "zzzz.saf", track descriptions
int gen_terrain_data(const std::string &root);  // track ground: heights, materials, shading, decals
int gen_image_data(const std::string &root);    // stand-alone textures
int gen_shape_data(const std::string &root);    // sphere sets and setups
int gen_track_data(const std::string &root);    // track folders: "rabbithill/desc"
int gen_model_data(const std::string &root);    // bike and rider models with their levels of detail
int gen_font_data(const std::string &root);     // fonts, instrument pictures, an animated texture
int gen_front_data(const std::string &root);    // sky, flares, bike and rider pictures, statue models

// Helpers shared by the writers.
bool datagen_write_file(const std::string &path, const void *bytes, size_t size);
bool datagen_write_text(const std::string &path, const std::string &text);
// An 8-bit PNG of 3 or 4 channels, top row first, with an optional text chunk.
bool datagen_write_png(const std::string &path, const uint8_t *pixels, int w, int h, int channels,
                       const char *text = nullptr);
