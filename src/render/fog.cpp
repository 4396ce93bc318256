// The scene's fog, set from the track's lighting.

#include "render/render.h"

void fog_apply(float density, const float color[3])
{
    const GLfloat rgba[4] = {color[0], color[1], color[2], 1.0f};
    glFogi(GL_FOG_MODE, GL_EXP);
    glFogf(GL_FOG_DENSITY, density);
    glFogfv(GL_FOG_COLOR, rgba);
}
