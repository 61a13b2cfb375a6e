#include "archives/ArchHost.h"

#include <cstdio>

#include "resources/StringTable.h"

namespace kv {
namespace {
// Installed once by the program at start-up (tests install their own); read
// and used on the GUI thread only.
TKVArchUi* gUi = nullptr;
TKVArchDevice* gDevice = nullptr;
}  // namespace

void SetArchUi(TKVArchUi* ui) { gUi = ui; }
TKVArchPlace& ArchPlace() {
  static TKVArchPlace place;
  return place;
}
TKVArchUi* ArchUi() { return gUi; }

std::string ArchText(int id) {
  if (gUi) return gUi->Text(id);
  const char* text = DefaultText(id);
  return text ? text : "";
}

std::string ArchTextFmt(int id, const std::string& arg) {
  // Formats are ours and hold one %s; substitute by hand rather than handing
  // a translated text to printf.
  std::string format = ArchText(id), out;
  const size_t at = format.find("%s");
  if (at == std::string::npos) return format;
  out.reserve(format.size() + arg.size());
  out.append(format, 0, at).append(arg).append(format, at + 2, std::string::npos);
  return out;
}

int ArchMessageBox(const std::string& text, int flags) {
  return gUi ? gUi->MessageBox(text, flags) : kArchAnswerNo;
}

void SetArchDevice(TKVArchDevice* device) { gDevice = device; }
TKVArchDevice* ArchDevice() { return gDevice; }

}  // namespace kv
