/*
 * Checks how the missing-WebKitGTK message picks its language from the locale variables, and what
 * the English and Russian texts contain.
 */
#include "shell/missing_webview.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace ibis::shell {
namespace {

TEST(MissingWebView, LanguageFollowsTheMessagesLocale) {
  struct Case {
    std::optional<std::string_view> lc_all;
    std::optional<std::string_view> lc_messages;
    std::optional<std::string_view> lang;
    bool russian;
  };
  // Each row is one environment: the first set and non-empty value of LC_ALL, LC_MESSAGES, LANG
  // decides. So an English LC_ALL beats two Russian ones, and "rw_RW" shows that only the "ru"
  // prefix counts.
  const Case cases[] = {
      {std::nullopt, std::nullopt, "ru_RU.UTF-8", true},
      {std::nullopt, std::nullopt, "en_US.UTF-8", false},
      {std::nullopt, "ru_RU.UTF-8", "en_US.UTF-8", true},
      {"en_GB.UTF-8", "ru_RU.UTF-8", "ru_RU.UTF-8", false},
      {"ru_UA", std::nullopt, std::nullopt, true},
      {"", "", "ru", true},  // empty values count as unset
      {"", std::nullopt, "", false},
      {std::nullopt, std::nullopt, std::nullopt, false},
      {std::nullopt, std::nullopt, "C", false},
      {std::nullopt, std::nullopt, "rw_RW", false},
  };
  // The streamed values name the failing row, with "-" standing for an unset variable.
  for (const auto& c : cases)
    EXPECT_EQ(prefers_russian(c.lc_all, c.lc_messages, c.lang), c.russian)
        << c.lc_all.value_or("-") << " " << c.lc_messages.value_or("-") << " " << c.lang.value_or("-");
}

TEST(MissingWebView, TextNamesWebKitGtkAndItsPage) {
  const std::string en = missing_webview_text(false, true);
  // rfind from position 0 can only match at the very start, so this is a starts-with test.
  EXPECT_EQ(en.rfind("Ibis Git could not open its window.", 0), 0u);
  EXPECT_NE(en.find("WebKitGTK"), std::string::npos);
  // The page must follow a colon on its own line, then a blank line and the question; without
  // `ask` the question must be absent.
  EXPECT_NE(en.find(std::string(":\n") + kWebKitPage + "\n\nOpen the page?"), std::string::npos);
  EXPECT_EQ(missing_webview_text(false, false).find("Open the page?"), std::string::npos);

  const std::string ru = missing_webview_text(true, true);
  EXPECT_EQ(ru.rfind("Не удалось открыть окно Ibis Git.", 0), 0u);
  EXPECT_NE(ru.find(std::string(kWebKitPage) + "\n\nОткрыть страницу?"), std::string::npos);
}

}  // namespace
}  // namespace ibis::shell
