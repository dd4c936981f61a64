/*
 * Maps the two creation requests from the front end's JSON keys to their struct members. Each
 * description is a function-local static, built on first use and shared by later reads. The quoted
 * keys are the contract with the front end and must change together with it.
 */
#include "commands/models/creation_requests.h"

// The five optional fields can be told apart from empty ones: no `externalJarBytes` and a list of
// zero bytes are different requests. The zero and false defaults in the struct do not make the
// other seven fields optional.
const json::Kind& CreateServerRequest::json_kind() {
  static const json::RecordDesc desc("CreateServerRequest", {
      json::field<&CreateServerRequest::name>("name"),
      json::field<&CreateServerRequest::folderPath>("folderPath", json::Optional),
      json::field<&CreateServerRequest::minecraftVersion>("minecraftVersion"),
      json::field<&CreateServerRequest::core>("core"),
      json::field<&CreateServerRequest::ramMb>("ramMb"),
      json::field<&CreateServerRequest::port>("port"),
      json::field<&CreateServerRequest::eulaAccepted>("eulaAccepted"),
      json::field<&CreateServerRequest::installRecommendedMods>("installRecommendedMods"),
      json::field<&CreateServerRequest::coreVersion>("coreVersion", json::Optional),
      json::field<&CreateServerRequest::externalJarPath>("externalJarPath", json::Optional),
      json::field<&CreateServerRequest::externalJarFileName>("externalJarFileName", json::Optional),
      json::field<&CreateServerRequest::externalJarBytes>("externalJarBytes", json::Optional),
  });
  return desc.kind;
}

// No field is optional here, and there is none for a core or a JAR; the pack is named by
// `projectId` and `minecraftVersion`.
const json::Kind& CreateModpackServerRequest::json_kind() {
  static const json::RecordDesc desc("CreateModpackServerRequest", {
      json::field<&CreateModpackServerRequest::sourceServerId>("sourceServerId"),
      json::field<&CreateModpackServerRequest::projectId>("projectId"),
      json::field<&CreateModpackServerRequest::minecraftVersion>("minecraftVersion"),
      json::field<&CreateModpackServerRequest::name>("name"),
      json::field<&CreateModpackServerRequest::ramMb>("ramMb"),
      json::field<&CreateModpackServerRequest::port>("port"),
      json::field<&CreateModpackServerRequest::eulaAccepted>("eulaAccepted"),
  });
  return desc.kind;
}
