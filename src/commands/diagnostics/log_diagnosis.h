#pragma once

// The diagnosis of a server's console log and crash reports: the masked text is checked against a
// fixed table of seven known problems, each present problem becoming one finding with up to eight
// lines as evidence; a general finding stands in when no rule fits but errors or warnings were
// logged. An exception and its stack trace are read as one entry, whose trace can name the plugin
// or mod that failed (log_trace.h). Only reads.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commands/models/reply_records.h"

namespace platform {
class OpenFile;
}

namespace diagnostics {

struct DiagnosticRule {
  // Matched with "(?i)" in front. Written in what PCRE2 and POSIX extended expressions (grep -E)
  // read alike, so that the benchmark's anchor greps the same patterns; no part reaches over a
  // line feed.
  std::string_view pattern;
  std::string_view severity;
  std::string_view id;
  std::string_view summary;
  std::string_view cause;
  std::string_view impact;
  std::string_view solution;
  std::string_view recommendation;
};

inline constexpr std::size_t kMaxRelatedLines = 8;

// The seven rules, in the order they are tried.
const std::vector<DiagnosticRule>& diagnostic_rules();

// For each "|"-separated alternative of a pattern, the longest run of fixed text that every match of
// it holds (empty when it has none): what the quick pass over a log looks for.
std::vector<std::string> fixed_phrases(std::string_view pattern);

// True for a masked line that only heads a mod loader's report ("Incompatible mods found!", FML's
// "Loading errors encountered:"), naming no mod and no reason of the mod rule's: the mod rule keeps
// such lines only beside a line that names a mod's problem, or where no Java finding stands.
bool is_mod_report_header(std::string_view line);

// User names in paths (Windows "C:\Users\NAME\…" and "C:/Users/NAME/…", "/home/NAME/…" and macOS
// "/Users/NAME/…"), IPv4 addresses but for versions in a range ("[4.14.3.242,)") or joined to a
// file's name ("Baubles-1.7.10-1.0.1.10.jar"), and the values of token, secret, password and API-key
// settings replaced.
std::string mask_log_text(std::string_view text);

// Appends the finding of one rule when it kept any line (the lines that name a plugin or mod, then
// the first of the masked text that it matches, eight at most); its id counts the findings before it.
void match_diagnostic_rule(std::vector<DiagnosticFinding>& findings, std::size_t rule_index,
                           std::vector<std::string> kept_lines);

// The first eight lines holding "ERROR", "WARN", "Exception", "Caused by" or "Error occurred during
// initialization of VM" (case-sensitive).
std::vector<std::string> fallback_log_lines(std::string_view text);

// Every finding of a log or crash report's text; never fails.
std::vector<DiagnosticFinding> analyze_log_text(std::string_view text);
// The same for a file opened beneath a server's held folder, read as UTF-8 text, bytes that are
// not UTF-8 read as U+FFFD, in pieces of whole lines that cut no entry (no pattern reaches over a
// line feed, so the findings are those of the whole text); fails with the reading error's own
// text. `shown` is the path its texts name.
std::expected<std::vector<DiagnosticFinding>, std::string> analyze_log_file(platform::OpenFile& file,
                                                                            const std::filesystem::path& shown);

// The commands, which read through the server's held folder (storage/beneath.h): a linked logs/ or
// crash-reports/, a linked, FIFO or device log or report is refused with the layer's text, never
// read. The log diagnosed is latest.log, or the console log of the last start where that is newer
// or latest.log is missing.
std::expected<std::vector<DiagnosticFinding>, std::string> analyze_latest_log(std::string_view server_id);
std::expected<std::vector<DiagnosticFinding>, std::string> analyze_crash_report(std::string_view server_id,
                                                                                std::string_view report_path);

}  // namespace diagnostics
