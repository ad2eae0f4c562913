// Renderer: drawing primitives, backgrounds, devices, composition and annotations.
