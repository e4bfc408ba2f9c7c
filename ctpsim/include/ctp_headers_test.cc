// The records' sizes and field offsets, and the classes' virtual-slot order, against the
// vendor's published layouts (6.7.11). Both targets of the project lay doubles out on 8-byte
// boundaries (x86-64, 32-bit Windows); the 32-bit System V column is checked where that
// alignment applies.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "ThostFtdcMdApi.h"

namespace {

// A probe for the alignment a double gets as a structure member. The compiler puts d at the first
// permitted offset after the single byte c, so offsetof gives 4 where such members are aligned to
// 4 bytes and 8 where they are aligned to 8. No object is ever created.
struct DoubleProbe {
  char c;
  double d;
};
// True on ABIs that align doubles inside structures to 4 bytes (i386 System V).
constexpr bool kDoubleAlign4 = offsetof(DoubleProbe, d) == 4;

// One expected field position. The row carries the expectations for both alignments in every
// build, and the test compares only the one that applies to the target it is compiled for.
struct FieldRow {
  // The two names are used only to label a failure. They are typed separately from the offsetof
  // arguments, so keep them in step when copying a row.
  const char* record;
  const char* field;
  // Filled by offsetof at compile time, so it reflects the compiler and target of this very build.
  std::size_t actual;
  // Position where doubles start on multiples of 8: x86-64 and 32-bit Windows.
  std::size_t expected_align8;
  // Position where a double inside a structure needs only a multiple of 4. It differs from the
  // column before only for fields that come after padding inserted for a double.
  std::size_t expected_align4;
};

// The columns part where an int precedes a double. Volume is at 136 and ends at 140: Turnover
// moves up to 144 with 8-byte alignment but stays at 140 with 4-byte alignment. The difference
// grows down the record, to 44 bytes at AveragePrice (384 against 340) and 48 at BandingUpperPrice
// (568 against 520). The rows are written by hand, so a new field needs its own row; a small one
// that fits in the padding at a record's end would change neither another offset nor the size.
const FieldRow kFields[] = {
    {"CThostFtdcDepthMarketDataField", "TradingDay", offsetof(CThostFtdcDepthMarketDataField, TradingDay), 0, 0},
    {"CThostFtdcDepthMarketDataField", "reserve1", offsetof(CThostFtdcDepthMarketDataField, reserve1), 9, 9},
    {"CThostFtdcDepthMarketDataField", "ExchangeID", offsetof(CThostFtdcDepthMarketDataField, ExchangeID), 40, 40},
    {"CThostFtdcDepthMarketDataField", "reserve2", offsetof(CThostFtdcDepthMarketDataField, reserve2), 49, 49},
    {"CThostFtdcDepthMarketDataField", "LastPrice", offsetof(CThostFtdcDepthMarketDataField, LastPrice), 80, 80},
    {"CThostFtdcDepthMarketDataField", "PreSettlementPrice", offsetof(CThostFtdcDepthMarketDataField, PreSettlementPrice), 88, 88},
    {"CThostFtdcDepthMarketDataField", "PreClosePrice", offsetof(CThostFtdcDepthMarketDataField, PreClosePrice), 96, 96},
    {"CThostFtdcDepthMarketDataField", "PreOpenInterest", offsetof(CThostFtdcDepthMarketDataField, PreOpenInterest), 104, 104},
    {"CThostFtdcDepthMarketDataField", "OpenPrice", offsetof(CThostFtdcDepthMarketDataField, OpenPrice), 112, 112},
    {"CThostFtdcDepthMarketDataField", "HighestPrice", offsetof(CThostFtdcDepthMarketDataField, HighestPrice), 120, 120},
    {"CThostFtdcDepthMarketDataField", "LowestPrice", offsetof(CThostFtdcDepthMarketDataField, LowestPrice), 128, 128},
    {"CThostFtdcDepthMarketDataField", "Volume", offsetof(CThostFtdcDepthMarketDataField, Volume), 136, 136},
    {"CThostFtdcDepthMarketDataField", "Turnover", offsetof(CThostFtdcDepthMarketDataField, Turnover), 144, 140},
    {"CThostFtdcDepthMarketDataField", "OpenInterest", offsetof(CThostFtdcDepthMarketDataField, OpenInterest), 152, 148},
    {"CThostFtdcDepthMarketDataField", "ClosePrice", offsetof(CThostFtdcDepthMarketDataField, ClosePrice), 160, 156},
    {"CThostFtdcDepthMarketDataField", "SettlementPrice", offsetof(CThostFtdcDepthMarketDataField, SettlementPrice), 168, 164},
    {"CThostFtdcDepthMarketDataField", "UpperLimitPrice", offsetof(CThostFtdcDepthMarketDataField, UpperLimitPrice), 176, 172},
    {"CThostFtdcDepthMarketDataField", "LowerLimitPrice", offsetof(CThostFtdcDepthMarketDataField, LowerLimitPrice), 184, 180},
    {"CThostFtdcDepthMarketDataField", "PreDelta", offsetof(CThostFtdcDepthMarketDataField, PreDelta), 192, 188},
    {"CThostFtdcDepthMarketDataField", "CurrDelta", offsetof(CThostFtdcDepthMarketDataField, CurrDelta), 200, 196},
    {"CThostFtdcDepthMarketDataField", "UpdateTime", offsetof(CThostFtdcDepthMarketDataField, UpdateTime), 208, 204},
    {"CThostFtdcDepthMarketDataField", "UpdateMillisec", offsetof(CThostFtdcDepthMarketDataField, UpdateMillisec), 220, 216},
    {"CThostFtdcDepthMarketDataField", "BidPrice1", offsetof(CThostFtdcDepthMarketDataField, BidPrice1), 224, 220},
    {"CThostFtdcDepthMarketDataField", "BidVolume1", offsetof(CThostFtdcDepthMarketDataField, BidVolume1), 232, 228},
    {"CThostFtdcDepthMarketDataField", "AskPrice1", offsetof(CThostFtdcDepthMarketDataField, AskPrice1), 240, 232},
    {"CThostFtdcDepthMarketDataField", "AskVolume1", offsetof(CThostFtdcDepthMarketDataField, AskVolume1), 248, 240},
    {"CThostFtdcDepthMarketDataField", "BidPrice2", offsetof(CThostFtdcDepthMarketDataField, BidPrice2), 256, 244},
    {"CThostFtdcDepthMarketDataField", "BidVolume2", offsetof(CThostFtdcDepthMarketDataField, BidVolume2), 264, 252},
    {"CThostFtdcDepthMarketDataField", "AskPrice2", offsetof(CThostFtdcDepthMarketDataField, AskPrice2), 272, 256},
    {"CThostFtdcDepthMarketDataField", "AskVolume2", offsetof(CThostFtdcDepthMarketDataField, AskVolume2), 280, 264},
    {"CThostFtdcDepthMarketDataField", "BidPrice3", offsetof(CThostFtdcDepthMarketDataField, BidPrice3), 288, 268},
    {"CThostFtdcDepthMarketDataField", "BidVolume3", offsetof(CThostFtdcDepthMarketDataField, BidVolume3), 296, 276},
    {"CThostFtdcDepthMarketDataField", "AskPrice3", offsetof(CThostFtdcDepthMarketDataField, AskPrice3), 304, 280},
    {"CThostFtdcDepthMarketDataField", "AskVolume3", offsetof(CThostFtdcDepthMarketDataField, AskVolume3), 312, 288},
    {"CThostFtdcDepthMarketDataField", "BidPrice4", offsetof(CThostFtdcDepthMarketDataField, BidPrice4), 320, 292},
    {"CThostFtdcDepthMarketDataField", "BidVolume4", offsetof(CThostFtdcDepthMarketDataField, BidVolume4), 328, 300},
    {"CThostFtdcDepthMarketDataField", "AskPrice4", offsetof(CThostFtdcDepthMarketDataField, AskPrice4), 336, 304},
    {"CThostFtdcDepthMarketDataField", "AskVolume4", offsetof(CThostFtdcDepthMarketDataField, AskVolume4), 344, 312},
    {"CThostFtdcDepthMarketDataField", "BidPrice5", offsetof(CThostFtdcDepthMarketDataField, BidPrice5), 352, 316},
    {"CThostFtdcDepthMarketDataField", "BidVolume5", offsetof(CThostFtdcDepthMarketDataField, BidVolume5), 360, 324},
    {"CThostFtdcDepthMarketDataField", "AskPrice5", offsetof(CThostFtdcDepthMarketDataField, AskPrice5), 368, 328},
    {"CThostFtdcDepthMarketDataField", "AskVolume5", offsetof(CThostFtdcDepthMarketDataField, AskVolume5), 376, 336},
    {"CThostFtdcDepthMarketDataField", "AveragePrice", offsetof(CThostFtdcDepthMarketDataField, AveragePrice), 384, 340},
    {"CThostFtdcDepthMarketDataField", "ActionDay", offsetof(CThostFtdcDepthMarketDataField, ActionDay), 392, 348},
    {"CThostFtdcDepthMarketDataField", "InstrumentID", offsetof(CThostFtdcDepthMarketDataField, InstrumentID), 401, 357},
    {"CThostFtdcDepthMarketDataField", "ExchangeInstID", offsetof(CThostFtdcDepthMarketDataField, ExchangeInstID), 482, 438},
    {"CThostFtdcDepthMarketDataField", "BandingUpperPrice", offsetof(CThostFtdcDepthMarketDataField, BandingUpperPrice), 568, 520},
    {"CThostFtdcDepthMarketDataField", "BandingLowerPrice", offsetof(CThostFtdcDepthMarketDataField, BandingLowerPrice), 576, 528},
    {"CThostFtdcReqUserLoginField", "TradingDay", offsetof(CThostFtdcReqUserLoginField, TradingDay), 0, 0},
    {"CThostFtdcReqUserLoginField", "BrokerID", offsetof(CThostFtdcReqUserLoginField, BrokerID), 9, 9},
    {"CThostFtdcReqUserLoginField", "UserID", offsetof(CThostFtdcReqUserLoginField, UserID), 20, 20},
    {"CThostFtdcReqUserLoginField", "Password", offsetof(CThostFtdcReqUserLoginField, Password), 36, 36},
    {"CThostFtdcReqUserLoginField", "UserProductInfo", offsetof(CThostFtdcReqUserLoginField, UserProductInfo), 77, 77},
    {"CThostFtdcReqUserLoginField", "InterfaceProductInfo", offsetof(CThostFtdcReqUserLoginField, InterfaceProductInfo), 88, 88},
    {"CThostFtdcReqUserLoginField", "ProtocolInfo", offsetof(CThostFtdcReqUserLoginField, ProtocolInfo), 99, 99},
    {"CThostFtdcReqUserLoginField", "MacAddress", offsetof(CThostFtdcReqUserLoginField, MacAddress), 110, 110},
    {"CThostFtdcReqUserLoginField", "OneTimePassword", offsetof(CThostFtdcReqUserLoginField, OneTimePassword), 131, 131},
    {"CThostFtdcReqUserLoginField", "reserve1", offsetof(CThostFtdcReqUserLoginField, reserve1), 172, 172},
    {"CThostFtdcReqUserLoginField", "LoginRemark", offsetof(CThostFtdcReqUserLoginField, LoginRemark), 188, 188},
    {"CThostFtdcReqUserLoginField", "ClientIPPort", offsetof(CThostFtdcReqUserLoginField, ClientIPPort), 224, 224},
    {"CThostFtdcReqUserLoginField", "ClientIPAddress", offsetof(CThostFtdcReqUserLoginField, ClientIPAddress), 228, 228},
    {"CThostFtdcRspUserLoginField", "TradingDay", offsetof(CThostFtdcRspUserLoginField, TradingDay), 0, 0},
    {"CThostFtdcRspUserLoginField", "LoginTime", offsetof(CThostFtdcRspUserLoginField, LoginTime), 9, 9},
    {"CThostFtdcRspUserLoginField", "BrokerID", offsetof(CThostFtdcRspUserLoginField, BrokerID), 18, 18},
    {"CThostFtdcRspUserLoginField", "UserID", offsetof(CThostFtdcRspUserLoginField, UserID), 29, 29},
    {"CThostFtdcRspUserLoginField", "SystemName", offsetof(CThostFtdcRspUserLoginField, SystemName), 45, 45},
    {"CThostFtdcRspUserLoginField", "FrontID", offsetof(CThostFtdcRspUserLoginField, FrontID), 88, 88},
    {"CThostFtdcRspUserLoginField", "SessionID", offsetof(CThostFtdcRspUserLoginField, SessionID), 92, 92},
    {"CThostFtdcRspUserLoginField", "MaxOrderRef", offsetof(CThostFtdcRspUserLoginField, MaxOrderRef), 96, 96},
    {"CThostFtdcRspUserLoginField", "SHFETime", offsetof(CThostFtdcRspUserLoginField, SHFETime), 109, 109},
    {"CThostFtdcRspUserLoginField", "DCETime", offsetof(CThostFtdcRspUserLoginField, DCETime), 118, 118},
    {"CThostFtdcRspUserLoginField", "CZCETime", offsetof(CThostFtdcRspUserLoginField, CZCETime), 127, 127},
    {"CThostFtdcRspUserLoginField", "FFEXTime", offsetof(CThostFtdcRspUserLoginField, FFEXTime), 136, 136},
    {"CThostFtdcRspUserLoginField", "INETime", offsetof(CThostFtdcRspUserLoginField, INETime), 145, 145},
    {"CThostFtdcRspUserLoginField", "SysVersion", offsetof(CThostFtdcRspUserLoginField, SysVersion), 154, 154},
    {"CThostFtdcRspUserLoginField", "GFEXTime", offsetof(CThostFtdcRspUserLoginField, GFEXTime), 195, 195},
    {"CThostFtdcRspUserLoginField", "LoginDRIdentityID", offsetof(CThostFtdcRspUserLoginField, LoginDRIdentityID), 204, 204},
    {"CThostFtdcRspUserLoginField", "UserDRIdentityID", offsetof(CThostFtdcRspUserLoginField, UserDRIdentityID), 208, 208},
    {"CThostFtdcRspUserLoginField", "LastLoginTime", offsetof(CThostFtdcRspUserLoginField, LastLoginTime), 212, 212},
    {"CThostFtdcRspUserLoginField", "ReserveInfo", offsetof(CThostFtdcRspUserLoginField, ReserveInfo), 229, 229},
    {"CThostFtdcUserLogoutField", "BrokerID", offsetof(CThostFtdcUserLogoutField, BrokerID), 0, 0},
    {"CThostFtdcUserLogoutField", "UserID", offsetof(CThostFtdcUserLogoutField, UserID), 11, 11},
    {"CThostFtdcRspInfoField", "ErrorID", offsetof(CThostFtdcRspInfoField, ErrorID), 0, 0},
    {"CThostFtdcRspInfoField", "ErrorMsg", offsetof(CThostFtdcRspInfoField, ErrorMsg), 4, 4},
    {"CThostFtdcSpecificInstrumentField", "reserve1", offsetof(CThostFtdcSpecificInstrumentField, reserve1), 0, 0},
    {"CThostFtdcSpecificInstrumentField", "InstrumentID", offsetof(CThostFtdcSpecificInstrumentField, InstrumentID), 31, 31},
    {"CThostFtdcForQuoteRspField", "TradingDay", offsetof(CThostFtdcForQuoteRspField, TradingDay), 0, 0},
    {"CThostFtdcForQuoteRspField", "reserve1", offsetof(CThostFtdcForQuoteRspField, reserve1), 9, 9},
    {"CThostFtdcForQuoteRspField", "ForQuoteSysID", offsetof(CThostFtdcForQuoteRspField, ForQuoteSysID), 40, 40},
    {"CThostFtdcForQuoteRspField", "ForQuoteTime", offsetof(CThostFtdcForQuoteRspField, ForQuoteTime), 61, 61},
    {"CThostFtdcForQuoteRspField", "ActionDay", offsetof(CThostFtdcForQuoteRspField, ActionDay), 70, 70},
    {"CThostFtdcForQuoteRspField", "ExchangeID", offsetof(CThostFtdcForQuoteRspField, ExchangeID), 79, 79},
    {"CThostFtdcForQuoteRspField", "InstrumentID", offsetof(CThostFtdcForQuoteRspField, InstrumentID), 88, 88},
    {"CThostFtdcMulticastInstrumentField", "TopicID", offsetof(CThostFtdcMulticastInstrumentField, TopicID), 0, 0},
    {"CThostFtdcMulticastInstrumentField", "reserve1", offsetof(CThostFtdcMulticastInstrumentField, reserve1), 4, 4},
    {"CThostFtdcMulticastInstrumentField", "InstrumentNo", offsetof(CThostFtdcMulticastInstrumentField, InstrumentNo), 36, 36},
    {"CThostFtdcMulticastInstrumentField", "CodePrice", offsetof(CThostFtdcMulticastInstrumentField, CodePrice), 40, 40},
    {"CThostFtdcMulticastInstrumentField", "VolumeMultiple", offsetof(CThostFtdcMulticastInstrumentField, VolumeMultiple), 48, 48},
    {"CThostFtdcMulticastInstrumentField", "PriceTick", offsetof(CThostFtdcMulticastInstrumentField, PriceTick), 56, 52},
    {"CThostFtdcMulticastInstrumentField", "InstrumentID", offsetof(CThostFtdcMulticastInstrumentField, InstrumentID), 64, 60},
    {"CThostFtdcFensUserInfoField", "BrokerID", offsetof(CThostFtdcFensUserInfoField, BrokerID), 0, 0},
    {"CThostFtdcFensUserInfoField", "UserID", offsetof(CThostFtdcFensUserInfoField, UserID), 11, 11},
    {"CThostFtdcFensUserInfoField", "LoginMode", offsetof(CThostFtdcFensUserInfoField, LoginMode), 27, 27},
    {"CThostFtdcQryMulticastInstrumentField", "TopicID", offsetof(CThostFtdcQryMulticastInstrumentField, TopicID), 0, 0},
    {"CThostFtdcQryMulticastInstrumentField", "reserve1", offsetof(CThostFtdcQryMulticastInstrumentField, reserve1), 4, 4},
    {"CThostFtdcQryMulticastInstrumentField", "InstrumentID", offsetof(CThostFtdcQryMulticastInstrumentField, InstrumentID), 35, 35},
};

// The counterpart of FieldRow for whole records. The size covers what offsets can't show: the
// length of the last field and the padding after it.
struct SizeRow {
  const char* record;
  // Includes tail padding, which rounds the size up to a multiple of the record's strictest member
  // alignment, so that elements of an array stay aligned.
  std::size_t actual;
  std::size_t expected_align8;
  std::size_t expected_align4;
};

// Each size is the last field's offset plus its length, rounded up to the record's alignment. In
// CThostFtdcMulticastInstrumentField the last field is 81 bytes long: 64 + 81 = 145 becomes 152
// with 8-byte alignment, and 60 + 81 = 141 becomes 144 with 4-byte alignment.
// CThostFtdcForQuoteRspField holds only char arrays, so its 88 + 81 = 169 bytes need no rounding.
const SizeRow kSizes[] = {
    {"CThostFtdcDepthMarketDataField", sizeof(CThostFtdcDepthMarketDataField), 584, 536},
    {"CThostFtdcReqUserLoginField", sizeof(CThostFtdcReqUserLoginField), 264, 264},
    {"CThostFtdcRspUserLoginField", sizeof(CThostFtdcRspUserLoginField), 296, 296},
    {"CThostFtdcUserLogoutField", sizeof(CThostFtdcUserLogoutField), 27, 27},
    {"CThostFtdcRspInfoField", sizeof(CThostFtdcRspInfoField), 88, 88},
    {"CThostFtdcSpecificInstrumentField", sizeof(CThostFtdcSpecificInstrumentField), 112, 112},
    {"CThostFtdcForQuoteRspField", sizeof(CThostFtdcForQuoteRspField), 169, 169},
    {"CThostFtdcMulticastInstrumentField", sizeof(CThostFtdcMulticastInstrumentField), 152, 144},
    {"CThostFtdcFensUserInfoField", sizeof(CThostFtdcFensUserInfoField), 28, 28},
    {"CThostFtdcQryMulticastInstrumentField", sizeof(CThostFtdcQryMulticastInstrumentField), 116, 116},
};

// Walks the whole table even after a mismatch, because EXPECT_EQ records a failure and carries on.
// A field with a wrong width also moves the fields behind it, so within one record the first row
// reported is the one nearest to the cause.
TEST(RecordLayoutTest, EveryFieldOffsetMatchesTheVendorLayout) {
  for (const FieldRow& row : kFields) {
    // The comparison below has the same text for every row; the trace adds record and field name
    // to a failure. It lasts until the end of the loop body, so each row gets its own label.
    SCOPED_TRACE(std::string(row.record) + "::" + row.field);
    // kDoubleAlign4 is a compile-time constant, so a given build uses the same column for all
    // rows.
    EXPECT_EQ(row.actual, kDoubleAlign4 ? row.expected_align4 : row.expected_align8);
  }
}

// Complements the offset test: a last field of the wrong length leaves every offset unchanged and
// shows up only in the size, provided the tail padding doesn't absorb the difference.
TEST(RecordLayoutTest, EveryRecordSizeMatchesTheVendorLayout) {
  for (const SizeRow& row : kSizes) {
    SCOPED_TRACE(row.record);
    EXPECT_EQ(row.actual, kDoubleAlign4 ? row.expected_align4 : row.expected_align8);
  }
  // The record the library relies on most, on both of its targets.
  if (!kDoubleAlign4) {
    // Repeats the first row of kSizes as a literal, so a change to that row alone can't alter the
    // expected size unnoticed. The suffix u keeps the comparison with the unsigned sizeof result
    // free of a signed/unsigned mismatch.
    EXPECT_EQ(sizeof(CThostFtdcDepthMarketDataField), 584u);
  }
}

// Trivial records can be copied with memcpy and cleared with memset, and declaring one as a local
// variable without an initializer leaves its contents indeterminate. A constructor or a default
// member initializer added to one of the checked records would make this test fail.
TEST(RecordLayoutTest, RecordsArePlainData) {
  EXPECT_TRUE(std::is_trivial_v<CThostFtdcDepthMarketDataField>);
  // Standard layout is also what makes offsetof unconditionally valid, and the kFields table
  // depends on that. A virtual method, or a mix of public and private fields, would end it.
  EXPECT_TRUE(std::is_standard_layout_v<CThostFtdcDepthMarketDataField>);
  EXPECT_TRUE(std::is_trivial_v<CThostFtdcRspUserLoginField>);
  EXPECT_TRUE(std::is_trivial_v<CThostFtdcReqUserLoginField>);
}

// Under the Itanium C++ ABI (Linux and MinGW alike) a pointer to a virtual member function
// holds 1 + the byte offset of its vtable slot.
template <class F>
std::ptrdiff_t SlotOf(F member) {
  // The conversion relies on a member pointer being two machine words, 16 bytes on x86-64 and 8 on
  // 32-bit targets. Where it is a single word, as MSVC uses for classes with single inheritance,
  // the build stops here, before memcpy could read past the end of member.
  static_assert(sizeof(F) == 2 * sizeof(std::ptrdiff_t));
  // The first word identifies the function, the second is the adjustment applied to the this
  // pointer. Only the first is needed, since the classes tested here have no base classes.
  std::ptrdiff_t words[2];
  // A member function pointer can't be cast to an integer, so its bytes are copied instead.
  std::memcpy(words, &member, sizeof(words));
  // For slot 3 on x86-64 the word is 1 + 3 * 8 = 25, and (25 - 1) / 8 gives 3; with 4-byte
  // pointers it is 13, and 12 / 4 gives 3 again. The cast keeps the division signed, because
  // sizeof yields an unsigned value.
  return (words[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

// With no base class and no virtual destructor, slots are numbered from 0 in declaration order. A
// method inserted after Join would turn GetTradingDay into slot 4 and make every later check fail
// too. Taking the address of a pure virtual method needs neither an object nor a definition, so
// these checks run without creating an API object.
TEST(ClassLayoutTest, MdApiVirtualsAreInVendorOrder) {
  using A = CThostFtdcMdApi;
  // Slot 0 is stored as the word 1. The added 1 is what tells it apart from a null member pointer,
  // whose first word is 0.
  EXPECT_EQ(SlotOf(&A::Release), 0);
  EXPECT_EQ(SlotOf(&A::Init), 1);
  EXPECT_EQ(SlotOf(&A::Join), 2);
  EXPECT_EQ(SlotOf(&A::GetTradingDay), 3);
  EXPECT_EQ(SlotOf(&A::RegisterFront), 4);
  EXPECT_EQ(SlotOf(&A::RegisterNameServer), 5);
  // Slot order is not call order: RegisterFensUserInfo comes after RegisterNameServer in the
  // table, although it has to be called before it.
  EXPECT_EQ(SlotOf(&A::RegisterFensUserInfo), 6);
  EXPECT_EQ(SlotOf(&A::RegisterSpi), 7);
  // The four subscription methods have identical signatures. If two of them traded places, callers
  // would still compile and would silently send the wrong request, so only the slot numbers reveal
  // a swap.
  EXPECT_EQ(SlotOf(&A::SubscribeMarketData), 8);
  EXPECT_EQ(SlotOf(&A::UnSubscribeMarketData), 9);
  EXPECT_EQ(SlotOf(&A::SubscribeForQuoteRsp), 10);
  EXPECT_EQ(SlotOf(&A::UnSubscribeForQuoteRsp), 11);
  EXPECT_EQ(SlotOf(&A::ReqUserLogin), 12);
  EXPECT_EQ(SlotOf(&A::ReqUserLogout), 13);
  // The last slot. On x86-64 the stored word is 1 + 14 * 8 = 113, and (113 - 1) / 8 gives 14.
  EXPECT_EQ(SlotOf(&A::ReqQryMulticastInstrument), 14);
  // No destructor slot and no way to delete the object from outside.
  EXPECT_FALSE(std::has_virtual_destructor_v<A>);
  // The destructor is protected, so a delete through a CThostFtdcMdApi pointer doesn't compile for
  // a consumer, while a derived implementation can still be destroyed from its own code.
  EXPECT_FALSE(std::is_destructible_v<A>);
  EXPECT_TRUE(std::is_abstract_v<A>);
  EXPECT_EQ(sizeof(A), sizeof(void*));  // the table pointer only
}

// Here the calls go the other way: the library calls through the table of a class that the
// consumer derives. A shifted slot would make it run a different callback of the consumer,
// possibly with parameters of another type.
TEST(ClassLayoutTest, MdSpiCallbacksAreInVendorOrder) {
  using S = CThostFtdcMdSpi;
  EXPECT_EQ(SlotOf(&S::OnFrontConnected), 0);
  EXPECT_EQ(SlotOf(&S::OnFrontDisconnected), 1);
  EXPECT_EQ(SlotOf(&S::OnHeartBeatWarning), 2);
  EXPECT_EQ(SlotOf(&S::OnRspUserLogin), 3);
  EXPECT_EQ(SlotOf(&S::OnRspUserLogout), 4);
  // This callback sits between the logout response and OnRspError. Without it OnRspError and all
  // callbacks after it would move down by one slot.
  EXPECT_EQ(SlotOf(&S::OnRspQryMulticastInstrument), 5);
  EXPECT_EQ(SlotOf(&S::OnRspError), 6);
  // The four subscription responses share one parameter list, so, as with the requests, swapping
  // two of them would go unnoticed by the compiler.
  EXPECT_EQ(SlotOf(&S::OnRspSubMarketData), 7);
  EXPECT_EQ(SlotOf(&S::OnRspUnSubMarketData), 8);
  EXPECT_EQ(SlotOf(&S::OnRspSubForQuoteRsp), 9);
  EXPECT_EQ(SlotOf(&S::OnRspUnSubForQuoteRsp), 10);
  EXPECT_EQ(SlotOf(&S::OnRtnDepthMarketData), 11);
  EXPECT_EQ(SlotOf(&S::OnRtnForQuoteRsp), 12);
  // Without a virtual destructor, deleting a consumer's object through a CThostFtdcMdSpi pointer
  // is undefined behaviour. The consumer keeps ownership and destroys it as its own type.
  EXPECT_FALSE(std::has_virtual_destructor_v<S>);
  EXPECT_FALSE(std::is_abstract_v<S>);  // every callback has an empty body
  // The class holds nothing but the table pointer. A data member added here would change the base
  // part of every consumer class derived from it.
  EXPECT_EQ(sizeof(S), sizeof(void*));
}

// The real check happens at compile time: the assignments below are accepted only if return and
// parameter types match exactly. Default arguments are not part of a function's type and are not
// covered.
TEST(ClassLayoutTest, CreatorHasTheVendorSignature) {
  // The 6.7.11 form: const char*, const bool, const bool, bool (the MSVC name depends on it).
  using Creator = CThostFtdcMdApi* (*)(const char*, bool, bool, bool);
  // The alias can use plain bool because const on a by-value parameter doesn't belong to the
  // function type. Taking the address also makes the linker require a definition, so this test has
  // to be linked with an implementation of the API.
  Creator creator = &CThostFtdcMdApi::CreateFtdcMdApi;
  // Gives the variable a use; the address of an existing function is never null.
  EXPECT_NE(creator, nullptr);
  using Version = const char* (*)();
  // Same compile-time and link-time check for the version function, which takes no arguments.
  Version version = &CThostFtdcMdApi::GetApiVersion;
  EXPECT_NE(version, nullptr);
}

}  // namespace
