// The other end of a named pipe for the peer check: connects to the pipe named on the command line and stays
// until the server closes it.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  HANDLE pipe = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && pipe == INVALID_HANDLE_VALUE; ++attempt) {
    pipe = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) WaitNamedPipeW(argv[1], 100);
  }
  if (pipe == INVALID_HANDLE_VALUE) return 1;
  char byte;
  DWORD read = 0;
  while (ReadFile(pipe, &byte, 1, &read, nullptr) && read > 0) {
  }
  CloseHandle(pipe);
  return 0;
}
