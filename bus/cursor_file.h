// The publisher's memory of what the stream holds, kept beside the recorder's files in
// <data>/.torva-bus/<stream>.json so that a later recording, or `torva publish`, goes
// on where the last one stopped. Written whole to a temporary file and renamed over the
// old one, so a crash leaves the previous version. A lost or older file only costs a
// repeat publish, which the stream's duplicate window stores once and a mirror applies
// harmlessly.
//
// Thread-compatible: the publisher's thread uses it.
#ifndef TORVA_BUS_CURSOR_FILE_H_
#define TORVA_BUS_CURSOR_FILE_H_

#include <cstdint>
#include <map>
#include <string>

#include "bus/record_scanner.h"

namespace torva::bus {

using Cursors = std::map<std::string, FileCursor>;  // by relative path

std::string CursorFilePath(const std::string& data_dir, const std::string& stream);
// The cursors name the stream they describe by its creation time (nanoseconds, as the
// bus reports it), so that cursors of a stream that was deleted or of another bus under
// the same stream name are not taken for this one's.
struct CursorState {
  int64_t stream_created = 0;  // 0: not known yet
  Cursors files;
};

// The state of the file; empty when it is missing. False with `error` when it exists
// but cannot be read or parsed (the caller then starts from nothing).
bool LoadCursors(const std::string& path, CursorState* state, std::string* error);
bool SaveCursors(const std::string& path, const CursorState& state, std::string* error);

}  // namespace torva::bus

#endif  // TORVA_BUS_CURSOR_FILE_H_
