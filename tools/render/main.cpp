// kv-render: draws one screen of a project with chosen variable values, no
// PLC needed, and writes it as a PNG picture.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/AtomicFile.h"
#include "tools/render/RenderProject.h"

namespace {

constexpr const char* kUsage =
    "usage: kv-render PROJECT.pfbin [--screen N] [--values FILE] [--language LCID] -o OUT.png\n"
    "  --screen N        screen number to draw (default: the start screen)\n"
    "  --values FILE     variable values: JSON {\"DB1.DBW0\": 42, \"M10.0\": 1} or lines \"MW4 = 7\"\n"
    "  --language LCID   language id of the texts (default: the project's)\n"
    "  -o OUT.png        the picture to write\n";

// Code 2 marks a command-line or values-file mistake and also prints the usage. Code 1 marks a
// render or write failure.
int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "kv-render: %s\n", message.c_str());
  if (code == 2) std::fputs(kUsage, stderr);
  return code;
}

// Base 0 accepts "0x040C" as well as decimal. The whole text must be used and the value must be
// inside [min, max], otherwise the result is false and out is left unchanged.
bool ParseInt(const std::string& text, long min, long max, long* out) {
  try {
    size_t used = 0;
    const long v = std::stol(text, &used, 0);
    if (used != text.size() || v < min || v > max) return false;
    *out = v;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string project, valuesPath, output;
  kv::render::RenderOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasNext = i + 1 < argc;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--screen" || a == "--language") {
      long v = 0;
      if (!hasNext) return Fail(2, a + " needs a number");
      const bool screen = a == "--screen";
      // The screen must fit in int16, because RenderScreen stores it as an int16_t. Language 0 is
      // refused, since 0 in RenderOptions means the project's own language.
      if (!ParseInt(argv[++i], screen ? -32768 : 1, screen ? 32767 : 0xFFFF, &v))
        return Fail(2, a + ": \"" + argv[i] + "\" is not a valid number");
      if (screen) options.screen = static_cast<int>(v);
      else options.language = static_cast<uint16_t>(v);
    } else if (a == "--values") {
      if (!hasNext) return Fail(2, "--values needs a file");
      valuesPath = argv[++i];
    } else if (a == "-o" || a == "--output") {
      if (!hasNext) return Fail(2, a + " needs a file");
      output = argv[++i];
    } else if (!a.empty() && a[0] == '-') {
      return Fail(2, "unknown option " + a);
    } else if (project.empty()) {
      project = a;
    } else {
      return Fail(2, "more than one project given");
    }
  }
  if (project.empty()) return Fail(2, "no project given");
  if (output.empty()) return Fail(2, "no output file given (-o OUT.png)");

  if (!valuesPath.empty()) {
    std::string text, error;
    // The values file is read with a size limit of 16 MiB (16 << 20 bytes).
    if (!kv::ReadWholeFile(valuesPath, text, &error, size_t(16) << 20))
      return Fail(2, valuesPath + ": " + error);
    if (!kv::render::ParseValues(text, &options.values, &error)) return Fail(2, valuesPath + ": " + error);
  }

  kv::FrameBuffer frame;
  std::string error;
  if (kv::render::RenderScreen(project, options, &frame, &error) != 0) return Fail(1, error);

  // The QImage wraps the frame's pixels without copying them. Each pixel is 2 bytes of RGB565, so
  // a row is width * 2 bytes long, and frame must outlive shown.
  QImage shown(reinterpret_cast<const uchar*>(frame.pixels().data()), frame.width(), frame.height(),
               frame.width() * 2, QImage::Format_RGB16);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  // The whole PNG is encoded in memory first, so nothing is written to the output when encoding
  // fails.
  if (!shown.convertToFormat(QImage::Format_RGB32).save(&buffer, "PNG")) return Fail(1, "cannot encode the picture");
  if (!kv::WriteFileAtomic(output, std::string_view(png.constData(), static_cast<size_t>(png.size())), &error))
    return Fail(1, output + ": " + error);
  return 0;
}
