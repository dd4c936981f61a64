#include "commands/files/paper_config.h"

#include <fmt/format.h>

#include <algorithm>

#include <limits>
#include <system_error>

#include "commands/files/server_items.h"
#include "commands/files/server_properties.h"
#include "commands/files/worlds.h"
#include "commands/models/core_types.h"
#include "commands/models/stored_file.h"
#include "commands/storage/atomic_file.h"
#include "commands/storage/beneath.h"
#include "commands/storage/file_backup.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/jar_inspection.h"
#include "commands/storage/minecraft_versions.h"
#include "commands/storage/registry.h"
#include "commands/storage/timestamps.h"
#include "common/error_text.h"
#include "common/text.h"
#include "common/try.h"
#include "common/utf8.h"
#include "platform/shell.h"

namespace files {
namespace fs = std::filesystem;
using platform::FolderHandle;
namespace {

constexpr std::string_view kPaperWorldFile = "paper-world.yml";
// A file whose aliases expand past the reader's budget (or that is simply that large): no Paper
// settings file comes near it.
constexpr std::string_view kPastBudgetText =
    "{} YAML 파일이 안전 크기(별칭을 펼친 값까지 1,000,000개, 문자열 16MB)를 초과합니다.";
static_assert(yaml::kMaxValues == 1'000'000 && yaml::kMaxTextBytes == std::size_t{16} << 20, "the text names the budget");

std::unexpected<std::string> failed(const std::error_code& ec) { return std::unexpected(common::error_text(ec)); }

WorldConfigPaths dimension_paths(std::string_view level_name) {
  const fs::path dimensions = fs::path(level_name) / "dimensions" / "minecraft";
  return {dimensions / "the_nether" / kPaperWorldFile, dimensions / "the_end" / kPaperWorldFile,
          dimensions / "overworld" / kPaperWorldFile};
}

WorldConfigPaths sibling_paths(std::string_view level_name) {
  return {fs::path(fmt::format("{}_nether", level_name)) / kPaperWorldFile,
          fs::path(fmt::format("{}_the_end", level_name)) / kPaperWorldFile, fs::path(level_name) / kPaperWorldFile};
}

// A line of a text and the line end that follows it ("" for a last line without one).
struct TextLine {
  std::string_view text;
  std::string_view end;
};

std::vector<TextLine> text_lines(std::string_view text) {
  std::vector<TextLine> lines;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t newline = text.find('\n', from);
    if (newline == std::string_view::npos) {
      lines.push_back({text.substr(from), {}});
      break;
    }
    const std::size_t stop = newline > from && text[newline - 1] == '\r' ? newline - 1 : newline;
    lines.push_back({text.substr(from, stop - from), text.substr(stop, newline + 1 - stop)});
    from = newline + 1;
  }
  return lines;
}

// The emitted text (LF ends) with each line ending as the file's own line did: a line the file
// holds unchanged (matched in order, as a diff matches them) keeps that line's end, and a changed
// or new line takes the end of the file's line it follows. A file of one line end throughout is
// rewritten in it; one whose head ends in CR LF and whose body in LF stays so, line by line. The
// file's last line without an end stays without one while it stays last, and takes the end of the
// line before it where lines now follow it.
std::string with_line_ends_of(std::string_view original, std::string_view emitted) {
  const std::vector<TextLine> old_lines = text_lines(original);
  const std::vector<TextLine> new_lines = text_lines(emitted);
  auto fallback_end = [&](std::size_t i) -> std::string_view {
    for (std::size_t k = std::min(i + 1, old_lines.size()); k-- > 0;) {
      if (!old_lines[k].end.empty()) return old_lines[k].end;
    }
    return "\n";
  };
  // The longest common run of lines; past a few million pairs (no Paper file comes near) every
  // line takes the first line's end.
  const std::size_t n = old_lines.size(), m = new_lines.size();
  std::vector<std::optional<std::size_t>> match(m);
  if (n > 0 && m > 0 && n * m <= std::size_t{4'000'000}) {
    std::vector<std::uint32_t> length((n + 1) * (m + 1), 0);
    auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return length[i * (m + 1) + j]; };
    for (std::size_t i = n; i-- > 0;) {
      for (std::size_t j = m; j-- > 0;) {
        at(i, j) = old_lines[i].text == new_lines[j].text ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
      }
    }
    for (std::size_t i = 0, j = 0; i < n && j < m;) {
      if (old_lines[i].text == new_lines[j].text) {
        match[j++] = i++;
      } else if (at(i + 1, j) >= at(i, j + 1)) {
        ++i;
      } else {
        ++j;
      }
    }
  }
  std::string out;
  out.reserve(emitted.size() + emitted.size() / 16);
  std::optional<std::size_t> previous;
  for (std::size_t j = 0; j < m; ++j) {
    out.append(new_lines[j].text);
    if (new_lines[j].end.empty()) break;
    if (j + 1 == m && match[j] && old_lines[*match[j]].end.empty()) break;
    if (match[j]) previous = match[j];
    out.append(match[j] ? fallback_end(*match[j]) : fallback_end(previous.value_or(0)));
  }
  return out;
}

// The comment lines that open the file (Paper writes its header so) and the blank lines among and
// after them, as the file holds them; the writer keeps no other comment.
std::string header_of(std::string_view text) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  bool comments = false;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t newline = text.find('\n', from);
    const std::size_t stop = newline == std::string_view::npos ? text.size() : newline + 1;
    std::string_view line = text.substr(from, stop - from);
    if (from == 0 && line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
    const std::size_t first = line.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && line[first] != '#') break;
    comments = comments || first != std::string_view::npos;
    from = stop;
  }
  std::string header(comments ? text.substr(0, from) : std::string_view());
  if (!header.empty() && !header.ends_with('\n')) header += '\n';
  return header;
}

// Each step of a replacement names the file it failed on (a read-only "config" fails the first).
const char* replace_step_text(storage::ReplaceStep step) {
  switch (step) {
    case storage::ReplaceStep::CreateTemporary:
    case storage::ReplaceStep::WriteTemporary:
      return "{} 파일의 새 내용을 쓰지 못했습니다: {}";
    case storage::ReplaceStep::RemoveOldPrevious:
    case storage::ReplaceStep::KeepPrevious:
      return "{} 파일의 이전 내용을 보관하지 못했습니다: {}";
    case storage::ReplaceStep::MoveIntoPlace:
      return "설정 파일 교체에 실패했습니다: {}: {}";
    case storage::ReplaceStep::RemovePrevious:
      break;
  }
  return "{} 파일의 이전 내용을 지우지 못했습니다: {}";
}

// The file's own text, to take its line ends from; none when it cannot be read as UTF-8.
std::string current_text(const FolderHandle& folder, const fs::path& name) {
  auto text = folder.read(name, yaml::kMaxTextBytes);
  if (!text || !utf8::valid(*text)) return {};
  return std::move(*text);
}

std::expected<yaml::Node, std::string> parsed_yaml(const std::string& shown, const std::string& text) {
  if (common::is_blank(text)) return yaml::Node::mapping();
  auto document = yaml::parse(text);
  if (!document && document.error().over_budget) return std::unexpected(fmt::format(kPastBudgetText, shown));
  if (!document) {
    return std::unexpected(fmt::format("{} YAML 형식이 올바르지 않습니다: {}", shown, document.error().text));
  }
  if (!yaml::is_mapping(*document)) return std::unexpected(fmt::format("{} YAML 최상위 값이 객체가 아닙니다.", shown));
  return std::move(*document);
}

// The file `name` of `folder` through the managed read: a link, a FIFO, socket or device is
// refused naming it, and so is a file past the YAML budget before a byte of it is read.
std::expected<yaml::Node, std::string> read_yaml_in(const FolderHandle& folder, const fs::path& name,
                                                    const std::string& shown) {
  auto bytes = folder.read(name, yaml::kMaxTextBytes);
  if (!bytes) {
    if (bytes.error() == std::errc::no_such_file_or_directory) return yaml::Node::mapping();
    if (platform::is_refusal(bytes.error(), platform::Refusal::too_large)) {
      return std::unexpected(fmt::format(kPastBudgetText, shown));
    }
    return std::unexpected(fmt::format("{} 파일을 읽지 못했습니다: {}", shown,
                                       stored_file::read_error_text(bytes.error(), folder.path_of(name), yaml::kMaxTextBytes)));
  }
  if (!utf8::valid(*bytes)) {
    return std::unexpected(fmt::format("{} 파일을 읽지 못했습니다: {}", shown, "stream did not contain valid UTF-8"));
  }
  return parsed_yaml(shown, *bytes);
}

std::expected<void, std::string> write_yaml_in(const FolderHandle& folder, const fs::path& name, const yaml::Node& document) {
  auto text = yaml::emit(document);
  if (!text) return std::unexpected(fmt::format("YAML 설정을 만들지 못했습니다: {}", text.error()));
  // A line break inside a scalar reads back as LF whichever end the file uses.
  const std::string current = current_text(folder, name);
  *text = with_line_ends_of(current, header_of(current) + *text);
  if (auto check = yaml::parse(*text); !check) {
    return std::unexpected(fmt::format("저장할 YAML 설정 검증에 실패했습니다: {}", check.error().text));
  }
  if (name.empty() || !utf8::valid(name.string())) return std::unexpected(std::string("설정 파일 이름을 확인할 수 없습니다."));
  // The previous copy is a hard link beside the file, never the file moved away, so the settings
  // file is there at every moment; one left over by an interrupted write goes with this one.
  storage::ReplaceOptions options;
  options.remove_previous_without_target = true;
  auto replaced = storage::replace_file_atomically(folder, name, *text,
                                                   storage::named_siblings(name, ".", ".quellorin.tmp", ".quellorin.previous"),
                                                   options);
  if (!replaced) {
    const std::string error = storage::step_error_text(replaced.error().error, folder.path_of(name));
    return std::unexpected(fmt::format(fmt::runtime(replace_step_text(replaced.error().step)),
                                       storage::path_text(folder.path_of(name)), error));
  }
  return {};
}

}  // namespace

bool is_paper_family(std::string_view core) { return core_row(core).family == CoreFamily::Paper; }

bool uses_legacy_paper_layout(std::string_view minecraft_version, const FolderHandle& server) {
  if (paper_file_stands(server, paper_settings_file(false)).value_or(false)) return false;
  storage::VersionNumberSteps steps(minecraft_version);
  const auto major = storage::next_version_number(steps);
  const auto minor = storage::next_version_number(steps);
  return major && minor && *major == 1 && *minor < 19;
}

bool major_version_at_least_26(std::string_view minecraft_version) {
  const auto major = storage::read_version_number(minecraft_version.substr(0, minecraft_version.find('.')));
  return major && *major >= 26;
}

bool uses_chunk_section_height(std::string_view minecraft_version) {
  storage::VersionNumberSteps steps(minecraft_version);
  const auto major = storage::next_version_number(steps);
  const auto minor = storage::next_version_number(steps);
  return major && minor && *major == 1 && *minor < 17;
}

fs::path paper_settings_file(bool legacy) {
  return legacy ? fs::path("paper.yml") : fs::path("config") / "paper-world-defaults.yml";
}

std::expected<std::string, std::string> paper_level_name(const FolderHandle& server) {
  const std::optional<std::string> name = TRY(read_trimmed_property(server, "level-name"));
  if (!name || name->empty()) return std::string("world");
  std::string plain = TRY(storage::plain_file_name(*name, "월드"));
  // And the one judgement of a level name that every reader of it shares.
  if (!is_safe_level_name(plain)) return std::unexpected(std::string(kUnsafeLevelName));
  return plain;
}

WorldConfigPaths world_paper_config_paths(std::string_view minecraft_version, const FolderHandle& server,
                                          std::string_view level_name) {
  const WorldConfigPaths dimension = dimension_paths(level_name);
  const WorldConfigPaths sibling = sibling_paths(level_name);
  // Looked at below the server folder: a world behind a link is not looked into.
  auto stands = [&](const fs::path& path) { return paper_file_stands(server, path).value_or(false); };
  if (stands(dimension.nether) || stands(dimension.end)) return dimension;
  if (stands(sibling.nether) || stands(sibling.end)) return sibling;
  return major_version_at_least_26(minecraft_version) ? dimension : sibling;
}

std::expected<bool, std::string> paper_file_stands(const FolderHandle& server, const fs::path& path) {
  return TRY(server_item_info(server, path)).type != platform::ItemType::none;
}

std::expected<yaml::Node, std::string> read_yaml_config(const FolderHandle& server, const fs::path& path) {
  const auto folder = TRY(server_item_folder(server, path.parent_path(), false));
  if (!folder) return yaml::Node::mapping();
  return read_yaml_in(*folder, path.filename(), server.path_of(path).string());
}

std::expected<void, std::string> write_yaml_config(const FolderHandle& server, const fs::path& path,
                                                   const yaml::Node& document) {
  if (path.parent_path().empty() && path.filename().empty()) {
    return std::unexpected(std::string("설정 파일의 상위 폴더를 확인할 수 없습니다."));
  }
  const auto folder = TRY(server_item_folder(server, path.parent_path(), true));
  return write_yaml_in(*folder, path.filename(), document);
}

const yaml::Node* find_yaml_mapping(const yaml::Node& document, std::span<const std::string> keys) {
  const yaml::Node* current = &document;
  for (const std::string& key : keys) {
    current = yaml::find(*current, key);
    if (!current) return nullptr;
  }
  return yaml::is_mapping(*current) ? &yaml::untagged(*current) : nullptr;
}

std::expected<yaml::Node*, std::string> ensure_yaml_mapping_path(yaml::Node& document,
                                                                 std::span<const std::string> keys) {
  if (!yaml::is_mapping(document)) document = yaml::Node::mapping();
  yaml::Node* current = &yaml::untagged(document);
  for (const std::string& key : keys) {
    yaml::Node* value = yaml::find(*current, key);
    if (value && !yaml::is_mapping(*value)) {
      return std::unexpected(fmt::format("YAML의 '{}' 항목이 객체가 아니어서 안전하게 수정할 수 없습니다.", key));
    }
    if (!value) {
      yaml::set(*current, key, yaml::Node::mapping());
      value = yaml::find(*current, key);
    }
    current = &yaml::untagged(*value);
  }
  return current;
}

std::optional<bool> yaml_bool(const yaml::Node& mapping, std::string_view key) {
  const yaml::Node* value = yaml::find(mapping, key);
  if (!value || yaml::untagged(*value).kind != yaml::Kind::Bool) return std::nullopt;
  return yaml::untagged(*value).boolean;
}

std::optional<std::int64_t> yaml_integer(const yaml::Node& mapping, std::string_view key) {
  const yaml::Node* found = yaml::find(mapping, key);
  if (!found) return std::nullopt;
  const yaml::Node& value = yaml::untagged(*found);
  if (value.kind == yaml::Kind::Int) return value.signed_number;
  if (value.kind == yaml::Kind::UInt &&
      value.unsigned_number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(value.unsigned_number);
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> yaml_text_list(const yaml::Node& mapping, std::string_view key) {
  const yaml::Node* found = yaml::find(mapping, key);
  if (!found || yaml::untagged(*found).kind != yaml::Kind::Sequence) return std::nullopt;
  std::vector<std::string> texts;
  for (const yaml::Node& item : yaml::untagged(*found).items) {
    if (yaml::untagged(item).kind == yaml::Kind::Text) texts.push_back(yaml::untagged(item).text);
  }
  return texts;
}

void set_yaml_text_list(yaml::Node& mapping, std::string_view key, const std::vector<std::string>& texts) {
  yaml::Node list = yaml::Node::sequence();
  for (const std::string& text : texts) list.items.push_back(yaml::Node::of_text(text));
  yaml::set(mapping, key, std::move(list));
}

namespace {

// A Paper file that a save's backup copies, in the folder that holds it.
struct KeptPaperFile {
  std::string label;
  FolderHandle folder;
  fs::path name;
};

std::expected<fs::path, std::string> copy_anti_xray_files(const FolderHandle& server, std::span<const KeptPaperFile> kept);

}  // namespace

std::expected<std::optional<fs::path>, std::string> backup_anti_xray_files(
    const FolderHandle& server, std::span<const std::pair<std::string, fs::path>> files) {
  std::vector<KeptPaperFile> kept;
  for (const auto& [label, path] : files) {
    auto folder = TRY(server_item_folder(server, path.parent_path(), false));
    if (!folder) continue;
    if (TRY(storage::item_info(*folder, path.filename())).type != platform::ItemType::file) continue;
    kept.push_back({label, std::move(*folder), path.filename()});
  }
  if (kept.empty()) return std::nullopt;
  auto copied = copy_anti_xray_files(server, kept);
  if (!copied) return std::unexpected(fmt::format("안티 엑스레이 설정 백업 복사본을 만들지 못했습니다: {}", copied.error()));
  return std::move(*copied);
}

namespace {

std::expected<fs::path, std::string> copy_anti_xray_files(const FolderHandle& server, std::span<const KeptPaperFile> kept) {
  const FolderHandle config_backups = TRY(storage::make_folder(server, fs::path("backups") / "config"));
  const std::string base = fmt::format("anti-xray-{}", storage::timestamp_text());
  std::optional<std::string> folder;
  for (unsigned n = 0; n <= storage::kMaxBackupNumber && !folder; ++n) {
    const std::string candidate = n == 0 ? base : fmt::format("{}({})", base, n);
    if (TRY(storage::item_info(config_backups, candidate)).type != platform::ItemType::none) continue;
    if (std::error_code ec = config_backups.make_folders(candidate)) return failed(ec);
    folder = candidate;
  }
  if (!folder) return std::unexpected(std::string("안티 엑스레이 백업 폴더 이름을 만들지 못했습니다."));

  const FolderHandle backup = TRY(storage::open_folder(config_backups, *folder));
  for (const KeptPaperFile& file : kept) {
    std::string name = file.name.string();
    if (name.empty() || !utf8::valid(name)) name = "paper-config.yml";
    TRY(storage::copy_file(file.folder, file.name, backup, fmt::format("{}-{}", file.label, name)));
  }
  return backup.path();
}

}  // namespace

std::expected<void, std::string> open_anti_xray_config(platform::Shell& shell, std::string_view server_id) {
  const ServerInstance server = TRY(storage::find_server_by_id(server_id));
  if (!is_paper_family(server.core)) {
    return std::unexpected(std::string("현재 서버 코어에는 Paper 안티 엑스레이 설정 파일이 없습니다."));
  }
  const FolderHandle folder = TRY(storage::hold_folder(server.path));
  const fs::path settings = paper_settings_file(uses_legacy_paper_layout(server.minecraftVersion, folder));
  if (TRY(paper_file_stands(folder, settings))) return shell.open(folder.path_of(settings).native());
  // The folder is made below the held one ("config" followed where it is a link), and opened.
  const FolderHandle parent = *TRY(server_item_folder(folder, settings.parent_path(), true));
  return shell.open(parent.path().native());
}

}  // namespace files
