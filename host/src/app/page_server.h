// Answers requests of the page origin from the catalogue.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/shell_context.h"

namespace tesvo {

struct PageResponse {
  std::string mime;
  std::string body;
};

std::string mime_type(std::string_view path);

// The document with the policy as the first element of its head.
std::string with_policy_meta(std::string_view html, std::string_view policy);

// None for a path that is not in the catalogue (answered as not found by the shell).
std::optional<PageResponse> serve_page_path(const ShellContext& context, std::string_view path);

}  // namespace tesvo
