/*
 * Opens the connection to the bus and makes sure that its stream is there. An address text goes
 * through ParseServerList into NatsLink::Open, and the resulting link owns the connection and the
 * JetStream context that StreamExists and EnsureStream work on. Failing client calls hand back a
 * natsStatus, which StatusText turns into the words put in `error`. Opening succeeds while no
 * server can be reached, so the stream calls can still fail on a link that opened well.
 */
#include "bus/nats_link.h"

#include <string_view>

#include "bus/bus_record.h"

namespace torva::bus {
namespace {

constexpr std::string_view kScheme = "nats://";

}  // namespace

// The client library keeps its last error per thread, so this has to run on the thread whose call
// failed, before another client call there replaces the detail.
std::string StatusText(natsStatus status, jsErrCode code) {
  std::string text = natsStatus_GetText(status);
  if (code != 0) text += " (JetStream error " + std::to_string(static_cast<int>(code)) + ")";
  const char* detail = nats_GetLastError(nullptr);
  if (detail != nullptr && *detail != '\0' && text.find(detail) == std::string::npos) {
    text += ": ";
    text += detail;
  }
  return text;
}

std::optional<std::vector<std::string>> ParseServerList(const std::string& text,
                                                        std::string* error) {
  std::vector<std::string> servers;
  size_t start = 0;
  // With `<=` the part behind a trailing comma is looked at too: for "a:1," start becomes 4, equal
  // to the size, and the empty entry is refused. The last entry sets start to size + 1, which ends
  // the loop.
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    std::string entry = text.substr(start, comma == std::string::npos ? comma : comma - start);
    start = comma == std::string::npos ? text.size() + 1 : comma + 1;
    if (entry.rfind(kScheme, 0) == 0) entry = entry.substr(kScheme.size());
    const size_t colon = entry.rfind(':');
    if (entry.empty() || entry.find("://") != std::string::npos || colon == std::string::npos ||
        colon == 0 || colon + 1 == entry.size() ||
        entry.find_first_not_of("0123456789", colon + 1) != std::string::npos) {
      *error = "bus address must be nats://HOST:PORT[,HOST:PORT...], not " + text;
      return std::nullopt;
    }
    servers.push_back(std::string(kScheme) + entry);
  }
  return servers;
}

std::unique_ptr<NatsLink> NatsLink::Open(const std::vector<std::string>& servers,
                                         const std::string& client_name,
                                         const jsOptions* options, std::string* error) {
  OpenClientLibrary();
  std::unique_ptr<NatsLink> link(new NatsLink());
  for (const auto& server : servers) {
    link->servers_text_ += (link->servers_text_.empty() ? "" : ",") + server;
  }
  std::vector<const char*> urls;
  for (const auto& server : servers) urls.push_back(server.c_str());
  natsOptions* settings = nullptr;
  natsStatus s = natsOptions_Create(&settings);
  if (s == NATS_OK) s = natsOptions_SetServers(settings, urls.data(), static_cast<int>(urls.size()));
  if (s == NATS_OK) s = natsOptions_SetName(settings, client_name.c_str());
  // -1 lifts the limit on reconnect attempts; with a finite count the client would close the
  // connection for good after a long outage.
  if (s == NATS_OK) s = natsOptions_SetMaxReconnect(settings, -1);
  if (s == NATS_OK) s = natsOptions_SetReconnectWait(settings, 200);
  if (s == NATS_OK) s = natsOptions_SetTimeout(settings, 2000);
  // Pings find a peer that went silent without closing its socket: after a few unanswered ones, 2
  // seconds apart, the client drops the connection and reconnects.
  if (s == NATS_OK) s = natsOptions_SetPingInterval(settings, 2000);
  if (s == NATS_OK) s = natsOptions_SetMaxPingsOut(settings, 2);
  if (s == NATS_OK) s = natsOptions_SetRetryOnFailedConnect(settings, true, nullptr, nullptr);
  if (s == NATS_OK) {
    s = natsConnection_Connect(&link->connection_, settings);
    if (s == NATS_NOT_YET_CONNECTED) s = NATS_OK;  // it keeps trying in the background
  }
  if (s == NATS_OK) {
    jsOptions defaults;
    jsOptions_Init(&defaults);
    s = natsConnection_JetStream(&link->jetstream_, link->connection_,
                                 options != nullptr ? const_cast<jsOptions*>(options) : &defaults);
  }
  natsOptions_Destroy(settings);
  if (s != NATS_OK) {
    *error = "cannot open the bus connection: " + StatusText(s);
    // Returning destroys the half-built link, so the destructor has to cope with members that are
    // still null.
    return nullptr;
  }
  return link;
}

NatsLink::~NatsLink() {
  // The context works on the connection and therefore goes first.
  jsCtx_Destroy(jetstream_);
  if (connection_ != nullptr) {
    natsConnection_Close(connection_);
    natsConnection_Destroy(connection_);
  }
}

bool NatsLink::connected() const {
  return connection_ != nullptr && natsConnection_Status(connection_) == NATS_CONN_STATUS_CONNECTED;
}

std::string NatsLink::servers_text() const { return servers_text_; }

bool StreamExists(jsCtx* jetstream, const std::string& name, std::string* error) {
  jsStreamInfo* info = nullptr;
  jsErrCode code = static_cast<jsErrCode>(0);
  const natsStatus s = js_GetStreamInfo(&info, jetstream, name.c_str(), nullptr, &code);
  jsStreamInfo_Destroy(info);
  if (s == NATS_OK) return true;
  *error = s == NATS_NOT_FOUND ? "no stream " + name + " on the bus yet"
                               : "cannot ask for stream " + name + ": " + StatusText(s, code);
  return false;
}

bool EnsureStream(jsCtx* jetstream, const StreamSettings& settings, int64_t* created,
                  std::string* error) {
  jsStreamInfo* info = nullptr;
  jsErrCode code = static_cast<jsErrCode>(0);
  natsStatus s = js_GetStreamInfo(&info, jetstream, settings.name.c_str(), nullptr, &code);
  // Copied before the next line frees the info that holds it.
  if (s == NATS_OK) *created = info->Created;
  jsStreamInfo_Destroy(info);
  if (s == NATS_OK) return true;
  if (s != NATS_NOT_FOUND) {
    *error = "cannot ask for stream " + settings.name + ": " + StatusText(s, code);
    return false;
  }
  // The configuration stores bare pointers, so this string and the list below must live until
  // js_AddStream returns.
  const std::string subjects = "torva.>";
  const char* subject_list[] = {subjects.c_str()};
  jsStreamConfig config;
  jsStreamConfig_Init(&config);
  config.Name = settings.name.c_str();
  config.Subjects = subject_list;
  config.SubjectsLen = 1;
  config.Storage = js_FileStorage;
  config.Replicas = settings.replicas;
  // JetStream takes the window in nanoseconds: 120 seconds become 120000000000, which needs 64
  // bits.
  config.Duplicates = settings.duplicate_window_seconds * 1000000000LL;
  // The old pointer was freed above; left in place, a failing js_AddStream could lead to a second
  // free of it.
  info = nullptr;
  s = js_AddStream(&info, jetstream, &config, nullptr, &code);
  if (s == NATS_OK) *created = info->Created;
  jsStreamInfo_Destroy(info);
  if (s != NATS_OK) {
    *error = "cannot create stream " + settings.name + " (" + std::to_string(settings.replicas) +
             " replicas): " + StatusText(s, code);
    return false;
  }
  return true;
}

}  // namespace torva::bus
