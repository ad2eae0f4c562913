/*
 * Pins down the text of a Linux autostart entry: how a program path becomes the quoted Exec
 * argument, and how the finished entry reads with and without an icon.
 */
#include <gtest/gtest.h>

#include "platform/linux/desktop_entry.h"

namespace tesvo::platform {
namespace {

TEST(DesktopEntry, ExecQuotesAndEscapesAwkwardPaths) {
  struct Case {
    std::string path, exec_value;
  };
  // The value as it stands in the file: first the Exec quoting, then the string escapes (so "\" becomes "\\\\").
  const std::vector<Case> cases = {
      {"/usr/bin/tesvo", R"("/usr/bin/tesvo" --tray)"},
      {"/home/ola/Moje programy/tesvo", R"("/home/ola/Moje programy/tesvo" --tray)"},
      {"/opt/100%/tesvo", R"("/opt/100%%/tesvo" --tray)"},
      {"/opt/%f/tesvo", R"("/opt/%%f/tesvo" --tray)"},
      {"/opt/\"q\"/tesvo", R"("/opt/\\"q\\"/tesvo" --tray)"},
      {"/opt/a\\b/tesvo", R"("/opt/a\\\\b/tesvo" --tray)"},
      {"/opt/$HOME/`x`/tesvo", R"("/opt/\\$HOME/\\`x\\`/tesvo" --tray)"},
      {"/opt/it's/tesvo", R"("/opt/it's/tesvo" --tray)"},
      {"/opt/a\tb\nc/tesvo", R"("/opt/a\tb\nc/tesvo" --tray)"},
      {"/opt/zażółć/tesvo", R"("/opt/zażółć/tesvo" --tray)"},
  };
  // The path is quoted first, " --tray" is added outside the quotes, and the string escapes then
  // run over the whole value. So a\b becomes a\\b by the quoting and four backslashes in the file.
  for (const auto& c : cases)
    EXPECT_EQ(desktop_string_value(desktop_exec_argument(c.path) + " --tray"), c.exec_value) << c.path;
}

TEST(DesktopEntry, TheWholeEntry) {
  EXPECT_EQ(autostart_desktop_entry("/usr/bin/tesvo", "/home/ola/.config/pl.tesvo.app/icon.png"),
            "[Desktop Entry]\nType=Application\nName=Tesvo\nIcon=/home/ola/.config/pl.tesvo.app/icon.png\n"
            "Exec=\"/usr/bin/tesvo\" --tray\n");
  // An empty icon path drops the whole Icon line instead of writing an empty key.
  EXPECT_EQ(autostart_desktop_entry("/a b/tesvo", ""),
            "[Desktop Entry]\nType=Application\nName=Tesvo\nExec=\"/a b/tesvo\" --tray\n");
}

}  // namespace
}  // namespace tesvo::platform
