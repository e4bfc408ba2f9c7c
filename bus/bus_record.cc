#include "bus/bus_record.h"

#include <charconv>
#include <cstdio>
#include <mutex>

#include "bus/wire_format.h"

namespace torva::bus {
namespace {

std::optional<std::string> Header(natsMsg* message, const char* name) {
  const char* value = nullptr;
  if (natsMsgHeader_Get(message, name, &value) != NATS_OK || value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

template <typename T>
bool ParseNumber(const std::string& text, T* value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && ptr == end && !text.empty();
}

}  // namespace

void OpenClientLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { nats_Open(-1); });
}

std::string BusRecord::Subject() const {
  return kind == RecordKind::kTick ? TickSubject(instrument) : BarSubject(period, instrument);
}

std::string BusRecord::MessageId() const {
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(RecordHash(bytes)));
  return EncodeHeaderValue(file) + "#" + std::to_string(seq) + "#" + hash;
}

NatsMessage ToMessage(const BusRecord& record, std::string* error) {
  OpenClientLibrary();
  natsMsg* raw = nullptr;
  const std::string subject = record.Subject();
  natsStatus status = natsMsg_Create(&raw, subject.c_str(), nullptr, record.bytes.data(),
                                     static_cast<int>(record.bytes.size()));
  NatsMessage message(raw);
  auto set = [&](const char* name, const std::string& value) {
    if (status == NATS_OK) status = natsMsgHeader_Set(message.get(), name, value.c_str());
  };
  set(kHeaderMessageId, record.MessageId());
  set(kHeaderFile, EncodeHeaderValue(record.file));
  set(kHeaderInstrument, EncodeHeaderValue(record.instrument));
  if (!record.trading_day.empty()) set(kHeaderTradingDay, EncodeHeaderValue(record.trading_day));
  set(kHeaderSequence, std::to_string(record.seq));
  if (record.kind == RecordKind::kBar) {
    set(kHeaderPeriod, record.period);
  } else {
    set(kHeaderWriteTime, std::to_string(record.write_time));
  }
  if (status != NATS_OK) {
    *error = std::string("cannot build a message: ") + natsStatus_GetText(status);
    return nullptr;
  }
  return message;
}

std::optional<BusRecord> FromMessage(natsMsg* message, std::string* error) {
  auto fail = [error](const std::string& why) -> std::optional<BusRecord> {
    *error = why;
    return std::nullopt;
  };
  const auto file = Header(message, kHeaderFile);
  const auto seq = Header(message, kHeaderSequence);
  if (!file || !seq) return fail("not a record message (no Torva-File or Torva-Seq)");
  BusRecord record;
  const auto path = DecodeHeaderValue(*file);
  const auto layout = path ? ParseDataFile(*path) : std::nullopt;
  if (!layout) return fail("refused file path " + *file);
  record.file = *path;
  record.kind = layout->kind;
  record.period = layout->period;
  if (!ParseNumber(*seq, &record.seq)) return fail("bad Torva-Seq " + *seq);
  const auto instrument = Header(message, kHeaderInstrument);
  const auto decoded = instrument ? DecodeHeaderValue(*instrument) : std::nullopt;
  record.instrument = decoded ? *decoded : layout->instrument;
  if (const auto day = Header(message, kHeaderTradingDay)) {
    record.trading_day = DecodeHeaderValue(*day).value_or("");
  }
  if (record.kind == RecordKind::kTick) {
    const auto written = Header(message, kHeaderWriteTime);
    if (!written || !ParseNumber(*written, &record.write_time)) {
      return fail("tick without a valid Torva-Write-Time");
    }
  }
  const int length = natsMsg_GetDataLength(message);
  if (length != static_cast<int>(layout->record_size())) {
    return fail("payload of " + std::to_string(length) + " bytes for " + record.file);
  }
  record.bytes.assign(natsMsg_GetData(message), static_cast<size_t>(length));
  return record;
}

}  // namespace torva::bus
