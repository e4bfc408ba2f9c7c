/*
 * Runs a nats-server as a child process on loopback. Start fills in what the configuration leaves
 * open, writes the server's configuration file, spawns the program and polls its client port until
 * a connection succeeds. From then on pid_ stands for the child: a positive value means a process
 * that still has to be waited for, and -1 means none. Stop and Kill differ in the signal they send
 * and share Wait, which reaps the child and resets pid_.
 */
#include "bus/nats_server_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace torva::bus {
namespace {

namespace fs = std::filesystem;

// A completed connect is the sign that the server listens; the probe connection is closed at once
// without a word of the protocol.
bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

}  // namespace

// Binding with port 0 makes the kernel choose one, and getsockname reads the choice back. The
// socket is closed before returning so that the server can bind the port itself. The result is 0
// when a call fails.
int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

std::string FindNatsServer() {
  if (const char* path = std::getenv("PATH")) {
    std::string list = path;
    size_t start = 0;
    while (start <= list.size()) {
      const size_t colon = list.find(':', start);
      // An empty PATH item means the current directory: "/a::/b" is searched as "/a", "." and
      // "/b".
      const std::string folder = list.substr(start, colon == std::string::npos ? colon : colon - start);
      const fs::path candidate = fs::path(folder.empty() ? "." : folder) / "nats-server";
      if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  for (const char* candidate : {"/usr/sbin/nats-server", "/usr/bin/nats-server"}) {
    if (access(candidate, X_OK) == 0) return candidate;
  }
  return {};
}

NatsServerProcess::~NatsServerProcess() { Stop(); }

std::string NatsServerProcess::url() const {
  return "nats://127.0.0.1:" + std::to_string(config_.client_port);
}

bool NatsServerProcess::Start(NatsServerConfig config, std::string* error) {
  config_ = std::move(config);
  if (config_.executable.empty()) config_.executable = FindNatsServer();
  if (config_.executable.empty()) {
    *error = "nats-server not found (scripts/setup installs it)";
    return false;
  }
  // Chosen before the file is written, because the same number goes into the listen line, the
  // polling below and url().
  if (config_.client_port == 0) config_.client_port = FreeLoopbackPort();
  std::error_code ec;
  fs::create_directories(fs::path(config_.folder) / "jetstream", ec);
  const std::string conf = (fs::path(config_.folder) / "nats.conf").string();
  {
    std::ofstream out(conf);
    out << "server_name: \"" << config_.name << "\"\n"
        << "listen: \"127.0.0.1:" << config_.client_port << "\"\n"
        << "jetstream {\n  store_dir: \"" << (fs::path(config_.folder) / "jetstream").string()
        << "\"\n}\n";
    if (config_.cluster_port != 0) {
      out << "cluster {\n  name: \"torva\"\n  listen: \"127.0.0.1:" << config_.cluster_port
          << "\"\n  routes: [";
      for (size_t i = 0; i < config_.route_ports.size(); ++i) {
        out << (i ? ", " : "") << "\"nats-route://127.0.0.1:" << config_.route_ports[i] << "\"";
      }
      out << "]\n}\n";
    }
    // The flush brings out a failed open as well as a failed write, and the end of this block
    // closes the file before the server reads it.
    if (!out.flush()) {
      *error = "cannot write " + conf;
      return false;
    }
  }
  const std::string log = (fs::path(config_.folder) / "nats.log").string();
  std::vector<std::string> args = {config_.executable, "-c", conf, "-l", log};
  // argv points into the strings of args, which must stay unchanged until the spawn; the list has
  // to end with a null pointer.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, config_.executable.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    // After a failed spawn the value of pid_ is not defined, and Stop must not signal a stray
    // number.
    pid_ = -1;
    *error = "cannot start " + config_.executable;
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!Accepts(config_.client_port)) {
    int status = 0;
    // A server that quits early, for example over its configuration, is noticed here without
    // waiting out the 15 seconds. This call has reaped it, so pid_ is reset and no later signal
    // can hit a reused process id.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      *error = "nats-server ended at start; see " + log;
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      Kill();
      *error = "nats-server did not listen on port " + std::to_string(config_.client_port);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

void NatsServerProcess::Wait() {
  int status = 0;
  // A signal handled by this process can interrupt the wait, which is then taken up again.
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

void NatsServerProcess::Stop() {
  // The guard matters beyond skipping work: kill with -1 would signal all processes this user may
  // signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  Wait();
}

void NatsServerProcess::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  Wait();
}

}  // namespace torva::bus
