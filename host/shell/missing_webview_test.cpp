#include "shell/missing_webview.h"

#include <gtest/gtest.h>

namespace ibis::shell {
namespace {

TEST(MissingWebView, LanguageFollowsTheMessagesLocale) {
  struct Case {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    bool russian;
  };
  const Case cases[] = {
      {nullptr, nullptr, "ru_RU.UTF-8", true},
      {nullptr, nullptr, "en_US.UTF-8", false},
      {nullptr, "ru_RU.UTF-8", "en_US.UTF-8", true},
      {"en_GB.UTF-8", "ru_RU.UTF-8", "ru_RU.UTF-8", false},
      {"ru_UA", nullptr, nullptr, true},
      {"", "", "ru", true},  // empty values count as unset
      {"", nullptr, "", false},
      {nullptr, nullptr, nullptr, false},
      {nullptr, nullptr, "C", false},
      {nullptr, nullptr, "rw_RW", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(prefers_russian(c.lc_all, c.lc_messages, c.lang), c.russian)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_messages ? c.lc_messages : "-") << " " << (c.lang ? c.lang : "-");
}

TEST(MissingWebView, TextNamesWebKitGtkAndItsPage) {
  const std::string en = missing_webview_text(false, true);
  EXPECT_EQ(en.rfind("Ibis Git could not open its window.", 0), 0u);
  EXPECT_NE(en.find("WebKitGTK"), std::string::npos);
  EXPECT_NE(en.find(std::string(":\n") + kWebKitPage + "\n\nOpen the page?"), std::string::npos);
  EXPECT_EQ(missing_webview_text(false, false).find("Open the page?"), std::string::npos);

  const std::string ru = missing_webview_text(true, true);
  EXPECT_EQ(ru.rfind("Не удалось открыть окно Ibis Git.", 0), 0u);
  EXPECT_NE(ru.find(std::string(kWebKitPage) + "\n\nОткрыть страницу?"), std::string::npos);
}

}  // namespace
}  // namespace ibis::shell
