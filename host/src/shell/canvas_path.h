// Which road the page's canvas takes to the screen, chosen once at start-up and named in the start-up trace.
#pragma once

namespace tesvo::shell {

// Before the application object exists: attributes and environment that only work when set that early.
void prepare_canvas_path();

// Once the application object exists, before the first web view: probes OpenGL where the choice depends on it.
void choose_canvas_path();

}  // namespace tesvo::shell
