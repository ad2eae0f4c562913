// The host's command handler: nine commands, exact names, exact argument decoding.
#pragma once

#include <string>
#include <string_view>

#include "app/app_state.h"
#include "app/shell_api.h"

namespace tesvo {

struct Host {
  Shell& shell;
  AppState& state;
};

// True for the names of the nine host commands.
bool is_host_command(std::string_view name);

// True when the call is one of the nine host commands (it is then answered by the host), false otherwise.
bool dispatch_command(Host host, Call call);

// The heavy commands (copy_png, save_image, temp_image) admitted at once, running or waiting for a worker;
// a call beyond that is refused with kTooManyCallsText, so a burst cannot pile up payloads without bound. Kept
// below the worker pool's size (the machine's cores) so that show_editor always finds a free worker.
inline constexpr int kHeavyCallLimit = 4;
inline constexpr char kTooManyCallsText[] = "Za dużo zadań naraz. Spróbuj za chwilę.";

// The shell's own rejection texts.
std::string command_not_found_text(std::string_view command);
std::string missing_key_text(std::string_view command, std::string_view key);
std::string wrong_type_text(std::string_view command, std::string_view key, std::string_view found,
                            std::string_view expected);

// Argument decoding: the value, or the rejection text naming command and key.
Result<std::string> decode_string(const Json& args, std::string_view command, std::string_view key);
Result<bool> decode_bool(const Json& args, std::string_view command, std::string_view key);

// The files temp_image wrote in this run: the only ones a drag-out may carry, so that a script in the page
// cannot drag, or probe for, any other file. Thread-safe.
void remember_drag_out_file(const std::string& path);
bool is_drag_out_file(std::string_view path);

// Bodies of the get_shot and show_editor commands.
Result<std::string> get_shot(AppState& state);  // the data URL
Result<Done> show_editor(Host host);

}  // namespace tesvo
