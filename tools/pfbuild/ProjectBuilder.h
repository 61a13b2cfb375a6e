#pragma once
// Builds a project binary from a JSON description (see README.md). Building
// is deterministic: the same description and inputs give the same bytes.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/pfbuild/BitmapEncode.h"

namespace kv::pfbuild {

using Json = nlohmann::ordered_json;

// One rasterised glyph: width x height mask bytes, non-zero = ink.
struct RasterGlyph {
  char16_t code = 0;
  uint8_t width = 0;
  uint8_t height = 0;
  std::vector<uint8_t> mask;
};

struct RasterFont {
  uint16_t lineHeight = 0;
  std::vector<RasterGlyph> glyphs;  // ascending codes
};

struct FontRequest {
  std::string family;
  int pixelHeight = 0;
  bool bold = false;
  bool italic = false;
  std::u16string characters;  // ascending, unique
};

// What the builder needs from outside: pictures and system fonts. The
// executable fills these with Qt; tests may give their own.
struct BuildServices {
  std::string baseDir;  // relative picture paths are taken from here
  // RGBA8 pixels of a picture file; false with an error text.
  std::function<bool(const std::string& path, int* w, int* h, std::vector<uint32_t>* argb, std::string* error)>
      loadPicture;
  std::function<bool(const FontRequest&, RasterFont*, std::string* error)> rasterizeFont;
  // A text centred in a w x h box as ink (1) or no ink (0), one byte per
  // pixel: the labels drawn into key images and popup messages.
  std::function<bool(const FontRequest&, const std::u16string& text, int w, int h, std::vector<uint8_t>* mask,
                     std::string* error)>
      renderText;
};

struct BuildError {
  std::string path;     // JSON pointer of the problem, e.g. /screens/0/objects/2/rect
  std::string message;
  std::string ToString() const { return (path.empty() ? std::string("/") : path) + ": " + message; }
};

// false with `error` for a bad description.
bool BuildProject(const Json& description, const BuildServices& services, std::vector<uint8_t>* file,
                  BuildError* error);

}  // namespace kv::pfbuild
