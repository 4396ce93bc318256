// The pieces every view is drawn with: view rotations, a textured
// rectangle, and the loading screen.

#include "render/render.h"

#include "track/track.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#ifndef BRAKMOOR_VERSION
// Must be a string literal, since the build tag joins it to " snapshot" by literal concatenation.
#define BRAKMOOR_VERSION "Brakmoor 0.1"
#endif

// Takes pitch before yaw, unlike its name. Zero angles do not give the identity but the diagonal
// -1, 1, -1, a half turn about the y axis.
void rotation_from_yaw_pitch(float out[9], float pitch, float yaw)
{
    float c = std::cos(yaw), s = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    const float m[9] = {-c, -sp * s, -s * cp, 0, cp, -sp, s, -sp * c, -cp * c};
    std::copy(m, m + 9, out);
}

// Expects a unit quaternion and does not normalise it; another length would give a matrix that
// also scales or skews.
void rotation_from_quaternion(float out[9], float w, float x, float y, float z)
{
    const float m[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y), 2 * (x * y + w * z),
        1 - 2 * (x * x + z * z), 2 * (y * z - w * x), 2 * (x * z - w * y), 2 * (y * z + w * x),
        1 - 2 * (x * x + y * y)};
    std::copy(m, m + 9, out);
}

// Texture row 0 lands on the y0 edge, so callers pass the top as y0. Blending and texturing are
// left off afterwards.
void draw_textured_quad(texture_id texture, float x0, float y0, float x1, float y1)
{
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(x0, y0, 0);
    glTexCoord2f(0, 1);
    glVertex3f(x0, y1, 0);
    glTexCoord2f(1, 1);
    glVertex3f(x1, y1, 0);
    glTexCoord2f(1, 0);
    glVertex3f(x1, y0, 0);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

// Depth test, alpha test and lighting are not turned back on here, so later drawing must set what
// it needs.
void draw_loading_screen(const char* message)
{
    float hw = view_extents.horizontal, hv = view_extents.vertical;
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glColor4f(0, 0, 0, 1);
    glBegin(GL_QUADS);
    glVertex3f(-hw, -hv, -1);
    glVertex3f(hw, -hv, -1);
    glVertex3f(hw, hv, -1);
    glVertex3f(-hw, hv, -1);
    glEnd();

    // The title picture at 2:1, as wide as the screen allows.
    static texture_id title = 0;
    // A separate flag, because a failed load leaves title at 0 and would otherwise be retried on
    // every call.
    static int title_tried = 0;
    if (!title_tried) {
        title = texture_load("!@title.png");
        title_tried = 1;
    }
    glPushMatrix();
    glTranslatef(0, 0, -1);
    glColor4f(1, 1, 1, 1);
    if (title) {
        // Either case covers the whole screen and lets the excess fall outside. With hv 1 and hw
        // 1.5, the quad is 4 by 2 and its sides are cut; with hw 3 it is 6 by 3 and loses top and
        // bottom.
        if (hw > 2 * hv)
            draw_textured_quad(title, -hw, hw / 2, hw, -hw / 2);
        else
            draw_textured_quad(title, -2 * hv, hv, 2 * hv, -hv);
    }
    glPopMatrix();

    if (message && message[0]) {
        tovl_log("%s\n", message);
        glPushMatrix();
        glTranslatef(0, 0, -1);
        // One text unit becomes 1/25 of the screen height. The centring shift follows the scale,
        // so it is in text units.
        float s = 2 * hv / 25;
        glScalef(s, s, 1);
        glTranslatef(-text_width(message) / 2, -0.5f, 0);
        draw_text_color(1, 1, 1, 1, message);
        glPopMatrix();
    }

    // The build tag at the bottom right corner.
    glPushMatrix();
    glTranslatef(hw, -hv, -1);
    float s = hv / 16;
    glScalef(s, s, 1);
    draw_text_right_shadowed(0.75f, 0.75f, 0.75f, 1, 0, BRAKMOOR_VERSION " snapshot");
    glPopMatrix();
}
