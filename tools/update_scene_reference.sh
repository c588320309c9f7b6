#!/bin/sh
# Writes the reference pictures of the test view (the courtyard with the overlay over it),
# tests/render/reference/courtyard_hud.png (the HUD alone) and courtyard.png (the HUD and the
# main menu's page), from the pictures the test draws now. Run it from the checkout when a change
# of the pictures is meant (after building the tests, e.g. with `make test`), then look at the
# new pictures before committing them:
#   tools/update_scene_reference.sh [build folder, default build/test]
set -e
build=${1:-build/test}
cmake --build "$build" --target test_render
ZENDRABO_UPDATE_REFERENCE=1 "$build/tests/render/test_render" \
  --gtest_filter=ScenePicture.*
echo "now look at tests/render/reference/courtyard_hud.png and courtyard.png"
