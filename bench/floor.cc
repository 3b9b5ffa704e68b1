// floor N [THREADS]: the least work a fan-out of N no-op tools must do, done
// as fast as this machine allows, so that bench/compare can state how far a
// run of tandor is from the limit and not only from make.
//
// Per tool, exactly what a tool run of tandor must do and nothing else: a
// private folder "tempDir*" in $TMPDIR with a data file "data.json" (0600)
// written before the start, read back after the end and removed with its
// folder; the tool's log folder ".tandor/t<I>" and two log files
// "<stamp>-stdout" and "<stamp>-stderr" (created only when free, "_1", "_2",
// ... otherwise) that start with the command line; two pipes; /bin/true
// started with the data file's path as its one argument, in a session of its
// own, standard input on /dev/null; its streams copied to the log files and
// its exit noticed through a pidfd, all in one epoll set; the wait.
//
// How: THREADS threads (default: one per core) each set up, start and follow
// every THREADS-th tool. The descriptor table is grown to its final size
// while the process has one thread (a table shared by threads grows only
// after the other threads have let go of the old one). A tool is cloned
// sharing the memory and the descriptor table (CLONE_VM | CLONE_VFORK |
// CLONE_FILES) and cuts the table down to the few low descriptors that hold
// its streams (close_range with CLOSE_RANGE_UNSHARE), so that no start copies
// the whole table; each thread has slots of its own for them. A folder is
// held open across its rmdir, so that its blocks are freed at the close and
// not under the lock of the temporary folder.

#include <fcntl.h>
#include <linux/close_range.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kTool = "/bin/true";
constexpr size_t kChildStackBytes = 32 * 1024;
constexpr int kLargestTable = 65536;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

void WriteAll(int fd, const std::string& text) {
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) Die("write");
}

// Everything the tools share; written before the threads start.
struct Run {
  int tools = 0;
  int threads = 1;
  std::string temp_dir;
  std::string stamp;
  int null_fd = -1;
  int keep_below = 0;  // a child keeps the descriptors below this one
};

enum Stream { kOut, kErr, kExited };

struct Tool;
// What the epoll set holds for each descriptor of a tool.
struct Source {
  Tool* tool;
  Stream kind;
};

struct Tool {
  std::string dir, data;
  std::array<int, 3> fds{-1, -1, -1};  // read ends of the pipes, pidfd
  std::array<int, 2> logs{-1, -1};
  std::array<Source, 3> sources{};
  int open = 0;  // of fds
  pid_t pid = 0;
  int& fd(Stream kind) { return fds[kind]; }
};

// What one thread owns: the two low slots its children's streams are put
// on, the stack its children run on until their exec, its epoll set.
struct Worker {
  int slot_out = -1, slot_err = -1;
  std::vector<char> stack = std::vector<char>(kChildStackBytes);
  int epoll = -1;
};

struct ChildPlan {
  char* const* argv;
  int out, err, in, keep_below;
};

int ChildMain(void* arg) {
  const ChildPlan* plan = static_cast<const ChildPlan*>(arg);
  if (::syscall(SYS_close_range, plan->keep_below, ~0U, CLOSE_RANGE_UNSHARE) < 0) _exit(126);
  ::setsid();
  ::dup2(plan->out, STDOUT_FILENO);
  ::dup2(plan->err, STDERR_FILENO);
  ::dup2(plan->in, STDIN_FILENO);
  ::execve(plan->argv[0], plan->argv, environ);
  _exit(127);
}

int CreateLog(const std::string& path, const std::string& header) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) WriteAll(fd, header);
  return fd;
}

void CreateLogs(const Run& run, int index, const std::string& header, Tool& tool) {
  std::string dir = ".tandor/t" + std::to_string(index);
  if (::mkdir(dir.c_str(), 0750) != 0 && errno != EEXIST) Die("mkdir " + dir);
  for (int n = 0;; ++n) {
    std::string name = dir + "/" + run.stamp;
    if (n > 0) name.append("_").append(std::to_string(n));
    tool.logs[kOut] = CreateLog(name + "-stdout", header);
    if (tool.logs[kOut] < 0 && errno != EEXIST) Die("create " + name + "-stdout");
    if (tool.logs[kOut] < 0) continue;
    tool.logs[kErr] = CreateLog(name + "-stderr", header);
    if (tool.logs[kErr] >= 0) return;
    if (errno != EEXIST) Die("create " + name + "-stderr");
    ::close(tool.logs[kOut]);
    ::unlink((name + "-stdout").c_str());
  }
}

void Watch(int epoll, Tool& tool, Stream kind) {
  tool.sources[kind] = Source{&tool, kind};
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.ptr = &tool.sources[kind];
  if (::epoll_ctl(epoll, EPOLL_CTL_ADD, tool.fd(kind), &event) != 0) Die("epoll_ctl");
  ++tool.open;
}

void Start(const Run& run, Worker& worker, int index, Tool& tool) {
  tool.dir = run.temp_dir + "/tempDirXXXXXX";
  if (::mkdtemp(tool.dir.data()) == nullptr) Die("mkdtemp");
  tool.data = tool.dir + "/data.json";
  int data = ::open(tool.data.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (data < 0) Die("open " + tool.data);
  WriteAll(data, "{}\n");
  ::close(data);
  std::string header = std::string(kTool) + " " + tool.data + "\n";
  CreateLogs(run, index, header, tool);

  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) Die("pipe2");
  ::dup3(out[1], worker.slot_out, O_CLOEXEC);
  ::dup3(err[1], worker.slot_err, O_CLOEXEC);
  std::array<char*, 3> argv{const_cast<char*>(kTool), tool.data.data(), nullptr};
  ChildPlan plan{argv.data(), worker.slot_out, worker.slot_err, run.null_fd, run.keep_below};
  tool.pid = ::clone(ChildMain, worker.stack.data() + worker.stack.size(),
                     CLONE_VM | CLONE_VFORK | CLONE_FILES | SIGCHLD, &plan);
  if (tool.pid < 0) Die("clone");
  // The slots must not keep the write ends open: the pipes end with the tool.
  ::dup3(run.null_fd, worker.slot_out, O_CLOEXEC);
  ::dup3(run.null_fd, worker.slot_err, O_CLOEXEC);
  ::close(out[1]);
  ::close(err[1]);
  tool.fd(kOut) = out[0];
  tool.fd(kErr) = err[0];
  tool.fd(kExited) = static_cast<int>(::syscall(SYS_pidfd_open, tool.pid, 0));
  if (tool.fd(kExited) < 0) Die("pidfd_open");
  for (Stream kind : {kOut, kErr, kExited}) Watch(worker.epoll, tool, kind);
}

// After the tool's end: the wait, the data file read back, folder and file
// removed (the folder held open across its rmdir), the logs closed.
void Finish(Tool& tool) {
  int status;
  while (::waitpid(tool.pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::array<char, 4096> buf;
  int data = ::open(tool.data.c_str(), O_RDONLY | O_CLOEXEC);
  if (data < 0 || ::read(data, buf.data(), buf.size()) < 0) Die("read back " + tool.data);
  ::close(data);
  int dir = ::open(tool.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (::unlink(tool.data.c_str()) != 0 || ::rmdir(tool.dir.c_str()) != 0) Die("remove");
  if (dir >= 0) ::close(dir);
  ::close(tool.logs[kOut]);
  ::close(tool.logs[kErr]);
}

void Follow(Worker& worker, int running) {
  std::array<epoll_event, 128> events;
  std::vector<char> buf(64 * 1024);
  while (running > 0) {
    int n = ::epoll_wait(worker.epoll, events.data(), events.size(), -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Die("epoll_wait");
    for (int i = 0; i < n; ++i) {
      const Source& source = *static_cast<const Source*>(events[i].data.ptr);
      Tool& tool = *source.tool;
      int fd = tool.fd(source.kind);
      if (source.kind != kExited) {
        ssize_t got = ::read(fd, buf.data(), buf.size());
        if (got > 0) {
          WriteAll(tool.logs[source.kind], std::string(buf.data(), got));
          continue;
        }
      }
      ::epoll_ctl(worker.epoll, EPOLL_CTL_DEL, fd, nullptr);
      ::close(fd);
      if (--tool.open == 0) {
        Finish(tool);
        --running;
      }
    }
  }
}

void Work(const Run& run, Worker& worker, int first, std::vector<Tool>& tools) {
  int started = 0;
  for (int i = first; i < run.tools; i += run.threads, ++started) {
    Start(run, worker, i, tools[i]);
  }
  Follow(worker, started);
}

// Raises the soft limit of open files to the hard one and grows the table
// to it (at most kLargestTable entries) while this is the only thread.
void GrowDescriptorTable() {
  rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) Die("getrlimit");
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) Die("setrlimit");
  int last = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, kLargestTable)) - 1;
  int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, last);
  if (fd >= 0) ::close(fd);
}

// The processors this process may run on (taskset, a CPU set), as tandor
// counts them.
int UsableProcessors() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

std::string Stamp() {
  std::array<char, 64> text;
  std::time_t now = std::time(nullptr);
  std::tm local;
  std::strftime(text.data(), text.size(), "%Y_%b_%d_%H.%M.%S", ::localtime_r(&now, &local));
  return text.data();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || std::atoi(argv[1]) < 1) {
    std::fprintf(stderr, "usage: floor TOOLS [THREADS]\n");
    return 2;
  }
  GrowDescriptorTable();
  Run run;
  run.tools = std::atoi(argv[1]);
  run.threads = argc == 3 ? std::max(1, std::atoi(argv[2])) : UsableProcessors();
  const char* tmp = std::getenv("TMPDIR");
  run.temp_dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  run.stamp = Stamp();
  run.null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (run.null_fd < 0) Die("open /dev/null");
  std::vector<Worker> workers(run.threads);
  int highest = run.null_fd;
  for (Worker& worker : workers) {
    worker.slot_out = ::fcntl(run.null_fd, F_DUPFD_CLOEXEC, 3);
    worker.slot_err = ::fcntl(run.null_fd, F_DUPFD_CLOEXEC, 3);
    worker.epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (worker.slot_out < 0 || worker.slot_err < 0 || worker.epoll < 0) Die("slots");
    highest = std::max({highest, worker.slot_out, worker.slot_err});
  }
  run.keep_below = highest + 1;
  if (::mkdir(".tandor", 0750) != 0 && errno != EEXIST) Die("mkdir .tandor");

  std::vector<Tool> tools(run.tools);
  std::vector<std::thread> threads;
  for (int w = 0; w < run.threads; ++w) {
    threads.emplace_back(Work, std::cref(run), std::ref(workers[w]), w, std::ref(tools));
  }
  for (std::thread& thread : threads) thread.join();
  return 0;
}
