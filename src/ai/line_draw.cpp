// The auto pilot's stored lines drawn into the scene (debugging).

#include "ai/ai.h"

#include "render/render.h"
#include "track/track.h"

#include <algorithm>

// Walks every slot of every segment and draws each line in world coordinates; eye only sets the
// fade.
void draw_line_store(const float eye[3])
{
    if (!line_store)
        return;
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Without depth writes, the see-through strips can't hide one another or what is drawn after
    // them.
    glDepthMask(GL_FALSE);
    int segments = first_lap_segments + normal_lap_segments;
    for (int s = 0; s < segments; s++)
        for (int k = 0; k < line_slots_per_segment; k++) {
            const line_slot& slot = line_store[s * line_slots_per_segment + k];
            if (slot.point_count <= 0 || !slot.points)
                continue;
            glBegin(GL_LINE_STRIP);
            for (int i = 0; i < slot.point_count; i++) {
                const line_point& p = slot.points[i];
                float dx = p.x - eye[0], dy = p.y - eye[1], dz = p.z - eye[2];
                // Fades with the squared distance: 0.6 at 20 units, and the floor of 1/16 from
                // about 30.6 units on, so far lines stay faintly visible.
                float a = std::clamp(1 - 0.001f * (dx * dx + dy * dy + dz * dz), 0.0625f, 1.0f);
                glColor4f(1, 1, 1, a);
                glVertex3f(p.x, p.y, p.z);
            }
            glEnd();
        }
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
}
