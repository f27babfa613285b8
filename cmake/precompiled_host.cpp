// The unit the tree's precompiled headers are made with (see VelmoraPrecompiled.cmake).
