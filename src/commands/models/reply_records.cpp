/*
 * Describes the JSON form of the records for events, progress, checks, listings and results. Each
 * function builds its description on the first call, keeps it in a function-local static and
 * returns a reference to the kind inside it, so later calls cost no rebuilding. The quoted names
 * are the JSON keys, tied to the C++ members by member pointers; a change to a quoted name has to
 * be matched by whatever reads or writes that JSON. A field marked optional can be none, and the
 * unmarked ones need a value from whoever fills the record.
 */
#include "commands/models/reply_records.h"

// A line carries its server's id and its own `at`, so lines of several servers can share one
// stream and still be told apart.
const json::Kind& ServerLogEvent::json_kind() {
  static const json::RecordDesc desc("ServerLogEvent", {
      json::field<&ServerLogEvent::serverId>("serverId"),
      json::field<&ServerLogEvent::line>("line"),
      json::field<&ServerLogEvent::at>("at"),
  });
  return desc.kind;
}

// Has the same shape as the log event, with `status` in place of `line`.
const json::Kind& ServerStatusEvent::json_kind() {
  static const json::RecordDesc desc("ServerStatusEvent", {
      json::field<&ServerStatusEvent::serverId>("serverId"),
      json::field<&ServerStatusEvent::status>("status"),
      json::field<&ServerStatusEvent::at>("at"),
  });
  return desc.kind;
}

// Carries no byte counts, only a label and one progress value, unlike the market's progress
// record.
const json::Kind& DownloadProgress::json_kind() {
  static const json::RecordDesc desc("DownloadProgress", {
      json::field<&DownloadProgress::serverId>("serverId"),
      json::field<&DownloadProgress::label>("label"),
      json::field<&DownloadProgress::progress>("progress"),
  });
  return desc.kind;
}

// `totalBytes` may be none but `percent` may not, so the sender has to choose a percentage even
// when the full size is unknown. `fileName` is optional too, which allows a report before a file
// has been settled on.
const json::Kind& MarketDownloadProgress::json_kind() {
  static const json::RecordDesc desc("MarketDownloadProgress", {
      json::field<&MarketDownloadProgress::serverId>("serverId"),
      json::field<&MarketDownloadProgress::projectId>("projectId"),
      json::field<&MarketDownloadProgress::displayName>("displayName"),
      json::field<&MarketDownloadProgress::fileName>("fileName", json::Optional),
      json::field<&MarketDownloadProgress::downloadedBytes>("downloadedBytes"),
      json::field<&MarketDownloadProgress::totalBytes>("totalBytes", json::Optional),
      json::field<&MarketDownloadProgress::percent>("percent"),
      json::field<&MarketDownloadProgress::stage>("stage"),
  });
  return desc.kind;
}

// Only `suggestedPort` can be none. `lanIp`, `address` and `message` are needed whether or not the
// port is available.
const json::Kind& PortCheckResult::json_kind() {
  static const json::RecordDesc desc("PortCheckResult", {
      json::field<&PortCheckResult::port>("port"),
      json::field<&PortCheckResult::available>("available"),
      json::field<&PortCheckResult::message>("message"),
      json::field<&PortCheckResult::suggestedPort>("suggestedPort", json::Optional),
      json::field<&PortCheckResult::lanIp>("lanIp"),
      json::field<&PortCheckResult::address>("address"),
  });
  return desc.kind;
}

// `vendor` can be none, so an installation whose vendor is not known can still be listed.
// `version` and `majorVersion` are separate fields, which spares the receiver from parsing one out
// of the other.
const json::Kind& JavaInstallation::json_kind() {
  static const json::RecordDesc desc("JavaInstallation", {
      json::field<&JavaInstallation::path>("path"),
      json::field<&JavaInstallation::version>("version"),
      json::field<&JavaInstallation::majorVersion>("majorVersion"),
      json::field<&JavaInstallation::vendor>("vendor", json::Optional),
      json::field<&JavaInstallation::recommended>("recommended"),
  });
  return desc.kind;
}

// `modifiedAt` can be none, so a file without a known time still has an entry; code that sorts by
// time must place such entries somewhere.
const json::Kind& LogFileEntry::json_kind() {
  static const json::RecordDesc desc("LogFileEntry", {
      json::field<&LogFileEntry::name>("name"),
      json::field<&LogFileEntry::path>("path"),
      json::field<&LogFileEntry::sizeBytes>("sizeBytes"),
      json::field<&LogFileEntry::modifiedAt>("modifiedAt", json::Optional),
      json::field<&LogFileEntry::kind>("kind"),
  });
  return desc.kind;
}

// No field is optional: a finding with nothing to say under one of its texts still has to fill it,
// and `relatedLines` is present even when no line belongs to it.
const json::Kind& DiagnosticFinding::json_kind() {
  static const json::RecordDesc desc("DiagnosticFinding", {
      json::field<&DiagnosticFinding::id>("id"),
      json::field<&DiagnosticFinding::severity>("severity"),
      json::field<&DiagnosticFinding::type>("type"),
      json::field<&DiagnosticFinding::summary>("summary"),
      json::field<&DiagnosticFinding::cause>("cause"),
      json::field<&DiagnosticFinding::impact>("impact"),
      json::field<&DiagnosticFinding::solution>("solution"),
      json::field<&DiagnosticFinding::recommendation>("recommendation"),
      json::field<&DiagnosticFinding::relatedLines>("relatedLines"),
  });
  return desc.kind;
}

// `uuid` can be none, so a player known only by name still fits; code that matches players by
// `uuid` needs a way to handle that.
const json::Kind& PlayerEntry::json_kind() {
  static const json::RecordDesc desc("PlayerEntry", {
      json::field<&PlayerEntry::name>("name"),
      json::field<&PlayerEntry::uuid>("uuid", json::Optional),
  });
  return desc.kind;
}

// The four groups are separate members and none is optional, so a group without players has to be
// given as empty rather than left out.
const json::Kind& PlayerOverview::json_kind() {
  static const json::RecordDesc desc("PlayerOverview", {
      json::field<&PlayerOverview::known>("known"),
      json::field<&PlayerOverview::ops>("ops"),
      json::field<&PlayerOverview::whitelist>("whitelist"),
      json::field<&PlayerOverview::banned>("banned"),
  });
  return desc.kind;
}

// The plugin's name, file and configuration path can each be none, while `port`, `localUrl` and
// `lanUrl` cannot. A status for a server without the plugin therefore still carries a port and
// both addresses, and `installed` has to be looked at before they are used.
const json::Kind& MapPluginStatus::json_kind() {
  static const json::RecordDesc desc("MapPluginStatus", {
      json::field<&MapPluginStatus::installed>("installed"),
      json::field<&MapPluginStatus::supportedServer>("supportedServer"),
      json::field<&MapPluginStatus::kind>("kind"),
      json::field<&MapPluginStatus::pluginName>("pluginName", json::Optional),
      json::field<&MapPluginStatus::pluginFile>("pluginFile", json::Optional),
      json::field<&MapPluginStatus::configPath>("configPath", json::Optional),
      json::field<&MapPluginStatus::port>("port"),
      json::field<&MapPluginStatus::enabled>("enabled"),
      json::field<&MapPluginStatus::localUrl>("localUrl"),
      json::field<&MapPluginStatus::lanUrl>("lanUrl"),
      json::field<&MapPluginStatus::message>("message"),
  });
  return desc.kind;
}

// `config` is not optional although `configPath` is, so a status without a configuration file
// still needs settings to report; `exists` is the separate field for the file itself. `backupPath`
// can be none as well.
const json::Kind& AntiXrayStatus::json_kind() {
  static const json::RecordDesc desc("AntiXrayStatus", {
      json::field<&AntiXrayStatus::supported>("supported"),
      json::field<&AntiXrayStatus::layout>("layout"),
      json::field<&AntiXrayStatus::configPath>("configPath", json::Optional),
      json::field<&AntiXrayStatus::exists>("exists"),
      json::field<&AntiXrayStatus::supportsEngineMode3>("supportsEngineMode3"),
      json::field<&AntiXrayStatus::backupPath>("backupPath", json::Optional),
      json::field<&AntiXrayStatus::config>("config"),
      json::field<&AntiXrayStatus::message>("message"),
  });
  return desc.kind;
}

// As with log files, only the modification time can be none; the size always has to be filled in.
const json::Kind& WorldEntry::json_kind() {
  static const json::RecordDesc desc("WorldEntry", {
      json::field<&WorldEntry::name>("name"),
      json::field<&WorldEntry::path>("path"),
      json::field<&WorldEntry::sizeBytes>("sizeBytes"),
      json::field<&WorldEntry::dimension>("dimension"),
      json::field<&WorldEntry::modifiedAt>("modifiedAt", json::Optional),
  });
  return desc.kind;
}

// The Nether and the End are two flags here, whereas a `WorldEntry` names one `dimension` of its
// own. None of the fields is optional, so a folder without player data reports a count such as 0.
const json::Kind& WorldFolderPreview::json_kind() {
  static const json::RecordDesc desc("WorldFolderPreview", {
      json::field<&WorldFolderPreview::sourcePath>("sourcePath"),
      json::field<&WorldFolderPreview::name>("name"),
      json::field<&WorldFolderPreview::sizeBytes>("sizeBytes"),
      json::field<&WorldFolderPreview::hasNether>("hasNether"),
      json::field<&WorldFolderPreview::hasEnd>("hasEnd"),
      json::field<&WorldFolderPreview::playerDataCount>("playerDataCount"),
  });
  return desc.kind;
}

// `kind` is the only field without a marker. `port` can be none, while the three defaulted fields
// fall back to their default value when the key is missing, so a record holding nothing but `kind`
// is complete.
const json::Kind& ChosenFolderInfo::json_kind() {
  static const json::RecordDesc desc("ChosenFolderInfo", {
      json::field<&ChosenFolderInfo::kind>("kind"),
      json::field<&ChosenFolderInfo::port>("port", json::Optional),
      json::field<&ChosenFolderInfo::userFolder>("userFolder", json::Defaulted),
      json::field<&ChosenFolderInfo::inTheWay>("inTheWay", json::Defaulted),
      json::field<&ChosenFolderInfo::moreInTheWay>("moreInTheWay", json::Defaulted),
  });
  return desc.kind;
}

// `backupPath` can be none, so a result without a backup can be expressed, and a receiver must
// check it before offering the path.
const json::Kind& WorldImportResult::json_kind() {
  static const json::RecordDesc desc("WorldImportResult", {
      json::field<&WorldImportResult::worldName>("worldName"),
      json::field<&WorldImportResult::backupPath>("backupPath", json::Optional),
      json::field<&WorldImportResult::sizeBytes>("sizeBytes"),
      json::field<&WorldImportResult::importedDimensions>("importedDimensions"),
      json::field<&WorldImportResult::message>("message"),
  });
  return desc.kind;
}

// `createdAt` is not optional, unlike the `modifiedAt` of worlds and log files, so a backup can be
// ordered by time without a case for none. `serverId` ties the entry to its server apart from the
// path.
const json::Kind& BackupEntry::json_kind() {
  static const json::RecordDesc desc("BackupEntry", {
      json::field<&BackupEntry::id>("id"),
      json::field<&BackupEntry::serverId>("serverId"),
      json::field<&BackupEntry::kind>("kind"),
      json::field<&BackupEntry::path>("path"),
      json::field<&BackupEntry::createdAt>("createdAt"),
      json::field<&BackupEntry::sizeBytes>("sizeBytes"),
  });
  return desc.kind;
}

// Six fields can be none: `author`, `latestVersion`, `updatedAt`, `iconUrl`, `slug` and `license`.
// The counts, the categories and the compatibility result cannot, so `compatibilityMessage` needs
// a text for compatible items as well.
const json::Kind& MarketItem::json_kind() {
  static const json::RecordDesc desc("MarketItem", {
      json::field<&MarketItem::projectId>("projectId"),
      json::field<&MarketItem::title>("title"),
      json::field<&MarketItem::description>("description"),
      json::field<&MarketItem::author>("author", json::Optional),
      json::field<&MarketItem::downloads>("downloads"),
      json::field<&MarketItem::follows>("follows"),
      json::field<&MarketItem::latestVersion>("latestVersion", json::Optional),
      json::field<&MarketItem::updatedAt>("updatedAt", json::Optional),
      json::field<&MarketItem::iconUrl>("iconUrl", json::Optional),
      json::field<&MarketItem::slug>("slug", json::Optional),
      json::field<&MarketItem::categories>("categories"),
      json::field<&MarketItem::license>("license", json::Optional),
      json::field<&MarketItem::kind>("kind"),
      json::field<&MarketItem::serverEnvironment>("serverEnvironment"),
      json::field<&MarketItem::compatible>("compatible"),
      json::field<&MarketItem::compatibilityMessage>("compatibilityMessage"),
  });
  return desc.kind;
}

// `offset` and `limit` travel with the items, so the page can be placed within `totalHits`: with
// an offset of 20 and a limit of 20, the next page starts at 40 and exists only if there are more
// than 40 hits.
const json::Kind& MarketSearchResult::json_kind() {
  static const json::RecordDesc desc("MarketSearchResult", {
      json::field<&MarketSearchResult::items>("items"),
      json::field<&MarketSearchResult::totalHits>("totalHits"),
      json::field<&MarketSearchResult::offset>("offset"),
      json::field<&MarketSearchResult::limit>("limit"),
      json::field<&MarketSearchResult::loader>("loader"),
      json::field<&MarketSearchResult::kind>("kind"),
      json::field<&MarketSearchResult::source>("source"),
      json::field<&MarketSearchResult::message>("message"),
  });
  return desc.kind;
}

// `backupPath` is not optional here, in contrast to `WorldImportResult`, so the two results cannot
// share one check for a missing backup.
const json::Kind& MarketInstallResult::json_kind() {
  static const json::RecordDesc desc("MarketInstallResult", {
      json::field<&MarketInstallResult::installed>("installed"),
      json::field<&MarketInstallResult::backupPath>("backupPath"),
      json::field<&MarketInstallResult::message>("message"),
  });
  return desc.kind;
}

// `name` and `fileName` are separate keys, so a receiver should not take one for the other when it
// needs the file itself. No field is optional.
const json::Kind& PluginFileInfo::json_kind() {
  static const json::RecordDesc desc("PluginFileInfo", {
      json::field<&PluginFileInfo::name>("name"),
      json::field<&PluginFileInfo::fileName>("fileName"),
      json::field<&PluginFileInfo::path>("path"),
      json::field<&PluginFileInfo::sizeBytes>("sizeBytes"),
  });
  return desc.kind;
}
