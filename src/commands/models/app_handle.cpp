#include "commands/models/app_handle.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <iterator>
#include <list>
#include <map>
#include <mutex>
#include <utility>
#include <variant>
#include <vector>

#include "platform/shell.h"

namespace {

// Console lines of one server queued together; those before `first` have given way.
struct ConsoleRun {
  std::string server_id;
  std::vector<platform::ShellEvent> lines;
  std::size_t first = 0;
  // The payload bytes of the lines from `first` on.
  std::size_t bytes = 0;
  // Lines of this server that gave way before this run's first waiting line.
  std::uint64_t skipped = 0;
  AppHandle::SkipNotice skip_notice = nullptr;
};

// Work that must follow every event queued before it (a task's answer).
struct AfterEvents {
  std::function<void()> work;
};

using Waiting = std::variant<platform::ShellEvent, ConsoleRun, AfterEvents>;

// One server's runs in the queue, oldest first, and how many of their lines and payload bytes wait.
struct Backlog {
  std::deque<std::list<Waiting>::iterator> runs;
  std::size_t lines = 0;
  std::size_t bytes = 0;

  bool over_bound() const {
    return lines > AppHandle::kWaitingConsoleLines || bytes > AppHandle::kWaitingConsoleBytes;
  }
};

// Drops the oldest waiting lines of one server until both bounds hold; a run left without lines
// leaves the queue, and what it stood for goes to the server's next run. The newest line always
// stays, so a run that gave way wholly has a later one (and a line as long as the byte bound is
// still shown).
void give_way(std::list<Waiting>& waiting, Backlog& backlog) {
  while (backlog.lines > 1 && backlog.over_bound()) {
    const auto oldest = backlog.runs.front();
    auto& run = std::get<ConsoleRun>(*oldest);
    while (run.first < run.lines.size() && backlog.lines > 1 && backlog.over_bound()) {
      std::string& payload = run.lines[run.first].payload;
      run.bytes -= payload.size();
      backlog.bytes -= payload.size();
      std::string().swap(payload);
      ++run.first;
      ++run.skipped;
      --backlog.lines;
    }
    if (run.first < run.lines.size()) continue;
    backlog.runs.pop_front();
    std::get<ConsoleRun>(*backlog.runs.front()).skipped += run.skipped;
    waiting.erase(oldest);
  }
}

// The events of a delivery in their order, each run's skip notice before its first line.
std::vector<platform::ShellEvent> batch_of(std::list<Waiting>& taken) {
  std::size_t count = 0;
  for (const auto& item : taken) {
    const auto* run = std::get_if<ConsoleRun>(&item);
    count += run ? run->lines.size() - run->first + (run->skipped > 0 ? 1 : 0) : 1;
  }
  std::vector<platform::ShellEvent> batch;
  for (auto& item : taken) {
    if (auto* event = std::get_if<platform::ShellEvent>(&item)) {
      batch.reserve(count);
      batch.push_back(std::move(*event));
      continue;
    }
    auto& run = std::get<ConsoleRun>(item);
    if (batch.empty() && run.first == 0 && run.skipped == 0) {
      // Most often one read's lines are all there is: they become the batch as they are.
      batch = std::move(run.lines);
      batch.reserve(count);
      continue;
    }
    batch.reserve(count);
    if (run.skipped > 0) batch.push_back(run.skip_notice(run.server_id, run.skipped));
    std::move(run.lines.begin() + static_cast<std::ptrdiff_t>(run.first), run.lines.end(), std::back_inserter(batch));
  }
  return batch;
}

}  // namespace

struct AppHandle::EventQueue {
  std::mutex mutex;
  // Every waiting event in order; a list, so that a run whose lines have all given way leaves it
  // from where it stands.
  std::list<Waiting> waiting;
  std::map<std::string, Backlog, std::less<>> backlogs;
  // A delivery is posted to the loop or with the page. The next one follows when the page has
  // taken it, so what the page cannot take yet waits here, where console lines give way, and not
  // in the shell without a bound.
  bool delivering = false;

  // The taken runs leave their servers' backlogs; each was its server's oldest.
  void forget(const std::list<Waiting>& taken) {
    for (const auto& item : taken) {
      const auto* run = std::get_if<ConsoleRun>(&item);
      if (!run) continue;
      auto found = backlogs.find(run->server_id);
      found->second.runs.pop_front();
      found->second.lines -= run->lines.size() - run->first;
      found->second.bytes -= run->bytes;
      if (found->second.runs.empty()) backlogs.erase(found);
    }
  }

  // Everything waiting until the loop gets to this runs as one delivery, up to the first work that
  // must follow its events: that work runs once the page has taken them, and the rest waits.
  static void deliver(const std::shared_ptr<EventQueue>& queue, platform::Shell* shell) {
    std::list<Waiting> taken;
    std::function<void()> then;
    {
      std::lock_guard lock(queue->mutex);
      auto end = std::find_if(queue->waiting.begin(), queue->waiting.end(),
                              [](const Waiting& item) { return std::holds_alternative<AfterEvents>(item); });
      if (end != queue->waiting.end()) {
        then = std::move(std::get<AfterEvents>(*end).work);
        end = queue->waiting.erase(end);
      }
      taken.splice(taken.end(), queue->waiting, queue->waiting.begin(), end);
      queue->forget(taken);
      if (taken.empty() && !then) {
        queue->delivering = false;
        return;
      }
    }
    auto next = [queue, shell, then = std::move(then)] {
      if (then) then();
      {
        std::lock_guard lock(queue->mutex);
        if (queue->waiting.empty()) {
          queue->delivering = false;
          return;
        }
      }
      // Posted, not run here: work that waits for the loop (a command's call) comes first.
      post(queue, shell);
    };
    if (taken.empty()) {
      next();
      return;
    }
    shell->deliver_events(batch_of(taken), std::move(next));
  }

  static void post(const std::shared_ptr<EventQueue>& queue, platform::Shell* shell) {
    shell->post([queue, shell] { deliver(queue, shell); });
  }
};

AppHandle::AppHandle(platform::Shell& shell, AppState& state)
    : shell_(&shell), state_(&state), events_(std::make_shared<EventQueue>()) {}

void AppHandle::emit(std::string name, std::string payload) const {
  bool post = false;
  {
    std::lock_guard lock(events_->mutex);
    events_->waiting.emplace_back(platform::ShellEvent{std::move(name), std::move(payload)});
    post = !std::exchange(events_->delivering, true);
  }
  if (post) EventQueue::post(events_, shell_);
}

void AppHandle::after_events(std::function<void()> work) const {
  bool post = false;
  {
    std::lock_guard lock(events_->mutex);
    events_->waiting.emplace_back(AfterEvents{std::move(work)});
    post = !std::exchange(events_->delivering, true);
  }
  if (post) EventQueue::post(events_, shell_);
}

void AppHandle::emit_console_lines(std::string_view server_id, std::vector<platform::ShellEvent> lines,
                                   SkipNotice skip_notice) const {
  if (lines.empty()) return;
  bool post = false;
  {
    std::lock_guard lock(events_->mutex);
    auto& queue = *events_;
    auto found = queue.backlogs.find(server_id);
    if (found == queue.backlogs.end()) found = queue.backlogs.emplace(std::string(server_id), Backlog{}).first;
    Backlog& backlog = found->second;
    std::size_t bytes = 0;
    for (const auto& line : lines) bytes += line.payload.size();
    backlog.lines += lines.size();
    backlog.bytes += bytes;
    queue.waiting.emplace_back(ConsoleRun{std::string(server_id), std::move(lines), 0, bytes, 0, skip_notice});
    backlog.runs.push_back(std::prev(queue.waiting.end()));
    give_way(queue.waiting, backlog);
    post = !std::exchange(queue.delivering, true);
  }
  if (post) EventQueue::post(events_, shell_);
}
