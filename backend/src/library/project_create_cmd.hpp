#pragma once
// New projects and new files: an empty project, projects and files made from a recording
// or from a text or subtitle file, and empty text files.
#include <expected>
#include <filesystem>
#include <string>

#include "base/handle.hpp"
#include "storage/db_state.hpp"
#include "storage/types.hpp"

namespace kerno::library::project_create_cmd {

struct AudioImport {
  storage::types::ProjectDetail detail;
  std::filesystem::path recorded_path;  // the stored medium, for the asset scope
};

struct TextImport {
  storage::types::ProjectDetail detail;
  std::string file_id;
};

// "create_empty_project": the name is stored as received.
std::expected<storage::types::ProjectDetail, std::string> create_empty_project(const DbState& state, const std::string& name);

// A new project whose first file is a copy of the recording at `src_path`.
std::expected<AudioImport, std::string> project_create_from_audio_inner(const DbState& state, const std::string& name,
                                                                        const std::string& src_path);
// The recording as a new file of an existing project.
std::expected<AudioImport, std::string> import_audio_to_project_inner(const DbState& state,
                                                                      const std::string& project_id,
                                                                      const std::string& name,
                                                                      const std::string& src_path);
// One plain copy; the message names both paths and explains a permission denial.
std::expected<void, std::string> copy_audio_with_context(const std::filesystem::path& src,
                                                         const std::filesystem::path& dest);

// A new project whose first file holds the segments parsed from `src_path`.
std::expected<storage::types::ProjectDetail, std::string> create_project_from_text_inner(const DbState& state,
                                                                                const std::string& name,
                                                                                const std::string& src_path);
// The parsed text as a new file of an existing project.
std::expected<TextImport, std::string> import_text_to_project_inner(const DbState& state,
                                                                    const std::string& project_id,
                                                                    const std::string& name,
                                                                    const std::string& src_path);
// "create_empty_text_file": a text file without segments, in one transaction.
std::expected<storage::types::ProjectDetail, std::string> create_empty_text_file(const DbState& state,
                                                                        const std::string& project_id,
                                                                        const std::string& name);

// The async commands: the handler runs on the blocking pool; audio imports then open the
// stored medium to the asset protocol.
std::expected<storage::types::ProjectDetail, std::string> project_create_from_audio(base::AppHandle& app,
                                                                           const DbState& state,
                                                                           const std::string& name,
                                                                           const std::string& src_path);
std::expected<storage::types::ProjectDetail, std::string> import_audio_to_project(base::AppHandle& app, const DbState& state,
                                                                         const std::string& project_id,
                                                                         const std::string& name,
                                                                         const std::string& src_path);
std::expected<storage::types::ProjectDetail, std::string> create_project_from_text(base::AppHandle& app,
                                                                          const DbState& state,
                                                                          const std::string& name,
                                                                          const std::string& src_path);
std::expected<storage::types::ProjectDetail, std::string> import_text_to_project(base::AppHandle& app, const DbState& state,
                                                                        const std::string& project_id,
                                                                        const std::string& name,
                                                                        const std::string& src_path);

}  // namespace kerno::library::project_create_cmd
