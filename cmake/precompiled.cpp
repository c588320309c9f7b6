// The source the precompiled headers are built with (cmake/Precompiled.cmake).
