#pragma once

#include <GL/gl.h>

// One frame of the spinning rectangle drawn with no program around it: the
// anchor that Kelvora's own frames are measured against. Needs a current
// context with the projection set; the caller swaps.
inline void DrawBareSpinFrame()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glRotatef(5.0f, 0, 1, 0);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0), glVertex3f(-1.8f, -1, 0);
    glTexCoord2f(1, 0), glVertex3f(1.8f, -1, 0);
    glTexCoord2f(1, 1), glVertex3f(1.8f, 1, 0);
    glTexCoord2f(0, 1), glVertex3f(-1.8f, 1, 0);
    glEnd();
}
