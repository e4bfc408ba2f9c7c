// A nats-server child process with JetStream, listening on loopback, with its
// configuration and storage in a folder of its own; optionally one node of a cluster.
// For `torva demo --bus` and the bus benchmarks.
//
// Threads: one thread uses a process object. The destructor stops a running server.
#ifndef TORVA_BUS_NATS_SERVER_PROCESS_H_
#define TORVA_BUS_NATS_SERVER_PROCESS_H_

#include <string>
#include <sys/types.h>
#include <vector>

namespace torva::bus {

struct NatsServerConfig {
  std::string executable;   // empty: FindNatsServer()
  std::string folder;       // configuration, log and JetStream storage
  std::string name = "torva-bus";
  int client_port = 0;      // 0: a free loopback port
  int cluster_port = 0;     // 0 with no routes: a single server
  std::vector<int> route_ports;  // cluster ports of the other nodes
};

// A port no one listens on at the moment of asking (the OS picks it).
int FreeLoopbackPort();
// nats-server on PATH or in /usr/sbin; empty when absent.
std::string FindNatsServer();

class NatsServerProcess {
 public:
  NatsServerProcess() = default;
  ~NatsServerProcess();
  NatsServerProcess(const NatsServerProcess&) = delete;
  NatsServerProcess& operator=(const NatsServerProcess&) = delete;

  // Writes the configuration, starts the server and waits until it accepts clients.
  bool Start(NatsServerConfig config, std::string* error);
  // Ends it: politely (SIGTERM) or at once (SIGKILL). Either waits for the process.
  void Stop();
  void Kill();
  bool running() const { return pid_ > 0; }
  std::string url() const;
  const NatsServerConfig& config() const { return config_; }

 private:
  void Wait();
  NatsServerConfig config_;
  pid_t pid_ = -1;
};

}  // namespace torva::bus

#endif  // TORVA_BUS_NATS_SERVER_PROCESS_H_
