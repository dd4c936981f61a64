// The readers of the three sources, apart from the server table, the files and the plugin's
// HTTP (so that they build, and are fuzzed, alone).

#include "commands/online/online_players.h"

#include <fmt/format.h>

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

#include "commands/storage/timestamps.h"
#include "common/regex.h"
#include "common/text.h"
#include "json/members.h"
#include "json/record.h"

// The description is a function-local static, built on the first call and kept, so the reference
// handed out stays valid for later callers. The members marked json::Optional are exactly the
// std::optional ones; a member added to the struct has to be listed here too.
const json::Kind& OnlinePlayer::json_kind() {
  static const json::RecordDesc desc("OnlinePlayer", {
                                                         json::field<&OnlinePlayer::name>("name"),
                                                         json::field<&OnlinePlayer::uuid>("uuid", json::Optional),
                                                         json::field<&OnlinePlayer::world>("world", json::Optional),
                                                         json::field<&OnlinePlayer::x>("x", json::Optional),
                                                         json::field<&OnlinePlayer::y>("y", json::Optional),
                                                         json::field<&OnlinePlayer::z>("z", json::Optional),
                                                     });
  return desc.kind;
}

const json::Kind& OnlinePlayers::json_kind() {
  static const json::RecordDesc desc("OnlinePlayers", {
                                                          json::field<&OnlinePlayers::known>("known"),
                                                          json::field<&OnlinePlayers::online>("online", json::Optional),
                                                          json::field<&OnlinePlayers::maxPlayers>("maxPlayers", json::Optional),
                                                          json::field<&OnlinePlayers::players>("players"),
                                                          json::field<&OnlinePlayers::source>("source"),
                                                          json::field<&OnlinePlayers::checkedAt>("checkedAt"),
                                                          json::field<&OnlinePlayers::message>("message"),
                                                      });
  return desc.kind;
}

namespace online {
namespace {

// A name is ASCII letters, digits and _ . - alone: the patterns match Unicode text, where a
// caseless class would also take "ſ" for s and "K" (Kelvin) for k, so only the wording is caseless.
constexpr std::string_view kJoin = "([A-Za-z0-9_.-]{1,32}) (?i:joined the game)";
constexpr std::string_view kLeave = "([A-Za-z0-9_.-]{1,32}) (?i:left the game)";
// Group 1 is the name and group 2 the UUID. A length of 32 to 36 takes both the bare form (32 hex
// digits) and the hyphenated one (36 characters); where the hyphens stand is not checked.
constexpr std::string_view kUuid = "(?i:UUID of player )([A-Za-z0-9_.-]{1,32})(?i: is )([0-9a-fA-F-]{32,36})";

// Each pattern is compiled on first use and kept: the scans apply them to every line of a log.
using Compiled = std::expected<common::Regex, std::string>;
// A failed compile is kept just like a good one, so the result has to be tested before it is
// dereferenced, as scan_line and answer do.
const Compiled& join_pattern() {
  static const Compiled pattern = common::Regex::compile(kJoin);
  return pattern;
}
const Compiled& leave_pattern() {
  static const Compiled pattern = common::Regex::compile(kLeave);
  return pattern;
}
const Compiled& uuid_pattern() {
  static const Compiled pattern = common::Regex::compile(kUuid);
  return pattern;
}

// The shared frame of a known answer: `message_form` needs one {} for the count, and as it is
// passed through fmt::runtime a malformed form shows up only when it is used. maxPlayers and
// players stay empty for the caller to fill in.
OnlinePlayers answer_of(std::string source, std::uint64_t online, std::string_view message_form) {
  OnlinePlayers out;
  out.known = true;
  out.online = online;
  out.source = std::move(source);
  out.checkedAt = storage::now_rfc3339();
  out.message = fmt::format(fmt::runtime(message_form), online);
  return out;
}

// A JSON number written as a non-negative integer, with no fraction or exponent.
std::optional<std::uint64_t> plain_count(const nlohmann::json& state, const char* key) {
  auto it = state.find(key);
  if (it == state.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

std::optional<double> coordinate(const nlohmann::json& element, const char* key) {
  auto it = element.find(key);
  if (it == element.end() || !it->is_number()) return std::nullopt;
  double value = it->get<double>();
  // JSON has no form for NaN or infinity, so such a value counts as a missing coordinate while the
  // player's other coordinates are kept.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

// A blank or non-string value under `first` does not end the search: {"uuid": "  ", "id": "ab"}
// read with "uuid" and "id" gives "ab".
std::optional<std::string> json_text_field(const nlohmann::json& value, const char* first, const char* second) {
  for (const char* key : {first, second}) {
    auto text = json::string_member(value, key);
    if (!text) continue;
    auto trimmed = common::trim(*text);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

std::vector<OnlinePlayer> collect_listed_players(std::string_view names, std::uint64_t online) {
  std::vector<OnlinePlayer> out;
  // The limit counts accepted names, not pieces: "Ann, , Bob, Cy" with `online` 2 gives Ann and
  // Bob, as the blank piece takes no place. With `online` 0 the text is not looked at.
  while (out.size() < online && !names.empty()) {
    auto comma = names.find(',');
    auto piece = common::trim(names.substr(0, comma));
    // The last piece has no comma after it. Emptying `names` then ends the loop; npos + 1 would
    // wrap to 0 and the same piece would be read again.
    names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
    if (!piece.empty()) out.push_back(OnlinePlayer{.name = std::string(piece)});
  }
  return out;
}

// Elements are judged one by one: one that is no object, or has no usable name, is dropped without
// spoiling the rest. Everything but the name may be absent, and a name listed twice stays twice.
std::vector<OnlinePlayer> collect_player_positions(const nlohmann::json& players) {
  std::vector<OnlinePlayer> out;
  if (!players.is_array()) return out;
  for (const auto& element : players) {
    if (!element.is_object()) continue;
    auto name = element.find("name");
    if (name == element.end() || !name->is_string()) continue;
    auto trimmed = common::trim(name->get_ref<const std::string&>());
    if (trimmed.empty()) continue;
    out.push_back(OnlinePlayer{
        .name = std::string(trimmed),
        .uuid = json_text_field(element, "uuid", "id"),
        .world = json_text_field(element, "world", "worldName"),
        .x = coordinate(element, "x"),
        .y = coordinate(element, "y"),
        .z = coordinate(element, "z"),
    });
  }
  return out;
}

// The vector is taken by value so that the names can be moved out of it; a caller done with its
// players can move them in and no name is copied.
std::vector<std::string> collect_player_names(std::vector<OnlinePlayer> players) {
  std::vector<std::string> out;
  out.reserve(players.size());
  for (auto& player : players) out.push_back(std::move(player.name));
  return out;
}

// The count the plugin states wins over the length of its list. With three elements of which one
// has a blank name, "online": 3 gives a count of 3 beside two players, while a state without
// either count key gives 2. `online` and players.size() may therefore differ.
std::optional<OnlinePlayers> read_map_players(const nlohmann::json& state) {
  if (!state.is_object()) return std::nullopt;
  auto list = state.find("players");
  if (list == state.end() || !list->is_array()) return std::nullopt;
  auto players = collect_player_positions(*list);
  auto online = plain_count(state, "online");
  if (!online) online = plain_count(state, "onlinePlayers");
  auto out = answer_of("quellorin_map", online.value_or(players.size()), "QuellorinMap에서 현재 접속자 {}명을 확인했습니다.");
  out.maxPlayers = plain_count(state, "maxPlayers");
  if (!out.maxPlayers) out.maxPlayers = plain_count(state, "maximumPlayers");
  out.players = std::move(players);
  return out;
}

// A stopped server is a known answer of zero, unlike unavailable_players_result.
OnlinePlayers stopped_players_result() {
  return answer_of("server_stopped", 0, "서버가 꺼져 있어 접속 중인 플레이어가 없습니다.");
}

// `known` stays false and `online` unset, so a reader can tell "not known" from "nobody is on".
OnlinePlayers unavailable_players_result(std::string message) {
  OnlinePlayers out;
  out.source = "unavailable";
  out.checkedAt = storage::now_rfc3339();
  out.message = std::move(message);
  return out;
}

std::optional<OnlinePlayers> parse_list_reply(std::string_view text) {
  const auto& pattern = server::list_reply_pattern();
  if (!pattern) return std::nullopt;
  auto lines = common::split_lines(text);
  // The walk goes from the end, so the newest reply is met first.
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    const std::string plain = strip_ansi(*line);
    auto m = pattern->search(plain);
    if (!m) continue;
    auto online = common::read_unsigned_decimal(m->groups[1].value_or(""));
    auto max_players = common::read_unsigned_decimal(m->groups[2].value_or(""));
    // A reply whose numbers cannot be read, for example because one does not fit, ends the search.
    // Going on would pass off the count of an older reply as the current one.
    if (!online || !max_players) return std::nullopt;
    auto out = answer_of("server_list", *online, "서버 콘솔에서 현재 접속자 {}명을 확인했습니다.");
    out.maxPlayers = max_players;
    out.players = collect_listed_players(m->groups[3].value_or(""), *online);
    return out;
  }
  return std::nullopt;
}

std::optional<OnlinePlayers> scan_console_players(std::string_view console_log) {
  ConsolePlayerScan scan;
  for (auto line : common::split_lines(console_log)) scan.scan_line(line);
  return scan.answer();
}

// The order inside one call matters: a UUID is stored before the join is looked for, since the
// join copies it into the player. A UUID that arrives after the join does not reach the player
// already listed, only the next join of that name.
void ConsolePlayerScan::scan_line(std::string_view line) {
  // "Done (" and "Done!" hold no line feed: found in a line when the whole text holds them.
  started_ = started_ || line.find("Done (") != std::string_view::npos || line.find("Done!") != std::string_view::npos;
  const auto& join = join_pattern();
  const auto& leave = leave_pattern();
  const auto& uuid = uuid_pattern();
  // Without all three patterns no line changes the player list, and answer() then gives nothing
  // either, so a half-working scan is never reported as a count.
  if (!join || !leave || !uuid) return;
  const std::string plain = strip_ansi(line);
  if (auto m = uuid->search(plain)) {
    // Leaves do not clear this map, so a player who comes back has a UUID even when it is not
    // logged again. A later UUID line for the same name replaces the earlier value.
    uuids_[std::string(*m->groups[1])] = std::string(*m->groups[2]);
  }
  if (auto m = join->search(plain)) {
    std::string name(*m->groups[1]);
    OnlinePlayer player{.name = name};
    if (auto known = uuids_.find(name); known != uuids_.end()) player.uuid = known->second;
    // A second join without a leave between them replaces the entry, so one name counts once and
    // carries the UUID known by now.
    online_.insert_or_assign(std::move(name), std::move(player));
  }
  if (auto m = leave->search(plain)) {
    // A leave of a name that is not listed changes nothing. The std::less<> of the map lets the
    // lookup run on the matched text without building a key.
    if (auto it = online_.find(*m->groups[1]); it != online_.end()) online_.erase(it);
  }
}

// The state is copied, not used up, so more lines can be scanned afterwards and the answer asked
// for again. The count is taken from the same map as the players, so here the two agree.
std::optional<OnlinePlayers> ConsolePlayerScan::answer() const {
  if (!started_ || !join_pattern() || !leave_pattern() || !uuid_pattern()) return std::nullopt;
  auto out = answer_of("console_events", online_.size(), "현재 실행 기록에서 접속자 {}명을 확인했습니다.");
  for (const auto& [name, player] : online_) out.players.push_back(player);
  return out;
}

// A pattern that did not compile makes every line a non-reply, just as parse_list_reply then finds
// nothing.
bool is_list_reply(std::string_view line) {
  const auto& pattern = server::list_reply_pattern();
  return pattern && pattern->matches_anywhere(strip_ansi(line));
}

}  // namespace online
