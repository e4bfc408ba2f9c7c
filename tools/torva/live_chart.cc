// The live chart served with cpp-httplib.
#include "tools/torva/live_chart.h"

#include <httplib.h>

#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "tools/torva/live_bars.h"

namespace torva::tool {
namespace {

constexpr auto kKeepAlive = std::chrono::seconds(10);
// Forming bars change with every tick: a viewer gets at most this many updates a second.
constexpr auto kCoalesce = std::chrono::milliseconds(100);

// One delta as the data of a server-sent event (see the page's onmessage).
std::string EventText(const LiveDelta& delta) {
  // Dumping as JSON escapes quotes and line breaks, so the event stays on one data line; the
  // replace handler substitutes invalid UTF-8 where the default would throw.
  const std::string name =
      nlohmann::json(delta.instrument).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const std::string note =
      nlohmann::json(delta.note).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return "data: {\"i\":" + name + ",\"from\":" + std::to_string(delta.from) +
         ",\"bars\":" + ChartRowsJson(delta.rows) + ",\"note\":" + note + "}\n\n";
}

// Joins two sides through LiveBars: the listener calls feed it, and each open /events response
// drains it with its own cursor. The page is built once and holds no bars; they reach it through
// the stream.
class HttpLiveChart final : public LiveChart {
 public:
  bool Start(const LiveChartOptions& options, std::string* error) {
    ChartPageInput input;
    input.title = options.title;
    input.live = true;
    input.colours = options.colours;
    for (const std::string& name : options.instruments) {
      ChartInstrument instrument;
      instrument.name = name;
      input.instruments.push_back(instrument);
    }
    // Built before the server listens, so request threads only read it.
    page_ = BuildChartPage(input);

    server_.Get("/", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(page_, "text/html; charset=utf-8");
    });
    server_.Get("/events", [this](const httplib::Request&, httplib::Response& response) {
      ++viewers_;
      ++viewers_seen_;
      // The provider runs repeatedly after this handler has returned, so the lambda shares
      // ownership of the cursor.
      auto cursor = std::make_shared<LiveCursor>();
      response.set_header("Cache-Control", "no-cache");
      response.set_chunked_content_provider(
          "text/event-stream",
          [this, cursor](size_t /*offset*/, httplib::DataSink& sink) {
            return Stream(*cursor, sink);
          },
          [this](bool /*success*/) { --viewers_; });
    });
    const std::string& host = options.address.host;
    // Port 0 lets the system choose a free port; a failed bind gives -1 on either path.
    const int port = options.address.port == 0 ? server_.bind_to_any_port(host)
                                                : (server_.bind_to_port(host, options.address.port)
                                                       ? options.address.port
                                                       : -1);
    if (port <= 0) {
      *error = "the live chart cannot listen on " + host + ":" +
               std::to_string(options.address.port);
      return false;
    }
    url_ = "http://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
           std::to_string(port) + "/";
    // Binding is already done, so a failure was reported to the caller and url_ holds the real
    // port; this thread only runs the blocking accept loop.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    return true;
  }

  ~HttpLiveChart() override { Finish(); }

  std::string url() const override { return url_; }

  std::string Finish() override {
    // Not joinable when Start failed or Finish ran before, so the destructor may call this again.
    if (thread_.joinable()) {
      // Must precede the join: a stream waiting for a change would otherwise hold its server
      // thread for up to kKeepAlive.
      bars_.Stop();
      server_.stop();
      thread_.join();
    }
    // Counts /events requests, so a page that reconnects counts again.
    return "live chart served " + std::to_string(viewers_seen_.load()) + " viewers";
  }

  void OnRecordedTick(const std::string& instrument, const TickData& tick) override {
    bars_.OnTick(instrument, tick);
  }

  void OnBar(int32_t code, const std::string& instrument, const KlineData& bar) override {
    if (code == kEventBar60s) bars_.OnBar(instrument, bar);
    if (code == kEventBar5s) bars_.OnFiveSecondBar(instrument, bar);
  }

 private:
  // One turn of a viewer's stream: waits for a change (or sends a keep-alive comment),
  // then what the viewer lacks. Ends the stream once the chart stops.
  bool Stream(LiveCursor& cursor, httplib::DataSink& sink) {
    // True on a timeout as well; false only once stopped, when done() closes the chunked response
    // properly.
    if (!bars_.WaitForChange(cursor, kKeepAlive)) {
      sink.done();
      return true;
    }
    std::string text;
    for (const LiveDelta& delta : bars_.TakeDeltas(&cursor)) text += EventText(delta);
    // A line starting with a colon is a comment in server-sent events, so the browser ignores it
    // while the connection sees traffic.
    if (text.empty()) text = ": still recording\n\n";
    // A failed write means the viewer has gone; returning false ends the stream.
    if (!sink.write(text.data(), text.size())) return false;
    // Changes during the pause pile up in LiveBars and go out as one delta per instrument.
    std::this_thread::sleep_for(kCoalesce);
    return true;
  }

  httplib::Server server_;
  LiveBars bars_;
  std::string page_;
  std::string url_;
  std::thread thread_;
  std::atomic<int> viewers_{0};
  std::atomic<int> viewers_seen_{0};
};

}  // namespace

bool LiveChartAvailable() { return true; }

std::unique_ptr<LiveChart> StartLiveChart(const LiveChartOptions& options, std::string* error) {
  std::string library_error;
  if (!ChartLibraryPresent(&library_error)) {
    *error = library_error;
    return nullptr;
  }
  auto chart = std::make_unique<HttpLiveChart>();
  // On failure the chart is destroyed here without a thread to join.
  if (!chart->Start(options, error)) return nullptr;
  return chart;
}

}  // namespace torva::tool
