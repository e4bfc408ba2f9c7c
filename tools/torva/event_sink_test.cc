/*
 * Drives the process-wide sink through its static callback, as the library would, and checks which
 * records it releases, what it counts and how it decodes and sorts messages. The release function
 * given to Reset only notes addresses, so records can live on the test's stack. Since one sink
 * serves the whole process, each fixture test calls Reset before it sends events, and the teardown
 * unbinds the release function again. Text classification and the parsing of written-tick reports
 * are also checked directly on UTF-8 strings, without the sink.
 */
#include "tools/torva/event_sink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace torva::tool {
namespace {

// Addresses in the order of release. It is global because the release function is a plain function
// pointer that carries no context.
std::vector<void*> released;
void TORVA_STDCALL RecordRelease(void* memory) { released.push_back(memory); }

class EventSinkTest : public ::testing::Test {
 protected:
  void SetUp() override { released.clear(); }
  // The sink outlives the test, so counters, queued messages and the pointer to RecordRelease
  // would otherwise carry over into the next one.
  void TearDown() override { EventSink::Instance().Reset(nullptr, 1); }
  static void Send(int32_t code, TorvaArg a, TorvaArg b) { EventSink::Callback(code, 0, a, b); }
  static TorvaArg Arg(const void* p) { return reinterpret_cast<TorvaArg>(p); }
};

// Five of the six events pass a record to the host, and the exact vector comparison checks their
// order and that none is freed twice.
TEST_F(EventSinkTest, FreesExactlyTheRecordsThatPassToTheHost) {
  EventSink& sink = EventSink::Instance();
  sink.Reset(&RecordRelease, 1);
  DeliveredTick delivered{};
  std::strcpy(delivered.TradingDay, "20260303");
  TickData tick{};
  tick.lp = 3512.5;
  // Three separate bars give three distinct addresses, so a release can be matched to the event
  // that carried it.
  KlineData bars[3]{};
  Send(kEventTick, Arg("rb2605"), Arg(&delivered));
  Send(kEventRecordedTick, Arg("rb2605"), Arg(&tick));
  Send(kEventBar5s, Arg("rb2605"), Arg(&bars[0]));
  Send(kEventBar60s, Arg("rb2605"), Arg(&bars[1]));
  Send(kEventBar300s, Arg("cu2605"), Arg(&bars[2]));
  // The same address was already released by the recorded tick, so a release here would add a
  // sixth entry and fail the comparison below.
  Send(kEventSubscribed, Arg("rb2605"), Arg(&tick));  // vendor record: not the host's
  EXPECT_EQ(released, (std::vector<void*>{&delivered, &tick, &bars[0], &bars[1], &bars[2]}));

  const auto counts = sink.instruments();
  ASSERT_EQ(counts.count("rb2605"), 1u);
  EXPECT_EQ(counts.at("rb2605").ticks, 1u);
  EXPECT_EQ(counts.at("rb2605").recorded_ticks, 1u);
  EXPECT_EQ(counts.at("rb2605").bars_5s, 1u);
  EXPECT_EQ(counts.at("rb2605").bars_60s, 1u);
  EXPECT_EQ(counts.at("cu2605").bars_300s, 1u);
  EXPECT_DOUBLE_EQ(counts.at("rb2605").last_price, 3512.5);
  // The day in the key comes from the TradingDay field of the delivered record, which only format
  // 1 has.
  const auto by_day = sink.ticks_by_day();
  EXPECT_EQ(by_day.at({"rb2605", "20260303"}), 1u);
}

TEST_F(EventSinkTest, TicksInOtherFormatsStayTheLibrarys) {
  EventSink& sink = EventSink::Instance();
  for (int32_t format : {2, 3, 4, 5}) {
    // Reset inside the loop clears the counters, so the total is 1 for every format instead of
    // growing to 4.
    sink.Reset(&RecordRelease, format);
    const char text[] = "rb2605\t3500";
    // In these formats b points to text that the library keeps. The tick is still counted, but it
    // is neither released nor filed under a trading day.
    Send(kEventTick, Arg("rb2605"), Arg(text));
    EXPECT_TRUE(released.empty()) << "format " << format;
    EXPECT_EQ(sink.totals().ticks, 1u);
    EXPECT_TRUE(sink.ticks_by_day().empty());
  }
}

TEST_F(EventSinkTest, TracksTheConnectionState) {
  EventSink& sink = EventSink::Instance();
  sink.Reset(&RecordRelease, 1);
  Send(kEventFrontConnected, 0, 1);
  EXPECT_TRUE(sink.front_connected);
  Send(kEventLogin, 0, 0);  // failed login: a is null
  EXPECT_FALSE(sink.logged_in);
  EXPECT_EQ(sink.login_failures, 1u);
  // The 1 is merely a non-null value: the login branch may compare it with null but must not read
  // through it.
  Send(kEventLogin, 1, 0);
  EXPECT_TRUE(sink.logged_in);
  // One disconnect clears both flags, so a reconnected front counts as logged out until the next
  // login event.
  Send(kEventDisconnected, 0, 0x1001);
  EXPECT_FALSE(sink.logged_in);
  EXPECT_FALSE(sink.front_connected);
  EXPECT_EQ(sink.disconnects, 1u);
}

TEST_F(EventSinkTest, DecodesAndClassifiesMessages) {
  EventSink& sink = EventSink::Instance();
  sink.Reset(&RecordRelease, 1);
  // GBK bytes of "错误:无法打开文件: x", "警告", "成功读取" and a null text.
  Send(kEventMessage, Arg("\xB4\xED\xCE\xF3:\xCE\xDE\xB7\xA8\xB4\xF2\xBF\xAA\xCE\xC4\xBC\xFE: x"), 0);
  Send(kEventMessage, Arg("\xBE\xAF\xB8\xE6"), 0);
  Send(kEventMessage, Arg("\xB3\xC9\xB9\xA6\xB6\xC1\xC8\xA1"), 0);
  // A null text queues nothing, which is why four events leave three messages.
  Send(kEventMessage, 0, 0);
  const auto messages = sink.TakeMessages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].text, "错误:无法打开文件: x");
  EXPECT_EQ(messages[0].kind, MessageKind::kError);
  EXPECT_EQ(messages[1].kind, MessageKind::kWarning);
  EXPECT_EQ(messages[2].kind, MessageKind::kInfo);
  // Taking the messages empties the queue but leaves the last text readable.
  EXPECT_EQ(sink.last_message(), "成功读取");
  EXPECT_TRUE(sink.TakeMessages().empty());
}

TEST_F(EventSinkTest, ReportsARefusedSubscription) {
  EventSink& sink = EventSink::Instance();
  sink.Reset(&RecordRelease, 1);
  // Its address lies far above the largest error number, so the sink takes b as a record and a as
  // the instrument. With b = 16 it takes a as the GBK error text instead.
  char record[100] = {};
  const char* refused = "\xBA\xCF\xD4\xBC\xB2\xBB\xB4\xE6\xD4\xDA";  // 合约不存在
  // The answers name the refused instrument by their order; a new request starts over,
  // and answers beyond the request name none.
  sink.ExpectSubscriptions({"rb2605", "zz1", "m2605"});
  // An accepted answer also uses up a place: it stands for rb2605, so the refusal that follows is
  // the second answer and names zz1.
  Send(kEventSubscribed, Arg("rb2605"), Arg(record));  // accepted
  Send(kEventSubscribed, Arg(refused), 16);
  // Starts the count of answers again. The next refusal is the first answer and names zz2, and the
  // one after it has no instrument left to name.
  sink.ExpectSubscriptions({"zz2"});
  Send(kEventSubscribed, Arg(refused), 16);
  Send(kEventSubscribed, Arg(refused), 16);
  const auto messages = sink.TakeMessages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].kind, MessageKind::kWarning);
  EXPECT_EQ(messages[0].text, "subscription of zz1 refused (error 16): 合约不存在");
  EXPECT_EQ(messages[1].text, "subscription of zz2 refused (error 16): 合约不存在");
  EXPECT_EQ(messages[2].text, "subscription of an instrument refused (error 16): 合约不存在");
  // Accepted and refused answers both count, 1 + 3, and a new request does not clear the counter.
  EXPECT_EQ(sink.subscription_responses, 4u);
}

// The kind does not hang on the first word alone: several error rows carry their failure word
// further in, and the last two rows warn without the word 警告.
TEST(ClassifyMessageTest, KindsByPrefix) {
  struct Case {
    const char* text;
    MessageKind kind;
  } cases[] = {
      {"警告：K线文件不存在", MessageKind::kWarning},
      {"成功:获取K线记录 3 条", MessageKind::kInfo},
      {"提示:文件中无Tick记录", MessageKind::kInfo},
      {"TORVA消息：已连接到服务器！", MessageKind::kInfo},
      {"错误:内存分配失败", MessageKind::kError},
      {"转换失败：周期不支持", MessageKind::kError},
      {"权限错误：Tick目录不可写", MessageKind::kError},
      {"生成文件名失败：合约代码或交易日不能为空", MessageKind::kError},
      {"CreateFileA失败，错误码: 5", MessageKind::kError},
      {"写入二进制数据：720条，文件：a.tick", MessageKind::kInfo},
      {"发现无序或重复的Tick时间戳: 1772413200", MessageKind::kWarning},
      {"用户取消了文件写入操作", MessageKind::kWarning},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyMessage(c.text), c.kind) << c.text;
}

// The writers' reports, and only they, count as stored ticks.
TEST_F(EventSinkTest, WrittenTicksAreCountedFromTheWritersReports) {
  EventSink& sink = EventSink::Instance();
  sink.Reset(&RecordRelease, 1);
  // GBK: "写入二进制数据：3条，文件：/d/rb.tick", "写入JSON数据：12条，文件：/d/rb.json",
  // "二进制写入失败：数据写入不完整".
  Send(kEventMessage,
       Arg("\xD0\xB4\xC8\xEB\xB6\xFE\xBD\xF8\xD6\xC6\xCA\xFD\xBE\xDD\xA3\xBA\x33\xCC\xF5\xA3"
           "\xAC\xCE\xC4\xBC\xFE\xA3\xBA\x2F\x64\x2F\x72\x62\x2E\x74\x69\x63\x6B"),
       0);
  // The count 12 is spelled \x31\x32 because plain digits right after \xBA would be read as part
  // of that hex escape.
  Send(kEventMessage,
       Arg("\xD0\xB4\xC8\xEB\x4A\x53\x4F\x4E\xCA\xFD\xBE\xDD\xA3\xBA\x31\x32\xCC\xF5\xA3\xAC"
           "\xCE\xC4\xBC\xFE\xA3\xBA\x2F\x64\x2F\x72\x62\x2E\x6A\x73\x6F\x6E"),
       0);
  Send(kEventMessage,
       Arg("\xB6\xFE\xBD\xF8\xD6\xC6\xD0\xB4\xC8\xEB\xCA\xA7\xB0\xDC\xA3\xBA\xCA\xFD\xBE\xDD"
           "\xD0\xB4\xC8\xEB\xB2\xBB\xCD\xEA\xD5\xFB"),
       0);
  // 3 + 12 from the two reports; the failure message adds nothing.
  EXPECT_EQ(sink.written_ticks.load(), 15u);
  // Each text breaks the pattern in one place: no digits, a letter after the digits, no file part,
  // and a report of ticks read rather than written.
  for (const char* text : {"写入XML数据：条，文件：x", "写入XML数据：7x条，文件：x", "写入XML数据：7条",
                           "成功读取Tick数据:7条, 合约: rb"}) {
    EXPECT_EQ(WrittenTickCount(text), 0u) << text;
  }
  EXPECT_EQ(WrittenTickCount("写入XML数据：7条，文件：x"), 7u);
  sink.Reset(&RecordRelease, 1);
  EXPECT_EQ(sink.written_ticks.load(), 0u);
}

}  // namespace
}  // namespace torva::tool
