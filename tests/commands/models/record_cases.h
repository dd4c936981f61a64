#pragma once

// Helpers for tables of reading cases: each case is a JSON text and the expected outcome, "<ok>"
// or the exact error text.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/folder_handle.h"
#include "json/record.h"
#include "support/run_program.h"

namespace record_cases {

inline constexpr const char* kOk = "<ok>";

struct Case {
  const char* text;
  const char* outcome;
};

// Read from the text, as a stored file is.
template <class T>
std::string from_text(std::string_view text) {
  auto r = json::from_text<T>(text);
  return r ? std::string(kOk) : r.error();
}

// Read from the parsed value, as a command argument is.
template <class T>
std::string from_value(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return "<unparsable: " + v.error() + ">";
  auto r = json::from_value<T>(*v);
  return r ? std::string(kOk) : r.error();
}

template <class T>
void expect_text_cases(std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(from_text<T>(c.text), c.outcome) << c.text;
}

template <class T>
void expect_value_cases(std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(from_value<T>(c.text), c.outcome) << c.text;
}

template <class T>
T read_text_ok(std::string_view text) {
  auto r = json::from_text<T>(text);
  EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error());
  return r ? std::move(*r) : T{};
}

template <class T>
T read_value_ok(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  if (!v) return T{};
  auto r = json::from_value<T>(*v);
  EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error());
  return r ? std::move(*r) : T{};
}

// A fresh folder under the system's temporary folder, removed with its content.
class TempFolder {
 public:
  TempFolder() : path_(testing_support::make_temp_dir("quellorin-models")) {}
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // The folder held, as the readers of a server's records take it.
  platform::FolderHandle held() const { return platform::FolderHandle::open(path_).value(); }

 private:
  std::filesystem::path path_;
};

}  // namespace record_cases
