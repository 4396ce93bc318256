// The frame's projection and the loading screen drawn while tracks load.

#include "render/render.h"

#include "track/track.h"

#include <cmath>

// Sets up the perspective and keeps half the view's width and height at distance 1 in
// view_extents, which the loading screen and the flares use to place things on screen. The
// starting values equal a 90 degree view at 4:3.
view_extents_record view_extents = {1.0f, 0.75f};

void set_projection(int width, int height, float fov_degrees)
{
    if (width <= 0 || height <= 0)
        return;
    glViewport(0, 0, width, height);
    double a = double(fov_degrees) * 0.5 * M_PI / 180.0;
    double aspect = double(width) / double(height);
    double horizontal, vertical;
    // Up to 4:3 the angle spans the width; wider windows keep the 4:3 height and gain width. At 90
    // degrees, 1920 by 1080 gives 0.75 and 1.333.
    if (aspect > 4.0 / 3.0) {
        vertical = std::tan(a) * 0.75;
        horizontal = aspect * vertical;
    } else {
        horizontal = std::tan(a);
        vertical = horizontal * double(height) / double(width);
    }
    double near_plane = lighting.near_plane, far_plane = lighting.far_plane;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-horizontal * near_plane, horizontal * near_plane, -vertical * near_plane, vertical * near_plane,
        near_plane, far_plane);
    view_extents = {float(horizontal), float(vertical)};
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void draw_loading_screen(const char* message)
{
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_TEXTURE_2D);
    glColor4f(0, 0, 0, 1);
    float w = view_extents.horizontal, h = view_extents.vertical;
    glBegin(GL_QUADS);
    // At z = -1 the extents are the view's exact edges, so the quad fills it. The message is only
    // logged.
    glVertex3f(-w, -h, -1);
    glVertex3f(w, -h, -1);
    glVertex3f(w, h, -1);
    glVertex3f(-w, h, -1);
    glEnd();
    glColor4f(1, 1, 1, 1);
    if (message && message[0])
        tovl_log("%s\n", message);
}
