/*
 * Lends the path builder a conversion's settings and host: the data directory goes in, and a
 * failed status leaves as a message and false.
 */
#include "convert/kline_file_target.h"

#include "bars/kline_file_path.h"

namespace torva {

bool KlineFileFor(const SessionSettings& settings, const HostLink& host,
                  const std::string& instrument, const char* period_id, int32_t form,
                  std::string* path) {
  const Status status =
      BuildKlineFilePath(settings.DataPath(), instrument, period_id, form, "", path);
  if (!status.ok()) host.Message(status.text());
  return status.ok();
}

}  // namespace torva
