#include "commands/core/core_catalogue.h"

#include <gtest/gtest.h>

namespace {

TEST(CoreCatalogue, RefusalTextsNameWaterfallApart) {
  EXPECT_EQ(core::jar_refusal_text("waterfall"), "Waterfall 자동 다운로드는 공식 API 모듈 분리 후 연결 예정입니다.");
  EXPECT_EQ(core::jar_refusal_text("Paper"), "지원하지 않는 코어입니다.");
}

TEST(CoreCatalogue, FixedListsKeepTheirStoredOrder) {
  EXPECT_EQ(core::waterfall_versions().size(), 9u);
  EXPECT_EQ(core::spongevanilla_versions().size(), 11u);
  EXPECT_EQ(core::spongevanilla_versions().front(), "1.21.8");
  EXPECT_EQ(core::spongevanilla_versions().back(), "1.18.2");
  ASSERT_EQ(core::youer_versions().size(), 1u);
  EXPECT_EQ(core::youer_versions().front(), "1.21.1");
}

}  // namespace
