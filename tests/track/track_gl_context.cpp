// The render tests' hidden GL window, shared with the track tests that load
// terrains (their placeholder and section textures need a context).
#include "render/gl_context.cpp"
