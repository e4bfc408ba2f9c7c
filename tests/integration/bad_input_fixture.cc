/*
 * Puts the process into a closed test environment, runs slot calls in it and checks afterwards
 * what they left on disk. The constructor changes the current directory and installs the platform
 * hooks before it creates the service, and the destructor undoes this in reverse. In between,
 * TearDown ends the session and only then walks the sandbox, so files written at the close are
 * checked too. Allow and TearDown share the list of permitted roots: a test must register a path
 * before it ends, or the entries there count as strays.
 */
#include "tests/integration/bad_input_fixture.h"

#include <filesystem>
#include <system_error>

#include "dispatch/custom_md_spi.h"
#include "platform/platform.h"
#include "service/session_state.h"

namespace torva::testing {
namespace {

namespace fs = std::filesystem;

// Whether `inner` is `outer` or lies below it (both lexically normal).
bool IsWithin(const std::string& inner, const std::string& outer) {
  // A common prefix is not enough: "/s/database" starts with "/s/data", but its character at index
  // 7 is 'b' and no separator, so it is not inside. An outer path that itself ends in a separator,
  // such as "/", needs no further one.
  if (inner.size() < outer.size() || inner.compare(0, outer.size(), outer) != 0) return false;
  return inner.size() == outer.size() || platform::IsPathSeparator(inner[outer.size()]) ||
         platform::IsPathSeparator(outer.back());
}

std::string Normal(const std::string& path) {
  // Works on the text alone, so a path can be registered before it exists. lexically_normal keeps
  // a trailing separator, which the loop removes, but a lone "/" stays.
  std::string normal = fs::path(path).lexically_normal().string();
  while (normal.size() > 1 && platform::IsPathSeparator(normal.back())) normal.pop_back();
  return normal;
}

}  // namespace

BadInputTest::BadInputTest(bool instant_sleep) {
  std::error_code ec;
  previous_cwd_ = fs::current_path(ec).string();
  fs::create_directory(Path("cwd"), ec);
  fs::current_path(Path("cwd"), ec);
  Allow(Path("cwd"));

  platform::Hooks hooks;
  // The hooks capture this, so they must not outlive the fixture; the destructor resets them.
  hooks.show_notice = [this](const char* text, const char* caption) {
    std::lock_guard<std::mutex> lock(notices_mutex_);
    notices_.push_back(std::string(caption != nullptr ? caption : "") + "|" +
                       (text != nullptr ? text : ""));
  };
  hooks.ask_yes_no = [this](const char*, const char*) {
    questions_.fetch_add(1);
    return answer_yes_.load();
  };
  if (instant_sleep) hooks.sleep = [](int) {};
  hooks.debug_output = [](const char*) {};
  platform::SetHooks(std::move(hooks));
  service_ = CreateMdClass();
}

BadInputTest::~BadInputTest() {
  DeleteMdClass(service_);
  platform::ResetHooks();
  std::error_code ec;
  // Members are destroyed after this body, so the process has left the sandbox before sandbox_
  // goes.
  fs::current_path(previous_cwd_, ec);
}

void BadInputTest::TearDown() {
  // End the session and destroy a handler that a drop may have left, while the data
  // directory still exists: its stores write out into it.
  if (service_ != nullptr) service_->Release();
  // The exchange leaves null in the session, so no later test finds the deleted handler.
  delete TheSession().handler.exchange(nullptr);

  std::error_code ec;
  EXPECT_TRUE(fs::is_empty(Path("cwd"), ec)) << "written relative to the current directory";
  for (auto it = fs::recursive_directory_iterator(sandbox_.path(), ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string entry = Normal(it->path().string());
    bool allowed = false;
    for (const std::string& root : allowed_) {
      // Both directions count: with "/s/a/b" registered, "/s/a/b/x" passes as content and "/s/a"
      // as a parent on the way.
      allowed = allowed || IsWithin(entry, root) || IsWithin(root, entry);
    }
    EXPECT_TRUE(allowed) << "outside the directories given: " << entry;
  }
  const fs::path outside = fs::path(sandbox_.path()).parent_path();
  for (auto it = fs::directory_iterator(outside, ec); it != fs::directory_iterator();
       it.increment(ec)) {
    if (ec) break;
    EXPECT_EQ(it->path().filename().string().find(EscapeToken()), std::string::npos)
        << "escaped the sandbox: " << it->path().string();
  }
}

std::string BadInputTest::Path(const std::string& relative) const {
  return sandbox_.path() + platform::PathSeparator() + relative;
}

std::string BadInputTest::PathOfLength(const std::string& stem, size_t length) const {
  std::string path = Path(stem);
  while (path.size() < length) {
    const size_t remaining = length - path.size();
    if (remaining < 2) return std::string();  // no room for a separator and a name
    size_t name = remaining - 1;
    // Avoids a remainder of one byte, which could hold a separator but no name. With 202 bytes
    // left, name is 201; taking 200 would leave 1, so 150 is taken and the next round adds a
    // separator and 50.
    if (name > 200) name = name - 200 < 2 ? 150 : 200;
    path.push_back(platform::PathSeparator());
    path.append(name, 'p');
  }
  return path.size() == length ? path : std::string();
}

void BadInputTest::Allow(const std::string& path) { allowed_.push_back(Normal(path)); }

int32_t BadInputTest::InitDefault(int32_t format) {
  Allow(Path("flow"));
  Allow(Path("data"));
  return service_->Init(Path("flow").c_str(), Path("data").c_str(), host_.callback(), format,
                        nullptr, nullptr);
}

int32_t BadInputTest::CallSubscriptionSlot(int slot, char** codes, int32_t count) {
  switch (slot) {
    case 6: return service_->SubscribeMarketData(codes, count);
    case 7: return service_->UnSubscribeMarketData(codes, count);
    case 8: return service_->SubscribeForQuoteRsp(codes, count);
    default: return service_->UnSubscribeForQuoteRsp(codes, count);
  }
}

void BadInputTest::RunCases(const std::vector<SlotCase>& cases) {
  for (const SlotCase& c : cases) {
    SCOPED_TRACE(c.name);
    host_.Clear();
    // The call happens inside this check, so it must stay ahead of the comparison of messages,
    // which is exact in number and order.
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(Messages(), c.messages);
  }
}

std::vector<std::string> BadInputTest::Notices() const {
  std::lock_guard<std::mutex> lock(notices_mutex_);
  return notices_;
}

std::string BadInputTest::Text(size_t length, char fill) { return std::string(length, fill); }

const std::string& BadInputTest::EscapeToken() {
  static const std::string token = "torva-escape-probe";
  return token;
}

}  // namespace torva::testing
