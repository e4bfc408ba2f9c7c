/*
 * Loads and saves the publisher's cursors as one JSON document per stream. SaveCursors writes an
 * object with the stream's creation time and an entry per file, and LoadCursors reads the same
 * keys back, resetting the state first so that old entries never mix with loaded ones.
 */
#include "bus/cursor_file.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

namespace torva::bus {

namespace fs = std::filesystem;

std::string CursorFilePath(const std::string& data_dir, const std::string& stream) {
  return (fs::path(data_dir) / ".torva-bus" / (stream + ".json")).string();
}

bool LoadCursors(const std::string& path, CursorState* state, std::string* error) {
  *state = CursorState();
  Cursors* cursors = &state->files;
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return true;
  try {
    const nlohmann::json document = nlohmann::json::parse(in);
    state->stream_created = document.value("stream_created", int64_t{0});
    for (const auto& [file, entry] : document.at("files").items()) {
      FileCursor cursor;
      cursor.records = entry.at("records").get<uint64_t>();
      cursor.tail = entry.at("tail").get<std::vector<uint64_t>>();
      // A tail of 3 with only 2 records is rejected like broken JSON, and the catch below also
      // discards the entries read before it.
      if (cursor.tail.size() > cursor.records) throw std::runtime_error("tail longer than file");
      (*cursors)[file] = std::move(cursor);
    }
  } catch (const std::exception& e) {
    *state = CursorState();
    *error = path + ": " + e.what();
    return false;
  }
  return true;
}

bool SaveCursors(const std::string& path, const CursorState& state, std::string* error) {
  nlohmann::json files = nlohmann::json::object();
  for (const auto& [file, cursor] : state.files) {
    files[file] = {{"records", cursor.records}, {"tail", cursor.tail}};
  }
  const nlohmann::json document = {{"stream_created", state.stream_created},
                                   {"files", std::move(files)}};
  std::error_code ec;
  // A failure here shows up below, when the temporary file cannot be opened.
  fs::create_directories(fs::path(path).parent_path(), ec);
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << document.dump() << "\n";
    if (!out.flush()) {
      *error = "cannot write " + temporary;
      return false;
    }
  }
  // The inner block has closed the stream by now, and both names share a folder, so the rename
  // stays within one file system.
  fs::rename(temporary, path, ec);
  if (ec) {
    *error = "cannot replace " + path + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace torva::bus
