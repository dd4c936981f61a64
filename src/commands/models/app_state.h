#pragma once

// The one application state: created empty at start-up, reached by every command that takes
// `state` and by every background thread through the application handle.
//
// Lock order: a turn of `power_turns`, then a waiting claim of `backup_jobs`, then `update_gate`,
// then `servers`, never the other way round (a restore or an import, inside `update_gate`, only
// tries `backup_jobs`: refused, it never waits there).

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "commands/models/claims.h"
#include "commands/models/running_server.h"
#include "common/mutex.h"

enum class UpdatePhase : std::uint8_t { Idle = 0, Preparing = 1, Ready = 2 };

struct AppState {
  AppState() = default;
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;
  // Stops what this program started before the tables go away (`tear_down_app_state`).
  ~AppState();

  // The running-process table: server id → the process this program started.
  common::Poisonable<std::unordered_map<std::string, RunningServer>> servers;
  // The console readers and process watchers of the started servers.
  ServerThreads server_threads;
  // The latest schedule notice, shown in the tray menu.
  common::Poisonable<std::optional<std::string>> last_schedule_result;
  // What the tray was last given to show (its menu and tooltip as one text), so an idle tick that
  // would show the same leaves it alone.
  common::Poisonable<std::string> tray_shown;
  // Schedules whose job runs now.
  Claims running_schedules;
  // Servers whose core JAR is being replaced or rolled back now (one such job per server).
  Claims core_jobs;
  // Servers that a market install or removal works on now (one such operation per server: an
  // install waits for the one before it, a removal is refused).
  Claims market_jobs;
  // Servers that a backup, restore or world import works on now (one such operation per server: a
  // copy taken while a restore replaces the items would hold some old, some new and some missing).
  // A start of the server, and a save of its server.properties, wait for it.
  Claims backup_jobs;
  // Servers being started, stopped, restarted or deleted now: a second such operation on one server
  // waits for the first, so a stop never answers "stopped" while another stop still waits for the
  // process, and no start runs beside a stop of the same server. Taken before `update_gate`.
  Claims power_turns;
  // Settings files of a server being saved now, by "server id/file name": two saves of one file
  // run one after the other.
  Claims settings_saves;
  // Servers that a schedule job works on now.
  Claims busy_servers;
  // Serialises every read-modify-write of the schedule store.
  common::PoisonableMutex schedule_store_lock;
  // The program is ending; the scheduler thread ends when it sees it.
  std::atomic<bool> shutting_down{false};
  // Taken by whoever reads `update_phase` and acts on it.
  common::PoisonableMutex update_gate;
  std::atomic<std::uint8_t> update_phase{static_cast<std::uint8_t>(UpdatePhase::Idle)};
};

// Runs when the application state is released: every started server is asked to "stop" and killed
// when it has not ended after 4 s; no status is saved and no event emitted. Then the console
// readers and watchers are let go, so none outlives the state.
void tear_down_app_state(AppState& state);
