#pragma once
// Record files (.rec) for a built project: each record names its recipe and
// gives element values by element name; the rest keep their defaults. The
// files are made by the runtime's own record writer below
// FOLDER/Recipes/<recipe>/, as the panel would save them.
#include <string>

#include <nlohmann/json.hpp>

namespace kv {
class ProjectFile;
}

namespace kv::pfbuild {

// `records`: [{ "recipe": name, "name": record name, "values": { element: number or text } }].
// False with *error (the JSON path and the problem) on the first bad record.
bool WriteRecords(const ProjectFile& project, const nlohmann::json& records, const std::string& folder,
                  std::string* error);

}  // namespace kv::pfbuild
