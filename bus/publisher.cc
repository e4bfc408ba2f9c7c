/*
 * Sends the records of the data directory's files to the stream and remembers per file how far the
 * stream has confirmed them. One thread, Run, does the work in turns: it collects changed files in
 * a dirty set, scans them from their cursors into a round of records, publishes the round and
 * moves the cursors on when the acknowledgements are in. The client's threads report those through
 * OnAck, which touches just the counters and the status text. A failure drops what is in flight
 * and reads it again from the unmoved cursors. Finish must come after Start; it sets a deadline,
 * joins the thread and then releases the link.
 */
#include "bus/publisher.h"

#include <deque>
#include <map>
#include <set>

#include "bus/change_watch.h"
#include "bus/cursor_file.h"
#include "bus/record_scanner.h"

namespace torva::bus {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kSaveInterval = std::chrono::seconds(1);
constexpr auto kStreamRetry = std::chrono::seconds(1);
constexpr auto kRoundRetry = std::chrono::milliseconds(200);
constexpr auto kEstimateInterval = std::chrono::seconds(1);
// How far before a noticed loss of connection acknowledged rounds are undone; the history is kept
// for twice as long.
constexpr auto kRewindSpan = std::chrono::seconds(3);

// Records a file holds by its size, for the waiting estimate.
uint64_t RecordsBySize(const std::string& relative, uint64_t size) {
  const auto layout = ParseDataFile(relative);
  if (!layout) return 0;
  if (size < layout->header_size()) return 0;
  return (size - layout->header_size()) / layout->record_size();
}

}  // namespace

Publisher::Publisher(std::string data_dir, PublishSettings settings)
    : data_dir_(std::move(data_dir)), settings_(std::move(settings)) {}

// Destroying a joinable std::thread would end the program, so a publisher that was not finished is
// finished here with no time to catch up.
Publisher::~Publisher() {
  if (thread_.joinable()) {
    std::string ignored;
    Finish(std::chrono::milliseconds(0), &ignored);
  }
}

// Runs on a thread of the client library, hence the atomic counters and the lock in NoteProblem.
// The handler owns the message and has to free it on both paths.
void Publisher::OnAck(jsCtx*, natsMsg* message, jsPubAck* ack, jsPubAckErr* failure, void* self) {
  auto* publisher = static_cast<Publisher*>(self);
  if (ack != nullptr && failure == nullptr) {
    publisher->acked_.fetch_add(1);
  } else {
    if (failure != nullptr && failure->ErrText != nullptr) publisher->NoteProblem(failure->ErrText);
    publisher->failed_.fetch_add(1);
  }
  natsMsg_Destroy(message);
}

void Publisher::NoteProblem(const std::string& text) {
  std::lock_guard<std::mutex> lock(status_mutex_);
  status_.problem = text;
}

bool Publisher::Start(std::string* error) {
  jsOptions options;
  jsOptions_Init(&options);
  // Records in flight stay below the window and a round adds at most round_records
  // messages, so the client's own limit is never reached (it would stall this thread).
  options.PublishAsync.MaxPending =
      static_cast<int64_t>(InFlightWindow() + settings_.round_records) + 1024;
  options.PublishAsync.AckHandler = &Publisher::OnAck;
  // The handler gets this object as a bare pointer, so the publisher must outlive the link.
  options.PublishAsync.AckHandlerClosure = this;
  link_ = NatsLink::Open(settings_.servers, "torva record", &options, error);
  if (link_ == nullptr) return false;
  {
    std::lock_guard<std::mutex> lock(status_mutex_);
    unreachable_since_ = Clock::now();
  }
  thread_ = std::thread([this] { Run(); });
  return true;
}

// On false, earlier messages of the round may already be on their way. The caller then sets
// failed_, so that the next turn drops them and reads their files again.
bool Publisher::SendRound(const std::vector<BusRecord>& records) {
  for (const auto run : SplitIntoRuns(records)) {
    std::string error;
    NatsMessage message = ToMessage(run, &error);
    if (message == nullptr) {
      NoteProblem(error);
      return false;
    }
    // The client takes the message over when the call succeeds; on failure it is still ours to
    // free.
    natsMsg* raw = message.release();
    const natsStatus s = js_PublishMsgAsync(link_->jetstream(), &raw, nullptr);
    if (s != NATS_OK) {
      natsMsg_Destroy(raw);
      NoteProblem("publish: " + bus::StatusText(s));
      return false;
    }
    ++sent_;
  }
  return true;
}

// Leaves nothing in flight and all three counters at zero, so that the `end` of later rounds
// counts from zero again. The counters are reset last, because a late handler would otherwise add
// an old answer to the new count.
void Publisher::DropUnanswered() {
  // Whatever the stream has not answered is dropped: its files are read again.
  jsPubOptions wait;
  jsPubOptions_Init(&wait);
  wait.MaxWait = 100;
  js_PublishAsyncComplete(link_->jetstream(), &wait);
  natsMsgList pending{};
  if (js_PublishAsyncGetPendingList(&pending, link_->jetstream()) == NATS_OK) {
    natsMsgList_Destroy(&pending);
  }
  // A handler that was already running when the list was taken finishes first.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  sent_ = 0;
  acked_ = 0;
  failed_ = 0;
}

void Publisher::Run() {
  CursorState state;
  const std::string cursor_path = CursorFilePath(data_dir_, settings_.stream.name);
  std::string error;
  if (!LoadCursors(cursor_path, &state, &error)) NoteProblem(error + " (publishing everything)");
  Cursors& cursors = state.files;

  ChangeWatch watch(data_dir_);
  bool watching = watch.Start(&error);
  if (!watching) NoteProblem(error);
  std::map<std::string, FileStamp> stamps;
  std::set<std::string> dirty;
  // Compares each file with the stamp seen before and marks the changed ones. Clearing `stamps`
  // first therefore makes a sweep mark the whole directory, apart from files whose stamp equals a
  // default one.
  auto sweep = [&] {
    for (const auto& [file, stamp] : SweepDataFiles(data_dir_)) {
      auto& known = stamps[file];
      if (!(known == stamp)) {
        known = stamp;
        dirty.insert(file);
      }
    }
  };
  sweep();

  // Rounds sent and not yet acknowledged, oldest first. A round's cursors become the
  // published state once the stream has acknowledged every message up to its end.
  struct Round {
    uint64_t end = 0;  // messages sent up to and including this round
    std::map<std::string, FileCursor> next;
    uint64_t records = 0;
    Clock::time_point sent;
  };
  std::deque<Round> in_flight;
  // What acknowledged rounds replaced, for the last few seconds. A stream whose every node
  // stopped at once may lose what it acknowledged just before (its nodes write to disk a
  // moment after they answer), so after a lost connection the files go out again from
  // where they stood a little before; the message ids keep the rest from being stored
  // twice.
  struct Replaced {
    Clock::time_point when;
    std::map<std::string, FileCursor> before;
  };
  // Oldest first: rounds are appended as they are acknowledged and pruned from the front.
  std::deque<Replaced> history;
  Clock::time_point lost_at{};
  bool rewind_pending = false;
  std::map<std::string, FileCursor> ahead;  // cursors after the rounds in flight
  uint64_t in_flight_records = 0;

  auto last_sweep = Clock::now();
  auto last_save = Clock::now();
  auto last_stream_try = Clock::now() - kStreamRetry;
  auto last_estimate = Clock::now() - kEstimateInterval;
  bool stream_ready = false;
  bool cursors_changed = false;
  bool final_sweep_done = false;
  std::string resume_after;  // round robin over the changed files

  while (true) {
    // Read once per turn, so that the last sweep and the exit check below see the same answer.
    const bool finishing = finishing_.load();
    // With rounds in flight the wait is 1 ms, to notice acknowledgements soon; an idle turn waits
    // up to 50 ms for a change, and a turn with changed files and nothing in flight does not wait.
    const int wait_ms = !in_flight.empty() ? 1 : (dirty.empty() && !finishing ? 50 : 0);
    const bool complete = watching && watch.Wait(wait_ms, &dirty);
    if (!complete && !watching) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Sweeping makes up for changes the watch did not report. When finishing, one more sweep runs
    // once nothing is in flight, to catch records written just before Finish.
    if (!complete || Clock::now() - last_sweep >= settings_.sweep_interval ||
        (finishing && !final_sweep_done && in_flight.empty())) {
      sweep();
      last_sweep = Clock::now();
      if (finishing && in_flight.empty()) final_sweep_done = true;
    }
    const bool connected = link_->connected();
    if (!connected && !rewind_pending) {
      rewind_pending = true;
      lost_at = Clock::now();
    }
    // Waits until nothing is in flight, because a round acknowledged after the rewind would move
    // the cursors forward again. With a loss noticed at second 100, rounds acknowledged from
    // second 97 on are undone.
    if (connected && rewind_pending && in_flight.empty()) {
      rewind_pending = false;
      // Newest first, so that each file ends at its earliest state in the span.
      for (auto it = history.rbegin(); it != history.rend(); ++it) {
        if (it->when < lost_at - kRewindSpan) break;
        for (const auto& [file, cursor] : it->before) {
          cursors[file] = cursor;
          dirty.insert(file);
          cursors_changed = true;
        }
      }
      history.clear();
    }
    // The stream check may clear the cursors, so it too waits for the rounds in flight, which were
    // built on them.
    if (connected && !stream_ready && in_flight.empty() &&
        Clock::now() - last_stream_try >= kStreamRetry) {
      last_stream_try = Clock::now();
      int64_t created = 0;
      stream_ready = EnsureStream(link_->jetstream(), settings_.stream, &created, &error);
      NoteProblem(stream_ready ? "" : error);
      if (stream_ready && created != state.stream_created) {
        // Another stream than the one the cursors describe: it holds none of the files.
        if (state.stream_created != 0 || !cursors.empty()) {
          cursors.clear();
          // Without the old stamps the sweep sees the files as changed and they are published from
          // the start.
          stamps.clear();
          sweep();
        }
        state.stream_created = created;
        cursors_changed = true;
      }
    }

    // Acknowledged rounds move the cursors on.
    while (!in_flight.empty() && failed_.load() == 0 && acked_.load() >= in_flight.front().end) {
      Round& round = in_flight.front();
      Replaced replaced{Clock::now(), {}};
      for (auto& [file, cursor] : round.next) {
        if (!(cursors[file] == cursor)) cursors_changed = true;
        // The old cursor has to be saved before the next line overwrites it; for a new file this
        // is the default cursor, and a rewind starts that file from there.
        replaced.before.emplace(file, cursors[file]);
        cursors[file] = std::move(cursor);
      }
      history.push_back(std::move(replaced));
      while (!history.empty() && Clock::now() - history.front().when > kRewindSpan * 2) {
        history.pop_front();
      }
      if (round.records > 0) {
        std::lock_guard<std::mutex> lock(status_mutex_);
        status_.published += round.records;
        status_.problem.clear();
      }
      in_flight_records -= round.records;
      in_flight.pop_front();
      // Until then `ahead` may keep entries of retired rounds, which does no harm: they are at
      // least as far on as the cursors.
      if (in_flight.empty()) ahead.clear();
    }
    // A refusal or a round unanswered for too long: everything in flight is read again.
    const bool overdue = !in_flight.empty() &&
                         Clock::now() - in_flight.front().sent >=
                             std::chrono::milliseconds(settings_.ack_wait_ms);
    bool round_failed = false;
    if (failed_.load() != 0 || overdue) {
      if (overdue) NoteProblem("no acknowledgement from the stream");
      DropUnanswered();
      for (const auto& round : in_flight) {
        // The cursors were not moved for these rounds and `ahead` is cleared, so the next scan
        // starts at the last acknowledged state.
        for (const auto& [file, cursor] : round.next) dirty.insert(file);
      }
      in_flight.clear();
      in_flight_records = 0;
      ahead.clear();
      stream_ready = false;  // ask again: the stream may be gone or leaderless
      round_failed = true;
    }

    if (connected && stream_ready && !round_failed && !dirty.empty() &&
        in_flight_records < InFlightWindow()) {
      std::vector<BusRecord> records;
      Round round;
      std::vector<std::string> done;
      // Starts behind the file visited last, so that one busy file cannot starve the others: with
      // a, b and c changed and b visited last, the order is c, a, b.
      auto it = dirty.upper_bound(resume_after);
      for (size_t visited = 0, total = dirty.size();
           visited < total && records.size() < settings_.round_records; ++visited, ++it) {
        if (it == dirty.end()) it = dirty.begin();
        const std::string& file = *it;
        resume_after = file;
        const auto known = ahead.find(file);
        // Reading goes on behind what is already in flight; starting at the published cursor would
        // send those records again.
        const FileCursor& from = known != ahead.end() ? known->second : cursors[file];
        auto scan = ScanFile(data_dir_, file, from, settings_.round_records - records.size(), &error);
        if (!scan) {
          NoteProblem(error);
          done.push_back(file);  // a later sweep brings it back
          continue;
        }
        for (auto& record : scan->records) records.push_back(std::move(record));
        // A cursor may move without a record to send. The round is queued all the same, so that
        // the move takes effect after the rounds before it.
        if (!(scan->cursor == from)) round.next[file] = scan->cursor;
        if (!scan->more) done.push_back(file);
      }
      // Erased after the loop, because `it` and `file` there refer into the set.
      for (const auto& file : done) dirty.erase(file);
      if (!round.next.empty()) {
        if (SendRound(records)) {
          for (const auto& [file, cursor] : round.next) ahead[file] = cursor;
          round.end = sent_.load();
          round.records = records.size();
          round.sent = Clock::now();
          in_flight_records += round.records;
          in_flight.push_back(std::move(round));
        } else {
          failed_ = 1;  // handled above on the next turn
          // Files read to their end were just taken out of the set; the round did not go out, so
          // they go back in.
          for (const auto& [file, cursor] : round.next) dirty.insert(file);
        }
      }
    }

    if (!(connected && stream_ready) && Clock::now() - last_estimate >= kEstimateInterval) {
      last_estimate = Clock::now();
      uint64_t waiting = 0;
      for (const auto& file : dirty) {
        const uint64_t present = RecordsBySize(file, stamps[file].size);
        const uint64_t held = cursors.count(file) ? cursors[file].records : 0;
        // A file can hold fewer records than its cursor says, for instance 8 against 10; it then
        // adds nothing, where the subtraction would wrap.
        if (present > held) waiting += present - held;
      }
      std::lock_guard<std::mutex> lock(status_mutex_);
      status_.waiting = waiting;
    } else if (connected && stream_ready && dirty.empty()) {
      std::lock_guard<std::mutex> lock(status_mutex_);
      status_.waiting = 0;
    }
    {
      std::lock_guard<std::mutex> lock(status_mutex_);
      // Both lines compare with the state of the turn before, so they must run before
      // status_.connected is updated. The empty time point stands for "not unreachable".
      if (connected && !status_.connected) unreachable_since_ = {};
      if (!connected && status_.connected) unreachable_since_ = Clock::now();
      status_.connected = connected;
      status_.stream_ready = stream_ready;
    }
    if (cursors_changed && (Clock::now() - last_save >= kSaveInterval || finishing)) {
      if (!SaveCursors(cursor_path, state, &error)) NoteProblem(error);
      cursors_changed = false;
      last_save = Clock::now();
    }
    if (finishing) {
      // All three are needed: the set can be empty before the last sweep has looked, and sent
      // rounds still await their answer.
      if (dirty.empty() && final_sweep_done && in_flight.empty()) break;
      if (Clock::now().time_since_epoch().count() >= finish_deadline_ns_.load()) {
        left_behind_ = true;
        break;
      }
    }
    if (round_failed || (!connected && !dirty.empty())) std::this_thread::sleep_for(kRoundRetry);
  }
  // These rounds did not reach the cursors, so the next run on this directory reads their records
  // again.
  if (!in_flight.empty()) DropUnanswered();
  if (cursors_changed && !SaveCursors(cursor_path, state, &error)) NoteProblem(error);
}

PublishStatus Publisher::status() const {
  std::lock_guard<std::mutex> lock(status_mutex_);
  PublishStatus status = status_;
  if (!status.connected && unreachable_since_ != Clock::time_point{}) {
    status.unreachable_seconds =
        std::chrono::duration<double>(Clock::now() - unreachable_since_).count();
  }
  return status;
}

std::string Publisher::StatusText() const {
  // One snapshot serves the whole text, so its parts belong to the same moment.
  const PublishStatus now = status();
  if (!now.connected) {
    return "bus unreachable for " + std::to_string(static_cast<int>(now.unreachable_seconds)) +
           " s, recording goes on; " + std::to_string(now.waiting) +
           " records wait in the files";
  }
  if (!now.stream_ready) return "bus: " + (now.problem.empty() ? "no stream yet" : now.problem);
  std::string text = "bus: " + std::to_string(now.published) + " published";
  if (now.waiting > 0) text += ", catching up " + std::to_string(now.waiting);
  return text;
}

bool Publisher::Finish(std::chrono::milliseconds wait, std::string* report) {
  if (!thread_.joinable()) {
    *report = "the publisher never started";
    return false;
  }
  // The deadline is stored before the flag: Run reads the flag first and could otherwise meet the
  // old deadline and give up at once.
  finish_deadline_ns_ = (Clock::now() + wait).time_since_epoch().count();
  finishing_ = true;
  thread_.join();
  const PublishStatus last = status();
  const bool complete = !left_behind_.load();
  *report = std::to_string(last.published) + " records published to stream " +
            settings_.stream.name + " on " + link_->servers_text();
  if (!complete) {
    *report += "; the bus did not take everything in time: the rest waits in the files and "
               "goes out with the next publishing run on this data directory (torva record "
               "--publish or torva publish)";
    if (!last.problem.empty()) *report += " (" + last.problem + ")";
  }
  // Run uses the link until the join above, and the report needs its server list, so it goes last.
  link_.reset();
  return complete;
}

}  // namespace torva::bus
