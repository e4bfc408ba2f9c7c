// The result of an I/O routine inside the library: ok, or a failure with its text.
// The text is the user-visible GBK message (from the message table, plus context such
// as a path), ready to be reported or prefixed by a caller.
#ifndef TORVA_CORE_STATUS_H_
#define TORVA_CORE_STATUS_H_

#include <string>
#include <utility>

namespace torva {

class Status {
 public:
  enum class Code { kOk, kInvalidArgument, kIoError, kCorrupt, kNoMemory };

  Status() = default;
  static Status Ok() { return Status(); }
  static Status Error(Code code, std::string text) { return Status(code, std::move(text)); }
  static Status InvalidArgument(std::string text) {
    return Status(Code::kInvalidArgument, std::move(text));
  }
  static Status IoError(std::string text) { return Status(Code::kIoError, std::move(text)); }
  static Status Corrupt(std::string text) { return Status(Code::kCorrupt, std::move(text)); }

  bool ok() const { return code_ == Code::kOk; }
  Code code() const { return code_; }
  const std::string& text() const { return text_; }

 private:
  Status(Code code, std::string text) : code_(code), text_(std::move(text)) {}

  Code code_ = Code::kOk;
  std::string text_;
};

}  // namespace torva

#endif  // TORVA_CORE_STATUS_H_
