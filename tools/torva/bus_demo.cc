// torva demo --bus: a local nats-server, the recording published to it and a mirror
// writing beside it; at the end the two folders are compared file by file.
#include "tools/torva/bus_demo.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>

#include "bus/data_compare.h"
#include "bus/mirror.h"
#include "bus/nats_server_process.h"
#include "bus/publisher.h"

namespace torva::tool {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs the whole demo inside the recorder's own process. Start brings up server, publisher and
// mirror thread in that order, and Finish takes them down after comparing the two folders.
// StatusText uses publisher_, so it may be called only after Start has created it.
class BusDemo : public RecordingCompanion {
 public:
  // Joins the thread before the members go: the thread uses server_, mirror_dir_ and mirrored_,
  // and destroying a std::thread that is still joinable ends the process.
  ~BusDemo() override { StopMirror(); }

  bool Start(const std::string& data_dir, std::string* error) override {
    data_dir_ = data_dir;
    mirror_dir_ = (fs::path(data_dir) / "mirror").string();
    bus::NatsServerConfig server;
    server.folder = (fs::path(data_dir) / "bus-server").string();
    // Comes first because url() is read for both the publisher and the mirror. Both early returns
    // happen before the thread exists, so a failed Start leaves nothing to join.
    if (!server_.Start(server, error)) return false;
    bus::PublishSettings settings;
    settings.servers = {server_.url()};
    publisher_ = std::make_unique<bus::Publisher>(data_dir, settings);
    if (!publisher_->Start(error)) return false;
    mirror_thread_ = std::thread([this] {
      bus::MirrorSettings mirror;
      mirror.servers = {server_.url()};
      bus::RunMirror(mirror_dir_, mirror, [this] { return stop_mirror_.load(); },
                     [this](const bus::MirrorProgress& progress) {
                       // Written on the mirror thread and read by StatusText, hence the atomic.
                       mirrored_ = progress.written;
                     });
    });
    notice_ = "demo bus: nats-server on " + server_.url() + ", mirror writing into " + mirror_dir_;
    return true;
  }

  std::string StatusText() const override {
    return publisher_->StatusText() + " | mirror " + std::to_string(mirrored_.load()) + " written";
  }

  // Hands the notice out once; later calls get an empty string.
  std::string TakeNotice() override { return std::exchange(notice_, std::string()); }

  bool Finish(std::string* report) override {
    std::string published;
    const bool complete = publisher_->Finish(std::chrono::seconds(20), &published);
    // The mirror catches up: compare until the folders agree or time is up.
    bus::Comparison comparison;
    // This wait is counted from the end of the publisher's own wait of up to 20 seconds, not
    // shared with it.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      comparison = bus::CompareDataFiles(data_dir_, mirror_dir_);
    } while (!comparison.identical() && Clock::now() < deadline);
    // The server is stopped after the mirror thread has ended, since the mirror is its client.
    StopMirror();
    server_.Stop();
    *report = published + "\nmirror: " + mirror_dir_ + ": ";
    if (comparison.identical()) {
      *report += std::to_string(comparison.files) + " binary tick and bar files, " +
                 std::to_string(comparison.bytes) + " bytes, byte-identical to the recorder's";
    } else {
      *report += std::to_string(comparison.differ.size()) + " of " +
                 std::to_string(comparison.files) + " files differ, first " +
                 comparison.differ.front();
    }
    // Two folders without a single file also agree, so zero files compared counts as a failure.
    return complete && comparison.identical() && comparison.files > 0;
  }

 private:
  // May be called repeatedly, or before Start: joinable() is false without a running thread, so
  // Finish followed by the destructor joins once. The flag must be set before the join, as
  // RunMirror learns through it that it should return.
  void StopMirror() {
    stop_mirror_ = true;
    if (mirror_thread_.joinable()) mirror_thread_.join();
  }

  std::string data_dir_;
  std::string mirror_dir_;
  bus::NatsServerProcess server_;
  std::unique_ptr<bus::Publisher> publisher_;
  std::thread mirror_thread_;
  std::atomic<bool> stop_mirror_{false};
  std::atomic<uint64_t> mirrored_{0};
  std::string notice_;
};

}  // namespace

std::unique_ptr<RecordingCompanion> MakeBusDemo() { return std::make_unique<BusDemo>(); }

}  // namespace torva::tool
