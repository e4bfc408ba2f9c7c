// How recorded files travel on the bus: subjects, header values and message ids.
//
// Subjects: torva.tick.<instrument> and torva.bar.<period>.<instrument>, where the
// instrument is made subject-safe by SubjectToken. Pure functions; any thread.
#ifndef TORVA_BUS_WIRE_FORMAT_H_
#define TORVA_BUS_WIRE_FORMAT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace torva::bus {

inline constexpr std::string_view kSubjectRoot = "torva";

// An instrument code as one subject token: ASCII letters, digits, '-' and '_' stay;
// every other byte (the subject separator '.', the wildcards '*' and '>', blanks,
// '%' itself and every non-ASCII byte) becomes '%' and two upper-case hex digits.
// The rule is reversible and never yields an empty token: an empty code is "%".
std::string SubjectToken(std::string_view instrument);
// The inverse of SubjectToken; nullopt for a token SubjectToken never makes.
std::optional<std::string> InstrumentOfToken(std::string_view token);

std::string TickSubject(std::string_view instrument);
std::string BarSubject(std::string_view period, std::string_view instrument);

// Header values carry raw bytes as printable ASCII: bytes 0x21-0x7E other than '%'
// stay, every other byte becomes %XX. DecodeHeaderValue is its inverse (nullopt for a
// malformed escape).
std::string EncodeHeaderValue(std::string_view raw);
std::optional<std::string> DecodeHeaderValue(std::string_view text);

// 64-bit FNV-1a of a record's bytes: names one version of a record in message ids and
// in the publisher's cursors. `seed` continues a hash over bytes that came before.
inline constexpr uint64_t kRecordHashSeed = 14695981039346656037ull;
uint64_t RecordHash(std::string_view bytes, uint64_t seed = kRecordHashSeed);

// Header names of a record message.
inline constexpr const char* kHeaderMessageId = "Nats-Msg-Id";
inline constexpr const char* kHeaderFile = "Torva-File";
inline constexpr const char* kHeaderInstrument = "Torva-Instrument";
inline constexpr const char* kHeaderTradingDay = "Torva-Trading-Day";
inline constexpr const char* kHeaderSequence = "Torva-Seq";
inline constexpr const char* kHeaderCount = "Torva-Count";
inline constexpr const char* kHeaderPeriod = "Torva-Period";
inline constexpr const char* kHeaderWriteTime = "Torva-Write-Time";

}  // namespace torva::bus

#endif  // TORVA_BUS_WIRE_FORMAT_H_
