// Which road the page's canvas takes to the screen, chosen once at start-up and named in the start-up trace.
#pragma once

namespace tesvo::shell {

// Before the application object exists: attributes, environment and engine flags that only work when set that
// early, the place of the engine's shared memory among them.
void prepare_canvas_path();

// Once the application object exists, before the first web view: probes OpenGL where the choice depends on it.
void choose_canvas_path();

}  // namespace tesvo::shell
