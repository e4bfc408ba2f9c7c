/*
 * Builds a JSON tree from a vendor record and prints it as text. Each object goes through
 * AscendingObject: the five book levels first, then the document that takes them in. The tree's
 * nodes and arrays come from the scratch arena, spilling to the heap when it is full, while the
 * characters of longer texts and the printed result use ordinary std::string memory.
 */
#include "dispatch/tick_json_document.h"

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dispatch/scratch_arena.h"
#include "core/vendor_text.h"

namespace torva {
namespace {

// The library's default JSON type (ordered std::map objects, std::string texts) with
// its containers in the tick's scratch arena.
using Json = nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t,
                                  std::uint64_t, double, ScratchAllocator>;

constexpr int kIndent = 4;

// Fills a JSON object whose members are added in ascending key order, so that every
// insertion lands at the end of the library's ordered map without a search. The
// order of the printed members is the map's own either way.
class AscendingObject {
 public:
  // The value has to be an object before get_ref, which throws on a type mismatch.
  AscendingObject() : json_(Json::object()), members_(json_.get_ref<Json::object_t&>()) {}

  // With the end as hint, a key greater than the last goes in at constant cost. A key out of order
  // costs a search, and a repeated key is dropped without notice, keeping the first value.
  template <typename Value>
  AscendingObject& Add(const char* key, Value&& value) {
    members_.emplace_hint(members_.end(), key, std::forward<Value>(value));
    return *this;
  }
  template <size_t N>
  AscendingObject& AddText(const char* key, const char (&field)[N]) {
    // The last byte of the field is never taken as text, so an unterminated field loses that byte
    // instead of being read past its end.
    const std::string_view text = VendorText(field, FieldEnd::kLastButOne);
    return Add(key, Json(Json::string_t(text.data(), text.size())));
  }
  // Call it last: the move leaves json_ null, and the map behind members_ then belongs to the
  // returned value.
  Json Take() { return std::move(json_); }

 private:
  // Must stay declared before members_, which is bound to the map inside it during construction.
  Json json_;
  Json::object_t& members_;
};

Json BookLevel(double ask_price, int ask_volume, double bid_price, int bid_volume, int level) {
  return AscendingObject()
      .Add("AskPrice", ask_price)
      .Add("AskVolume", ask_volume)
      .Add("BidPrice", bid_price)
      .Add("BidVolume", bid_volume)
      .Add("Level", level)
      .Take();
}

}  // namespace

std::string MakeTickJsonDocument(const CThostFtdcDepthMarketDataField& tick) {
  // Outlives every container below (declared first, destroyed last).
  ScratchArena arena;
  Json book = Json::array();
  // Memory freed to the arena is not reused, so growing step by step would leave each outgrown
  // block occupying space until the function ends.
  book.get_ref<Json::array_t&>().reserve(5);
  book.push_back(BookLevel(tick.AskPrice1, tick.AskVolume1, tick.BidPrice1, tick.BidVolume1, 1));
  book.push_back(BookLevel(tick.AskPrice2, tick.AskVolume2, tick.BidPrice2, tick.BidVolume2, 2));
  book.push_back(BookLevel(tick.AskPrice3, tick.AskVolume3, tick.BidPrice3, tick.BidVolume3, 3));
  book.push_back(BookLevel(tick.AskPrice4, tick.AskVolume4, tick.BidPrice4, tick.BidVolume4, 4));
  book.push_back(BookLevel(tick.AskPrice5, tick.AskVolume5, tick.BidPrice5, tick.BidVolume5, 5));

  // A new member belongs at its byte-order place, as "PreClosePrice" comes before "PreDelta". The
  // book is moved in, so its five levels are not copied.
  Json document = AscendingObject()
                      .AddText("ActionDay", tick.ActionDay)
                      .Add("AveragePrice", tick.AveragePrice)
                      .Add("BandingLowerPrice", tick.BandingLowerPrice)
                      .Add("BandingUpperPrice", tick.BandingUpperPrice)
                      .Add("ClosePrice", tick.ClosePrice)
                      .Add("CurrDelta", tick.CurrDelta)
                      .AddText("ExchangeID", tick.ExchangeID)
                      .AddText("ExchangeInstID", tick.ExchangeInstID)
                      .Add("HighestPrice", tick.HighestPrice)
                      .AddText("InstrumentID", tick.InstrumentID)
                      .Add("LastPrice", tick.LastPrice)
                      .Add("LowerLimitPrice", tick.LowerLimitPrice)
                      .Add("LowestPrice", tick.LowestPrice)
                      .Add("OpenInterest", tick.OpenInterest)
                      .Add("OpenPrice", tick.OpenPrice)
                      .Add("OrderBook", std::move(book))
                      .Add("PreClosePrice", tick.PreClosePrice)
                      .Add("PreDelta", tick.PreDelta)
                      .Add("PreOpenInterest", tick.PreOpenInterest)
                      .Add("PreSettlementPrice", tick.PreSettlementPrice)
                      .Add("SettlementPrice", tick.SettlementPrice)
                      .AddText("TradingDay", tick.TradingDay)
                      .Add("Turnover", tick.Turnover)
                      .Add("UpdateMillisec", tick.UpdateMillisec)
                      .AddText("UpdateTime", tick.UpdateTime)
                      .Add("UpperLimitPrice", tick.UpperLimitPrice)
                      .Add("Volume", tick.Volume)
                      .Take();
  // The replace handler matters because the default one throws on invalid UTF-8, which would lose
  // the tick. The text does not use the arena, so it can be returned after the arena is gone.
  std::string text =
      document.dump(kIndent, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
  return text;
}

}  // namespace torva
