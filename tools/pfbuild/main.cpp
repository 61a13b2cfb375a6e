// kv-pfbuild: builds a project binary from a JSON description, or lists what
// a project binary holds (--dump).
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "platform/AtomicFile.h"
#include "tools/pfbuild/ProjectBuilder.h"
#include "tools/pfbuild/ProjectDump.h"
#include "tools/pfbuild/QtServices.h"
#include "tools/pfbuild/RecordWriter.h"
#include "runtime/ProjectFile.h"

namespace {

// Qt's start-up remarks about the session (no runtime folder and the like)
// mean nothing for a command-line tool; real problems still get through.
void QuietMessages(QtMsgType type, const QMessageLogContext&, const QString& msg) {
  // Debug and info messages and any message starting with "QStandardPaths:" are dropped; every
  // other message, warnings and errors included, reaches stderr with the tool's prefix.
  if (type == QtDebugMsg || type == QtInfoMsg || msg.startsWith(QLatin1String("QStandardPaths:"))) return;
  std::fprintf(stderr, "kv-pfbuild: %s\n", msg.toLocal8Bit().constData());
}

// Exit code 2 marks a wrong command line, kept apart from 1, which every read, parse, build, load
// or write failure returns.
int Usage() {
  std::fprintf(stderr,
               "usage: kv-pfbuild DESCRIPTION.json OUTPUT.pfbin\n"
               "       kv-pfbuild --dump PROJECT.pfbin\n"
               "       kv-pfbuild --records PROJECT.pfbin RECORDS.json ARCHIVE_FOLDER\n");
  return 2;
}

// The file is read whole and handed to DumpProject, which writes its listing to stdout; a nonzero
// return means the dump found damage, so a damaged project exits 1 even though its listing is
// still printed.
int Dump(const std::string& path) {
  std::string bytes, err;
  if (!kv::ReadWholeFile(path, bytes, &err)) {
    std::fprintf(stderr, "kv-pfbuild: cannot read %s: %s\n", path.c_str(), err.c_str());
    return 1;
  }
  const int damage = kv::pfbuild::DumpProject(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), std::cout);
  return damage ? 1 : 0;
}

// Steps run read, parse, build, write; any failure returns 1 before WriteFileAtomic is reached, so
// a description that fails to parse or build leaves an existing output file untouched.
int Build(const std::string& input, const std::string& output) {
  std::string text, err;
  if (!kv::ReadWholeFile(input, text, &err)) {
    std::fprintf(stderr, "kv-pfbuild: cannot read %s: %s\n", input.c_str(), err.c_str());
    return 1;
  }
  kv::pfbuild::Json desc;
  try {
    desc = kv::pfbuild::Json::parse(text);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kv-pfbuild: %s: not valid JSON: %s\n", input.c_str(), e.what());
    return 1;
  }
  kv::pfbuild::BuildServices sv;
  // baseDir is the description's own folder; for a bare file name parent_path gives an empty
  // string.
  sv.baseDir = std::filesystem::path(input).parent_path().string();
  sv.loadPicture = kv::pfbuild::LoadPictureQt;
  sv.rasterizeFont = kv::pfbuild::RasterizeFontQt;
  sv.renderText = kv::pfbuild::RenderTextQt;
  std::vector<uint8_t> file;
  kv::pfbuild::BuildError error;
  if (!kv::pfbuild::BuildProject(desc, sv, &file, &error)) {
    std::fprintf(stderr, "kv-pfbuild: %s: %s\n", input.c_str(), error.ToString().c_str());
    return 1;
  }
  if (!kv::WriteFileAtomic(output, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()), &err)) {
    std::fprintf(stderr, "kv-pfbuild: cannot write %s: %s\n", output.c_str(), err.c_str());
    return 1;
  }
  return 0;
}

// Record files of the project's recipes below the archive folder.
int Records(const std::string& project, const std::string& input, const std::string& folder) {
  // The project is loaded before the records file is read; LoadFromFile returns 0 on success and
  // anything else is a failure.
  kv::ProjectFile p;
  std::string text, err;
  if (p.LoadFromFile(project, &err) != 0) {
    std::fprintf(stderr, "kv-pfbuild: cannot load %s: %s\n", project.c_str(), err.c_str());
    return 1;
  }
  if (!kv::ReadWholeFile(input, text, &err)) {
    std::fprintf(stderr, "kv-pfbuild: cannot read %s: %s\n", input.c_str(), err.c_str());
    return 1;
  }
  kv::pfbuild::Json records;
  try {
    records = kv::pfbuild::Json::parse(text);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kv-pfbuild: %s: not valid JSON: %s\n", input.c_str(), e.what());
    return 1;
  }
  // WriteRecords stops at the first bad record, and its message already carries the JSON path, so
  // only the input name is added.
  if (!kv::pfbuild::WriteRecords(p, records, folder, &err)) {
    std::fprintf(stderr, "kv-pfbuild: %s: %s\n", input.c_str(), err.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

// QT_QPA_PLATFORM is set only when empty, so a platform chosen in the environment wins; it must be
// set before the QGuiApplication below is constructed, which is when Qt reads it.
int main(int argc, char** argv) {
  // Fonts and pictures need a GUI application but never a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler(QuietMessages);
  // --dump and --records are matched first and run without any QGuiApplication.
  if (argc == 3 && std::string(argv[1]) == "--dump") return Dump(argv[2]);
  if (argc == 5 && std::string(argv[1]) == "--records") return Records(argv[2], argv[3], argv[4]);
  // Anything else needs exactly two arguments with the first not starting with '-', so a misspelt
  // option or a --dump with the wrong count ends in the usage text.
  if (argc != 3 || argv[1][0] == '-') return Usage();
  QGuiApplication app(argc, argv);
  return Build(argv[1], argv[2]);
}
