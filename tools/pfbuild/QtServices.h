#pragma once
// Picture loading and font rasterising with Qt's image and font classes.
// Needs a QGuiApplication (the offscreen platform is enough).
#include "tools/pfbuild/ProjectBuilder.h"

namespace kv::pfbuild {

bool LoadPictureQt(const std::string& path, int* w, int* h, std::vector<uint32_t>* argb, std::string* error);
bool RasterizeFontQt(const FontRequest& req, RasterFont* font, std::string* error);
bool RenderTextQt(const FontRequest& req, const std::u16string& text, int w, int h, std::vector<uint8_t>* mask,
                  std::string* error);

}  // namespace kv::pfbuild
