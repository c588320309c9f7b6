#!/bin/sh
# Writes the reference pictures from the pictures the tests draw now: those of the test view
# (the courtyard with the overlay over it), tests/render/reference/courtyard_hud.png (the HUD
# alone) and courtyard.png (the HUD and the main menu's page), and the last frame of the demo
# that `make run` shows without a window, tests/platform/launcher_frame.png. Run it from the
# checkout when a change of the pictures is meant (after building the tests, e.g. with
# `make test`), then look at the new pictures before committing them:
#   tools/update_scene_reference.sh [build folder, default build/test]
set -e
build=${1:-build/test}
cmake --build "$build" --target test_render test_platform zendrabo sessions
ZENDRABO_UPDATE_REFERENCE=1 "$build/tests/render/test_render" \
  --gtest_filter=ScenePicture.*
ZENDRABO_UPDATE_REFERENCE=1 "$build/tests/platform/test_platform" \
  --gtest_filter=Launcher.HeadlessFrameMatchesTheReference
echo "now look at tests/render/reference/courtyard_hud.png, courtyard.png and tests/platform/launcher_frame.png"
