// Another clipboard client for the tests: opens the clipboard, says so through the event named first, and
// keeps it open until the event named second is set. It opens it with a window of its own, as programs do
// (wine lets two clients without a window hold it at once).
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  HANDLE held = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[1]);
  HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, argv[2]);
  HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (!held || !release || !window || !OpenClipboard(window)) return 1;
  SetEvent(held);
  WaitForSingleObject(release, 30000);
  CloseClipboard();
  return 0;
}
