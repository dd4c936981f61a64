#pragma once

// The page's shell operations beside its commands: the updater's check, download (with its
// events), install and close, and the restart of the program. The desktop program and the
// headless driver both hand them here.

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "commands/app_update/updater.h"
#include "commands/models/app_handle.h"
#include "main/dispatch.h"

namespace shell_operations {

// The updater of this run: the build's feed and key, the program file as started, QUELLORIN_CA_FILE.
app_update::UpdaterSettings updater_settings(const std::filesystem::path& program_file);

// One operation: "updater.check" {timeout}, "updater.download" {timeout}, "updater.install",
// "updater.close", "relaunch". `on_event` receives the download's events (JSON texts), from any
// thread, before `respond`; `respond` is called exactly once.
void handle(const AppHandle& app, const std::shared_ptr<app_update::Updater>& updater, std::string_view operation,
            const nlohmann::json& args, std::function<void(std::string)> on_event, dispatch::Responder respond);

}  // namespace shell_operations
