#!/bin/sh
# Writes the reference picture of the test view's courtyard, tests/render/reference/courtyard.png,
# from the picture the test draws now. Run it from the checkout when a change of the picture is
# meant (after building the tests, e.g. with `make test`), then look at the new picture before
# committing it:
#   tools/update_scene_reference.sh [build folder, default build/test]
set -e
build=${1:-build/test}
cmake --build "$build" --target test_render
ZENDRABO_UPDATE_REFERENCE=1 "$build/tests/render/test_render" \
  --gtest_filter=ScenePicture.*
echo "now look at tests/render/reference/courtyard.png"
