/*
 * Turns arbitrary bytes into subject tokens and header values and back, and hashes records. Both
 * encodings share the escape writer and the strict decoder and differ only in which bytes stay
 * plain. The decoder accepts just the spelling the encoder produces, so one byte string has
 * exactly one encoded form and tokens can be compared as text.
 */
#include "bus/wire_format.h"

namespace torva::bus {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool KeptInToken(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '_';
}

bool KeptInHeader(unsigned char c) { return c >= 0x21 && c <= 0x7E && c != '%'; }

// The high half comes first: '.' is 0x2E and becomes %2E.
void AppendEscape(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lower case is never made, so never accepted
}

// Undoes %XX escapes; `kept` says which bytes may appear unescaped.
template <typename Kept>
std::optional<std::string> Unescape(std::string_view text, Kept kept) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c != '%') {
      if (!kept(c)) return std::nullopt;
      out += static_cast<char>(c);
      continue;
    }
    // Both digits must lie inside the text: "%4" has size 2, so at index 0 it is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    const auto byte = static_cast<unsigned char>(high * 16 + low);
    // "%61" is well formed but stands for 'a', which is written plain; accepting it would give one
    // instrument two tokens.
    if (kept(byte)) return std::nullopt;  // an escape that the encoder never writes
    out += static_cast<char>(byte);
    i += 2;
  }
  return out;
}

}  // namespace

std::string SubjectToken(std::string_view instrument) {
  // A bare "%" cannot clash with a real percent sign, which becomes "%25".
  if (instrument.empty()) return "%";
  std::string out;
  out.reserve(instrument.size());
  for (char ch : instrument) {
    const auto c = static_cast<unsigned char>(ch);
    if (KeptInToken(c)) {
      out += ch;
    } else {
      AppendEscape(out, c);
    }
  }
  return out;
}

std::optional<std::string> InstrumentOfToken(std::string_view token) {
  // This must precede Unescape, which refuses a lone "%" as cut short.
  if (token == "%") return std::string();
  if (token.empty()) return std::nullopt;
  return Unescape(token, KeptInToken);
}

std::string TickSubject(std::string_view instrument) {
  return std::string(kSubjectRoot) + ".tick." + SubjectToken(instrument);
}

std::string BarSubject(std::string_view period, std::string_view instrument) {
  return std::string(kSubjectRoot) + ".bar." + SubjectToken(period) + "." +
         SubjectToken(instrument);
}

std::string EncodeHeaderValue(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (char ch : raw) {
    const auto c = static_cast<unsigned char>(ch);
    if (KeptInHeader(c)) {
      out += ch;
    } else {
      AppendEscape(out, c);
    }
  }
  return out;
}

std::optional<std::string> DecodeHeaderValue(std::string_view text) {
  return Unescape(text, KeptInHeader);
}

uint64_t RecordHash(std::string_view bytes, uint64_t seed) {
  uint64_t hash = seed;
  for (char ch : bytes) {
    // The cast keeps bytes above 0x7F from being sign-extended into the upper bits; the product
    // wraps modulo 2^64.
    hash ^= static_cast<unsigned char>(ch);
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace torva::bus
