/*
 * Describes the JSON form of a managed server, using one descriptor that is built on the first
 * call and then shared.
 */
#include "commands/models/server_instance.h"

#include "json/record.h"

const json::Kind& ServerInstance::json_kind() {
  using S = ServerInstance;
  // Keep the entries in the struct's member order, which is also the order of the written forms.
  // Only `javaPath` and `lastStartedAt` may be empty.
  static const json::RecordDesc desc("ServerInstance", {
      json::field<&S::id>("id"),
      json::field<&S::name>("name"),
      json::field<&S::path>("path"),
      json::field<&S::minecraftVersion>("minecraftVersion"),
      json::field<&S::core>("core"),
      json::field<&S::coreDisplayName>("coreDisplayName"),
      json::field<&S::ramMb>("ramMb"),
      json::field<&S::port>("port"),
      json::field<&S::status>("status"),
      json::field<&S::javaPath>("javaPath", json::Optional),
      json::field<&S::createdAt>("createdAt"),
      json::field<&S::lastStartedAt>("lastStartedAt", json::Optional),
      json::field<&S::autoUpdate>("autoUpdate"),
      json::field<&S::updateNotifications>("updateNotifications"),
  });
  return desc.kind;
}
