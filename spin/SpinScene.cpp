/*
 * Draws the scene with fixed-function OpenGL. SetUpScene sets lasting state. Project sets the
 * viewport and the projection and leaves the modelview matrix selected. Each DrawFrame clears,
 * turns that modelview matrix further and draws one textured quad, so the turns accumulate across
 * frames.
 */
#include "SpinScene.h"

#include <GL/gl.h>
#include <GL/glu.h>

namespace spin {

namespace {

struct Corner {
    GLfloat s, t, x, y, z;
};

// A rectangle 3.6 wide and 2 tall in the z=0 plane. Its texture coordinates map the whole texture
// onto it, counter-clockwise from the bottom left.
constexpr Corner kQuad[] = {
    {0, 0, -1.8f, -1, 0},
    {1, 0, 1.8f, -1, 0},
    {1, 1, 1.8f, 1, 0},
    {0, 1, -1.8f, 1, 0},
};

}  // namespace

void SetUpScene()
{
    glClearColor(0, 0, 0, 0);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    // A w of 1 makes this a positional light at (3, 3, 3). The position is transformed by the
    // modelview matrix current at this call.
    const GLfloat lightPosition[] = {3.0f, 3.0f, 3.0f, 1.0f};
    const GLfloat spotDirection[] = {-1.0f, -1.0f, -3.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
    glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, spotDirection);
    glEnable(GL_TEXTURE_2D);
}

void Project(int viewportX, int viewportY, int viewportWidth, int viewportHeight, double aspect)
{
    glViewport(viewportX, viewportY, viewportWidth, viewportHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, aspect, 1.0, 100.0);
    // The camera transform goes onto the projection matrix, so the view from (0, 1, 3) toward the
    // origin stays fixed while Turn's rotations pile up on the modelview matrix.
    gluLookAt(0, 1, 3, 0, 0, 0, 0, 1, 0);
    glMatrixMode(GL_MODELVIEW);
}

void Turn(float stepDegrees)
{
    // Multiplies into the current matrix, which is the modelview matrix after Project, so each
    // call adds to the turn before it.
    glRotatef(stepDegrees, 0, 1, 0);
}

void DrawFrame(float stepDegrees)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Turn(stepDegrees);
    glBegin(GL_QUADS);
    for (const Corner& c : kQuad) {
        glTexCoord2f(c.s, c.t);
        glVertex3f(c.x, c.y, c.z);
    }
    glEnd();
}

}  // namespace spin
