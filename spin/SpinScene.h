#pragma once

// The spinning scene, for the window's view and for recordings alike: the
// textured rectangle under a light, seen in perspective from above and in
// front, turned a step further about the vertical axis at each frame. Every
// call needs a current OpenGL (compatibility profile) context.

namespace spin {

constexpr float kDegreesPerFrame = 5.0f;

// Black background, depth test, the light, coloured material, texturing. The
// texture to show is the one bound.
void SetUpScene();

// The viewport, and a 45° perspective for a view of the given aspect.
void Project(int viewportX, int viewportY, int viewportWidth, int viewportHeight, double aspect);

// Turns the rectangle stepDegrees further without drawing it.
void Turn(float stepDegrees = kDegreesPerFrame);

// Clears, turns the rectangle stepDegrees further, draws it.
void DrawFrame(float stepDegrees = kDegreesPerFrame);

}  // namespace spin
