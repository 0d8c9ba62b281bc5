// The names files dropped on the page take in the program's folder.
#include "platform/web/page_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NameCase {
  std::string given;
  std::optional<std::string> taken;
};

TEST(PageNames, TakesAPlainNameAndRefusesWhatCouldLeaveOrHideInTheFolder) {
  const NameCase cases[] = {
      {"art.ans", "art.ans"},
      {"Long Name With Spaces.xb", "Long Name With Spaces.xb"},
      {"déjà vu.ans", "déjà vu.ans"},
      {"../../kept/PICTURE.XB", "PICTURE.XB"},  // only the last part counts
      {"C:\\art\\old.idf", "old.idf"},
      {"dir/", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"..", std::nullopt},
      {"/..", std::nullopt},
      {".hidden", std::nullopt},
      {"trailing.", std::nullopt},
      {"trailing ", std::nullopt},
      {"line\nbreak.ans", std::nullopt},
      {std::string("nul\0.ans", 8), std::nullopt},
      {"del\x7f.ans", std::nullopt},
      {std::string(255, 'a'), std::string(255, 'a')},
      {std::string(256, 'a'), std::nullopt},
  };
  for (const NameCase& c : cases) EXPECT_EQ(PageFileName(c.given), c.taken) << c.given;
}

}  // namespace
